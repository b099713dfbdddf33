#pragma once

#include "desktop/TrayMenuModel.h"
#include "util/Clock.h"
#include "util/Lifetime.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tamsel {

class ProxyService;
class S;
class TrayIconImages;
class TrayPlugin;
class WindowsAdminStartup;
struct TrayEvent;

// The application's icon in the notification area: in colour while the
// connection runs, grey otherwise, with a context menu of the main connection
// controls. Every operation catches and logs its own failures.
class TrayService : public QObject {
public:
    static constexpr Millis kMenuDebounce{200};
    static constexpr Millis kForcedExitDelay{3000};
    static inline const QString kToolTip = QStringLiteral("Tamsel");

    struct Dependencies {
        Clock &clock;
        ProxyService &proxy;
        TrayPlugin &plugin;
        TrayIconImages &icons;
        WindowsAdminStartup &autoStart;
        std::function<const S &()> strings;
        std::function<QCoro::Task<>()> showMainWindow;
        // The application's reload: the services begin again without a restart.
        std::function<QCoro::Task<>()> reloadConfig;
        // Back to the start route with nothing below it; false when there are no views.
        std::function<bool()> navigateToRoot;
        // The one exit path of the application.
        std::function<QCoro::Task<>(QString reason)> requestExit;
        // Flushes the log and ends the process with 0 at once.
        std::function<void()> forceExit;
    };

    explicit TrayService(Dependencies deps, QObject *parent = nullptr);
    ~TrayService() override;

    // Icon, menu, listeners and nodes; started without waiting.
    QCoro::Task<> init();
    void updateTrayIcon();
    void onProxyStateChanged();
    // Never fails.
    QCoro::Task<> loadNodes();
    // After the home screen loaded a subscription.
    QCoro::Task<> refreshNodes();
    QCoro::Task<> rebuildMenu();
    // Done once the item's action and its rebuild are.
    QCoro::Task<> onTrayEvent(TrayEvent event);

    QCoro::Task<> toggleProxy(bool wasRunning);
    QCoro::Task<> selectNode(QString name);
    QCoro::Task<> runDelayTest();
    QCoro::Task<> setMode(QString label);
    QCoro::Task<> toggleTun();
    QCoro::Task<> toggleAutoStart();
    QCoro::Task<> reloadConfig();
    // Ends the process: through the exit path, or after 3 s by force.
    QCoro::Task<> exitApp();

    const QStringList &nodeNames() const { return m_nodeNames; }
    const QHash<QString, int> &nodeDelays() const { return m_nodeDelays; }
    std::optional<bool> autoStartEnabled() const { return m_autoStartEnabled; }
    const QList<TrayMenuItem> &menu() const { return m_menu; }
    int menusHandedOver() const { return m_menusHandedOver; }

private:
    QCoro::Task<> runAction(TrayMenuItem item);
    QCoro::Task<std::optional<QString>> autoNodeNow();
    QCoro::Task<bool> autoStartChecked();
    void startDetached(QCoro::Task<> task, const QString &failure);

    Dependencies m_deps;
    QStringList m_nodeNames;
    QHash<QString, int> m_nodeDelays;
    std::optional<bool> m_lastRunning;
    std::optional<bool> m_autoStartEnabled;
    std::unique_ptr<Timer> m_menuDebounce;
    std::unique_ptr<Timer> m_exitStart;
    std::unique_ptr<Timer> m_forcedExit;
    QList<TrayMenuItem> m_menu;
    int m_menusHandedOver = 0;
    bool m_listening = false;
    Lifetime m_life;
};

}  // namespace tamsel
