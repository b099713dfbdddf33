/*
 * Keeps a pointer to the context as a dynamic property of the QML engine, so that objects created
 * by QML can find it through their own engine.
 */
#include "screens/main/MainScreenContext.h"

#include <QQmlEngine>

namespace tamsel {
namespace {

const char kEngineProperty[] = "_tamsel_main_screen_context";

}  // namespace

void MainScreenContext::provide(QQmlEngine &engine, MainScreenContext &context)
{
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject *>(&context));
}

MainScreenContext *MainScreenContext::of(const QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    return qobject_cast<MainScreenContext *>(engine->property(kEngineProperty).value<QObject *>());
}

}  // namespace tamsel
