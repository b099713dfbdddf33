#pragma once

#include "config/ThemeConfig.h"
#include "core/CoreErrorBus.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QQmlEngine;

namespace tamsel {

// The services that start-up and the shell call but that other parts of the
// application own. Every seam does nothing until the part that brings its
// service overrides it, so start-up already calls each one at its place.

// Configuration: the service's life cycle and what the shell reads of it.
class ConfigStartup {
public:
    virtual ~ConfigStartup() = default;
    virtual QCoro::Task<> init();
    // How many sections fell back to their defaults at the last read, and which.
    virtual int failedSectionCount() const { return 0; }
    virtual QStringList failedSectionKeys() const { return {}; }
    // The theme section of the current configuration (the built-in one while none is loaded).
    virtual ThemeConfig currentTheme() const { return ThemeConfig{}; }
    // The one theme listener; a later one replaces it.
    virtual void setThemeListener(std::function<void()> listener) { (void)listener; }
};

// An update the configuration offers this installation.
struct UpdateOffer {
    QString latestVersion;
    QString releaseNotes;
    bool isMandatory = false;
    QString downloadUrl;
};

// The update offer and its process-wide gate.
class UpdateCheck {
public:
    virtual ~UpdateCheck() = default;
    virtual void beginUpdateCheck() {}
    // Never fails; none when nothing newer is offered.
    virtual QCoro::Task<std::optional<UpdateOffer>> checkForUpdate();
    virtual void completeUpdateCheck() {}
};

// The clock check against public web sites; warns once per run.
class ClockCheck {
public:
    virtual ~ClockCheck() = default;
    // Never fails.
    virtual QCoro::Task<> checkAndWarn();
};

// Network layer.
class NetworkStartup {
public:
    virtual ~NetworkStartup() = default;
    virtual void init() {}
    virtual QCoro::Task<> initUserAgent();
};

// Proxy core control. Its warnings about the core executable come on one
// process-wide stream: the coreWarning signal.
class CoreStartup : public QObject {
    Q_OBJECT
public:
    explicit CoreStartup(QObject *parent = nullptr) : QObject(parent) {}
    virtual QCoro::Task<> initGeodata();
    virtual QCoro::Task<> initProxyPort();
    // On the way out: ends the core process. The caller bounds the wait.
    virtual QCoro::Task<> stopCore();

signals:
    void coreWarning(const tamsel::CoreErrorEvent &event);
};

// Connection management and subscriptions.
class ConnectionStartup {
public:
    virtual ~ConnectionStartup() = default;
    virtual QCoro::Task<> initRegionDetector();
    virtual QCoro::Task<> loadProxySettings();
    // Switches off a system proxy that an earlier run left on; never fails.
    virtual QCoro::Task<bool> disableSystemProxy();
    virtual QCoro::Task<> initProxyService();
    // Offers the connection state holder to the views.
    virtual void offerTo(QQmlEngine &engine) { (void)engine; }
};

// The state holder of the signed-in user.
class UserProviderStartup {
public:
    virtual ~UserProviderStartup() = default;
    virtual QCoro::Task<> loadCheckinState();
    virtual QCoro::Task<> fetchUserInfo();
    virtual void offerTo(QQmlEngine &engine) { (void)engine; }
};

// The state holder of the theme.
class ThemeProviderStartup {
public:
    virtual ~ThemeProviderStartup() = default;
    virtual QCoro::Task<> init();
    virtual void onThemeConfig(const ThemeConfig &theme) { (void)theme; }
    virtual void offerTo(QQmlEngine &engine) { (void)engine; }
};

// Desktop integration.
class DesktopStartup {
public:
    virtual ~DesktopStartup() = default;
    virtual QCoro::Task<> initWindow();
    virtual QCoro::Task<> setupLaunchAtStartup(QString appName, QString executablePath);
    virtual QCoro::Task<> initTray();
    // Shows the update dialog until it closes; its answer, false without one.
    virtual QCoro::Task<bool> showUpdateDialog(UpdateOffer offer);
};

// What the configuration notice's first two buttons open.
class ConfigNoticeActions {
public:
    virtual ~ConfigNoticeActions() = default;
    virtual void contactSupport() {}
    virtual void updateNow() {}
};

struct StartupServices {
    ConfigStartup &config;
    UpdateCheck &update;
    ClockCheck &clock;
    NetworkStartup &network;
    CoreStartup &core;
    ConnectionStartup &connection;
    UserProviderStartup &user;
    ThemeProviderStartup &theme;
    DesktopStartup &desktop;
    ConfigNoticeActions &notice;
};

// Every seam at its default; a composition root overrides one member at a time.
struct DefaultStartupServices {
    ConfigStartup config;
    UpdateCheck update;
    ClockCheck clock;
    NetworkStartup network;
    CoreStartup core;
    ConnectionStartup connection;
    UserProviderStartup user;
    ThemeProviderStartup theme;
    DesktopStartup desktop;
    ConfigNoticeActions notice;

    StartupServices services()
    {
        return {config, update, clock, network, core, connection, user, theme, desktop, notice};
    }
};

}  // namespace tamsel
