/*
 * Stores a pointer to the context as a dynamic property on the QML engine, and reads it back from
 * there.
 */
#include "screens/support/SupportScreenContext.h"

#include <QQmlEngine>

namespace tamsel {
namespace {

const char kEngineProperty[] = "_tamsel_support_screen_context";

}  // namespace

void SupportScreenContext::provide(QQmlEngine &engine, SupportScreenContext &context)
{
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject *>(&context));
}

SupportScreenContext *SupportScreenContext::of(const QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    // An unset property converts to null, which the cast keeps.
    return qobject_cast<SupportScreenContext *>(engine->property(kEngineProperty).value<QObject *>());
}

}  // namespace tamsel
