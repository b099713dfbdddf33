#pragma once

#include "connection/DelayResults.h"
#include "connection/Subscription.h"
#include "screens/main/MainScreenContext.h"
#include "screens/main/MainState.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tamsel {

// The home tab's state: mirrors the user's connection, loads the
// subscription's nodes, restores the last node or falls back to the automatic
// choice, resolves the node that choice uses, counts failed loads and offers
// fetching through the proxy, reloads after a purchase, and runs the connect
// button, the card and the banner behind the tab.
class HomeScreenProvider : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY changed)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY changed)
    Q_PROPERTY(bool wasConnected READ wasConnected NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isFirstInit READ isFirstInit NOTIFY changed)
    Q_PROPERTY(QString selectedNode READ selectedNode NOTIFY changed)
    // Empty when the automatic choice has not been resolved.
    Q_PROPERTY(QString autoSelectedNode READ autoSelectedNodeText NOTIFY changed)
    Q_PROPERTY(bool hasSubscription READ hasSubscription NOTIFY changed)
    // -1 without a subscription.
    Q_PROPERTY(int nodeCount READ nodeCount NOTIFY changed)
    // "idle", "busy" or "connected".
    Q_PROPERTY(QString buttonState READ buttonState NOTIFY changed)
    // The card opens the node page: nodes, a selection and a user who may use them.
    Q_PROPERTY(bool showsNode READ showsNode NOTIFY changed)
    // The routing mode's label ("智能", "全局", "直连").
    Q_PROPERTY(QString modeLabel READ modeLabel NOTIFY changed)
    // The user's plan id; null without a user or plan.
    Q_PROPERTY(QVariant planId READ planId NOTIFY changed)
    Q_PROPERTY(bool isUserLoading READ isUserLoading NOTIFY changed)
    Q_PROPERTY(bool hasValidSubscription READ hasValidSubscription NOTIFY changed)
    // The used-up traffic banner; empty text when none shows.
    Q_PROPERTY(QString warningText READ warningText NOTIFY changed)
    Q_PROPERTY(bool warningTappable READ warningTappable NOTIFY changed)
    // The enclosing main screen, for the jumps into the shop; none outside one.
    Q_PROPERTY(tamsel::MainState *mainState READ mainState WRITE setMainState NOTIFY mainStateChanged)

public:
    static constexpr Millis kMinimumBusy{1000};
    static constexpr int kToastMs = 3000;
    static inline const QString kNodeRoute = QStringLiteral("/nodes");

    explicit HomeScreenProvider(QObject *parent = nullptr);
    ~HomeScreenProvider() override;

    void classBegin() override {}
    // Created by QML: starts with the engine's main-screen context.
    void componentComplete() override;
    // The tab's set-up: the two watches, then the first load; a second call does nothing.
    void start(MainScreenContext &context);
    // After the tab's first frame: the user refresh, and the automatic node when connected.
    Q_INVOKABLE void firstFrameShown();

    // The fastest node above 0 ms, the first recorded of equal ones.
    static std::optional<QString> fastestNode(const DelayResults &results);
    // The "now" of the core's automatic group, by name, type, then the named fallbacks.
    static std::optional<QString> automaticGroupNow(const Json &groups);

    QCoro::Task<> loadSubscription(bool force = false);
    QCoro::Task<bool> toggleConnection(Subscription subscription);
    QCoro::Task<> refreshAutoSelectedNode();
    QCoro::Task<> refreshUserInfo();
    void onProxyServiceChanged();
    void syncConnectedFromStatus(bool running);
    void syncSelectedNode();
    void applyNodeSelectionResult(const QVariantMap &result);
    void markFirstInitDone();
    void resetFailureCount() { m_failureCount = 0; }
    // `count` failed loads in a row: a toast, from the second on the offer to fetch through the proxy.
    void onLoadFailed(int count);

    // The connect button: the subscription gate, then the toggle; ignored while busy.
    Q_INVOKABLE void tapConnect();
    // The mode and node card.
    Q_INVOKABLE void openNodeSelection();
    // The warning banner, when tappable.
    Q_INVOKABLE void tapWarning();
    // The offer to fetch through the proxy was confirmed.
    Q_INVOKABLE void acceptProxyFetch();
    QCoro::Task<> connectTapped();
    QCoro::Task<> nodeSelection();
    QCoro::Task<> proxyFetchAccepted();

    bool isConnected() const { return m_isConnected; }
    bool isBusy() const { return m_isBusy; }
    bool wasConnected() const { return m_wasConnected; }
    bool isLoading() const { return m_isLoading; }
    bool isFirstInit() const { return m_isFirstInit; }
    QString selectedNode() const { return m_selectedNode; }
    const std::optional<QString> &autoSelectedNode() const { return m_autoSelectedNode; }
    QString autoSelectedNodeText() const { return m_autoSelectedNode.value_or(QString()); }
    const std::optional<Subscription> &subscription() const { return m_subscription; }
    bool hasSubscription() const { return m_subscription.has_value(); }
    int nodeCount() const { return m_subscription ? int(m_subscription->nodes.size()) : -1; }
    QString buttonState() const;
    bool showsNode() const;
    QString modeLabel() const;
    QVariant planId() const;
    bool isUserLoading() const;
    bool hasValidSubscription() const;
    QString warningText() const;
    bool warningTappable() const;
    int failureCount() const { return m_failureCount; }
    MainState *mainState() const { return m_main; }
    void setMainState(MainState *state);

    // {"isConnected", "isBusy", "selectedNode", "autoSelectedNode", "nodeCount"}; the
    // tool adds what the tab's parts show.
    Json toJson() const;

signals:
    void changed();
    // A text toast.
    void message(const QString &text, int ms);
    // The second failed load in a row: the view asks whether to fetch through the proxy.
    void proxyFetchOffered();
    void mainStateChanged();

private:
    void notifyIfAlive();
    void goToShop();
    void openResetTraffic();
    bool resetPriceAvailable() const;
    bool trafficUsedUp() const;
    void toast(const QString &text);

    MainScreenContext::Services *m_services = nullptr;
    bool m_isConnected = false;
    bool m_isBusy = false;
    bool m_wasConnected = false;
    bool m_isLoading = true;
    bool m_isFirstInit = true;
    std::optional<Subscription> m_subscription;
    QString m_selectedNode;
    std::optional<QString> m_autoSelectedNode;
    bool m_wasDelayTesting = false;
    int m_failureCount = 0;
    std::optional<bool> m_lastSeenRunning;
    int m_eventSubscription = 0;
    QMetaObject::Connection m_proxyWatch;
    QMetaObject::Connection m_userWatch;
    QPointer<MainState> m_main;
    Lifetime m_life;
};

}  // namespace tamsel
