/*
 * Passes the settings pages' dependencies through a dynamic property on the QML engine, so that
 * objects created by QML can look them up.
 */
#include "screens/account/settings/SettingsPagesContext.h"

#include <QQmlEngine>

namespace tamsel {
namespace {

const char kEngineProperty[] = "_tamsel_settings_pages_context";

}  // namespace

void SettingsPagesContext::provide(QQmlEngine &engine, SettingsPagesContext &context)
{
    engine.setProperty(kEngineProperty, QVariant::fromValue<QObject *>(&context));
}

SettingsPagesContext *SettingsPagesContext::of(const QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    // An unset property gives an invalid QVariant, hence a null pointer here.
    return qobject_cast<SettingsPagesContext *>(engine->property(kEngineProperty).value<QObject *>());
}

}  // namespace tamsel
