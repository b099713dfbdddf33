/*
 * Keeps the context's pointer in a dynamic property of the engine, so `of` finds it from the
 * engine alone and gives null before `provide`.
 */
#include "screens/auth/AuthScreenContext.h"

#include <QQmlEngine>

namespace tamsel {
namespace {

const char kEngineProperty[] = "_tamsel_auth_screen_context";

}  // namespace

void AuthScreenContext::provide(QQmlEngine &engine, AuthScreenContext &context)
{
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject *>(&context));
}

AuthScreenContext *AuthScreenContext::of(const QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    return qobject_cast<AuthScreenContext *>(engine->property(kEngineProperty).value<QObject *>());
}

}  // namespace tamsel
