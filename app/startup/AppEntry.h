#pragma once

#include "BuildSettings.h"
#include "config/RemoteConfigLoader.h"
#include "connection/RegionDetector.h"
#include "core/GeodataService.h"
#include "platform/PlatformServices.h"
#include "util/Log.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QQuickWindow;

namespace tamsel {

class AppEventBus;
struct AppSettingsPages;
class AppFolders;
class Clipboard;
class AppCustomerService;
class CustomerService;
class SupportScreenContext;
class LocaleProvider;
class Navigator;
class PaymentService;
class SaveFileDialog;
class ProxyService;
class SystemColorScheme;
class Theme;
class TokenService;
class TrayService;
class UiHost;
class UrlLauncher;
class UserProvider;

// What the executable hosting the application gives it.
class AppHost {
public:
    virtual ~AppHost() = default;
    // Switches the system proxy off at once; never fails. Every exit runs it,
    // and it is the last thing done when the event loop ends some other way.
    virtual void switchSystemProxyOff() = 0;
    // What the host offers of the system; the application fills every empty slot itself.
    virtual PlatformServices platformServices() { return {}; }
    // For tests of the built program: one line per event ("shown", "hidden", ...).
    virtual void testEvent(const QString &event) { (void)event; }
};

// The proxy core of one run in place of the user's: its ports and home folder.
struct AppCoreSettings {
    // The standard one when none.
    std::optional<int> controllerPort;
    // For this run only: nothing is stored and the stored choice is not read.
    std::optional<int> mixedPort;
    // The core home folder, also the geodata's; the profile's when empty.
    QString homeDir;
};

struct AppShellOptions {
    // The platform's standard folders when none.
    AppFolders *folders = nullptr;
    bool enableFileLog = build::kEnableFileLog;
    // Ends the event loop with a code; QCoreApplication::exit when none.
    std::function<void(int)> quit;
    // Where the configuration is looked for; the build's own places when none.
    std::optional<RemoteConfigSettings> configSettings;
    // The sites the clock is compared with; the built-in ones when none.
    std::optional<QStringList> clockProbeSites;
    // The region probes' endpoints; the built-in ones when none.
    std::optional<RegionDetectorSettings> regionSettings;
    // The geodata mirrors and folders; the build's own when none.
    std::optional<GeodataSettings> geodataSettings;
    // The core of this run; the user's ports and home folder by default.
    AppCoreSettings core = {};
    // The customer-service system; one that does nothing but log when none.
    CustomerService *customerService = nullptr;
    // The system's light or dark setting; the palette's lightness when none.
    SystemColorScheme *colorScheme = nullptr;
    // Trusted beside the system's certificates for the update download.
    QList<QSslCertificate> updateCertificates = {};
    // The save-file dialog of the log export; the desktop's when none.
    SaveFileDialog *saveDialog = nullptr;
    // Where the log lines go until the file log takes them; nowhere when none.
    LogFunction log = {};
};

// What a driver outside the views reads of a running shell (the snapshot tool).
struct AppShellParts {
    Navigator &navigator;
    Theme &theme;
    LocaleProvider &locale;
};

// The composition root: one instance of each service for the process, the
// start-up order, the root view and the one exit path. Needs the application
// object to exist.
class AppShell {
public:
    explicit AppShell(AppHost &host, AppShellOptions options = {});
    ~AppShell();
    AppShell(const AppShell &) = delete;
    AppShell &operator=(const AppShell &) = delete;

    // Begins start-up; it goes on as the event loop runs.
    void start();
    // start(), then the event loop; the process exit code.
    int run();
    bool isStartupFinished() const;

    QCoro::Task<> requestExit(QString reason);
    // Another start asked for this instance: show its window.
    void wake();
    QQuickWindow *mainWindow() const;
    AppShellParts parts() const;
    // Back to a fresh state without a restart: the tray and the account screens call it.
    QCoro::Task<> reloadConfig();

    // What the screens share.
    UserProvider &userProvider();
    // The stored credentials of the signed-in user.
    TokenService &tokens();
    ProxyService &proxyService();
    // The home screen refreshes its nodes after a subscription load.
    TrayService &trayService();
    AppEventBus &appEvents();
    PaymentService &paymentService();
    CustomerService &customerService();
    // The application's own customer service (also when options give another) and its pages.
    AppCustomerService &appCustomerService();
    SupportScreenContext &supportContext();
    // Toasts, dialogs and sheets over the pages.
    UiHost &uiHost();
    UrlLauncher &urlLauncher();
    Clipboard &clipboard();
    // The self-update and the user-settings and about pages.
    AppSettingsPages &settingsPages();
    // This run's ports of the core.
    int mixedPort() const;
    int controllerPort() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace tamsel
