#pragma once

#include "screens/account/settings/AboutState.h"
#include "screens/account/settings/UserSettingsState.h"

#include <QObject>

#include <optional>

class QQmlEngine;

namespace tamsel {

// What the user-settings and about pages work through; the composition root
// hands one to the engine. Everything outlives it.
class SettingsPagesContext : public QObject {
    Q_OBJECT
public:
    explicit SettingsPagesContext(QObject *parent = nullptr) : QObject(parent) {}

    // `context` must outlive the engine.
    static void provide(QQmlEngine &engine, SettingsPagesContext &context);
    // None when nothing was provided.
    static SettingsPagesContext *of(const QQmlEngine *engine);

    std::optional<UserSettingsDeps> userSettings;
    std::optional<AboutDeps> about;
};

}  // namespace tamsel
