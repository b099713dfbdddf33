/*
 * Lets account screens find their context through the QML engine: a dynamic property carries the
 * bare pointer, ownership stays with the provider, and a missing or differently typed object reads
 * as null.
 */
#include "screens/account/AccountScreenContext.h"

#include <QQmlEngine>

namespace tamsel {
namespace {

const char kEngineProperty[] = "_tamsel_account_screen_context";

}  // namespace

void AccountScreenContext::provide(QQmlEngine &engine, AccountScreenContext &context)
{
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject *>(&context));
}

AccountScreenContext *AccountScreenContext::of(const QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    return qobject_cast<AccountScreenContext *>(engine->property(kEngineProperty).value<QObject *>());
}

}  // namespace tamsel
