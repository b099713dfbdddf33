/*
 * Keeps the notice services on a QML engine as a dynamic property holding a plain QObject pointer;
 * the lookup casts it back and gives null for a null engine or an unset property.
 */
#include "screens/account/notices/NoticeContext.h"

#include <QQmlEngine>

namespace tamsel {
namespace {

const char kEngineProperty[] = "_tamsel_notice_context";

}  // namespace

void NoticeContext::provide(QQmlEngine &engine, NoticeContext &context)
{
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject *>(&context));
}

void NoticeContext::withdraw(QQmlEngine &engine)
{
    engine.setProperty(kEngineProperty, QVariant());
}

NoticeContext *NoticeContext::of(const QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    return qobject_cast<NoticeContext *>(engine->property(kEngineProperty).value<QObject *>());
}

}  // namespace tamsel
