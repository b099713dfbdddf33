/*
 * Shares one context with QML pages by keeping its pointer in a dynamic property of their engine.
 */
#include "screens/account/options/OptionsScreenContext.h"

#include <QQmlEngine>

namespace tamsel {
namespace {

const char kEngineProperty[] = "_tamsel_options_screen_context";

}  // namespace

void OptionsScreenContext::provide(QQmlEngine &engine, OptionsScreenContext &context)
{
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject *>(&context));
}

OptionsScreenContext *OptionsScreenContext::of(const QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    // An unset property yields a null pointer, which the cast passes on.
    return qobject_cast<OptionsScreenContext *>(engine->property(kEngineProperty).value<QObject *>());
}

}  // namespace tamsel
