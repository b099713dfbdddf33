/*
 * Keeps the pages context on the QML engine as a dynamic property holding a non-owning QObject
 * pointer; reading it back casts with a type check, so an unset property gives null.
 */
#include "screens/account/AccountPagesContext.h"

#include <QQmlEngine>

namespace tamsel {
namespace {

const char kEngineProperty[] = "_tamsel_account_pages_context";

}  // namespace

void AccountPagesContext::provide(QQmlEngine &engine, AccountPagesContext &context)
{
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject *>(&context));
}

AccountPagesContext *AccountPagesContext::of(const QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    return qobject_cast<AccountPagesContext *>(engine->property(kEngineProperty).value<QObject *>());
}

}  // namespace tamsel
