#pragma once

#include "shell/StartupServices.h"

#include <QElapsedTimer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tamsel {

struct AppPackageInfo {
    QString appName;
    QString version;
};

enum class DeviceType { desktop };

// What start-up does with the services of its own part; the composition root
// implements it over the real services, tests over fakes.
class StartupSteps {
public:
    virtual ~StartupSteps() = default;
    // Points the log function at nothing: file logging takes it over when on.
    virtual void discardLogging() = 0;
    // Shows the launch splash; the main window stays hidden until releaseFirstFrame.
    virtual void holdFirstFrame() = 0;
    virtual void initCrashReporter() = 0;
    virtual void installErrorHooks() = 0;
    virtual QCoro::Task<AppPackageInfo> packageInfo() = 0;
    virtual QString executablePath() const = 0;
    // The log folder, none while file logging is off.
    virtual QCoro::Task<std::optional<QString>> initLogService() = 0;
    virtual QCoro::Task<> loadSecureStorage() = 0;
    virtual QCoro::Task<> initAesHelper() = 0;
    virtual QCoro::Task<> initTokenService() = 0;
    virtual QCoro::Task<> migratePlatformSecureStorage() = 0;
    virtual QCoro::Task<bool> isLoggedIn() = 0;
    virtual QCoro::Task<> initLocaleProvider() = 0;
    // Offers the state holders to the views and prepares the root view.
    virtual void buildViewTree() = 0;
    // From here on the main window may show; the splash goes with its first frame.
    virtual void releaseFirstFrame() = 0;
    // Creates the root view, which starts the start route.
    virtual void startViewTree() = 0;
    // The root view could not be built: reported, then the process ends with 1.
    virtual void reportZoneError(const QString &error, const QString &stack) = 0;
    virtual void viewTreeFailed() = 0;
};

// The fixed start-up order. Every step catches its own failure, logs its text
// with the error and start-up goes on, so no failing service keeps the window
// from appearing.
class StartupSequence {
public:
    StartupSequence(StartupSteps &steps, StartupServices services);
    StartupSequence(const StartupSequence &) = delete;
    StartupSequence &operator=(const StartupSequence &) = delete;

    // Never fails.
    QCoro::Task<> run();

    bool isFinished() const { return m_finished; }
    std::optional<DeviceType> deviceType() const { return m_deviceType; }

private:
    QCoro::Task<> initProviders();
    QCoro::Task<> initUserProvider();
    QCoro::Task<> initThemeProvider();
    void applyThemeAndListen();
    void startUnawaited();
    bool viewTreeStep(const std::function<void()> &step);
    QString elapsedMs() const;

    StartupSteps &m_steps;
    StartupServices m_services;
    QElapsedTimer m_stopwatch;
    std::optional<DeviceType> m_deviceType;
    bool m_finished = false;
};

}  // namespace tamsel
