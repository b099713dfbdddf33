#pragma once

#include "connection/ProxyGroupManager.h"
#include "connection/Subscription.h"
#include "screens/home/HomeScreenProvider.h"
#include "screens/nodes/ProxyGroupListModel.h"
#include "screens/nodes/TunControls.h"
#include "theme/Theme.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tamsel {

class MainScreenContext;
class ProxyService;

// The node selection page's state: the node and mode shown (following the
// connection service), the real node behind the automatic choice, the
// secondary policy groups of the core with the user's saved choices, the
// delay test of all nodes and the subscription refresh. The page closes
// through the navigator with its result: {"subscription"} for the close
// button, {"node", "mode", "subscription"} for a pick, nothing for back.
class NodeSelectionState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // The home tab's holder: the page's inputs are read from it once.
    Q_PROPERTY(tamsel::HomeScreenProvider *home READ home WRITE setHome NOTIFY homeChanged)
    Q_PROPERTY(tamsel::Theme *theme READ theme WRITE setTheme NOTIFY changed)
    Q_PROPERTY(tamsel::ProxyService *proxyService READ proxyService NOTIFY homeChanged)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString selectedNode READ selectedNode NOTIFY changed)
    // Empty while the automatic choice is not resolved.
    Q_PROPERTY(QString autoSelectedNode READ autoSelectedNodeText NOTIFY changed)
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    Q_PROPERTY(QString modeDescription READ currentModeDescription NOTIFY changed)
    Q_PROPERTY(QColor modeColor READ currentModeColor NOTIFY changed)
    // 0 smart, 1 global, -1 neither (direct).
    Q_PROPERTY(int selectedSegment READ selectedSegment NOTIFY changed)
    // Its own signal: the node list rebuilds its rows only for a new subscription.
    Q_PROPERTY(QVariant subscription READ subscriptionValue NOTIFY subscriptionChanged)
    Q_PROPERTY(int subscriptionNodes READ subscriptionNodes NOTIFY subscriptionChanged)
    Q_PROPERTY(bool hasValidSubscription READ hasValidSubscription NOTIFY subscriptionChanged)
    Q_PROPERTY(tamsel::ProxyGroupListModel *groups READ groups CONSTANT)
    Q_PROPERTY(bool groupPanelShown READ groupPanelShown NOTIFY changed)
    Q_PROPERTY(bool groupPanelExpanded READ groupPanelExpanded NOTIFY changed)
    Q_PROPERTY(QString expandedGroup READ expandedGroup NOTIFY changed)
    Q_PROPERTY(bool isLoadingGroups READ isLoadingGroups NOTIFY changed)
    Q_PROPERTY(bool refreshing READ isRefreshing NOTIFY changed)
    // The configuration offers the delay-test button.
    Q_PROPERTY(bool delayTestEnabled READ delayTestEnabled NOTIFY changed)
    Q_PROPERTY(bool delayTesting READ delayTesting NOTIFY changed)
    Q_PROPERTY(tamsel::TunControls *tun READ tun NOTIFY homeChanged)

public:
    static constexpr int kToastMs = 3000;
    static constexpr Millis kAutoTestDelay{2000};

    // What the home tab hands the page when it pushes it.
    struct Inputs {
        Subscription subscription;
        QString selectedNode;
        bool hasValidSubscription = false;
    };

    explicit NodeSelectionState(QObject *parent = nullptr);
    ~NodeSelectionState() override;

    void classBegin() override {}
    void componentComplete() override;
    // The page's creation: the inputs, then the listener and the first loads (not awaited).
    void start(MainScreenContext &context, Inputs inputs);

    // The core's group map as the panel shows it, the saved choices applied.
    static QList<ProxyGroupEntry> groupsFromCore(const Json &groups, const GroupSelections &saved);
    static void applySelections(QList<ProxyGroupEntry> &groups, const GroupSelections &saved);
    // The "now" of the first automatic group by name, else of the first url-test or fallback group.
    static std::optional<QString> automaticGroupNow(const Json &groups);

    QCoro::Task<> loadGroups();
    QCoro::Task<> resolveAutoSelectedNode();
    QCoro::Task<> selectNode(QString name);
    QCoro::Task<> switchMode(QString label);
    QCoro::Task<> runDelayTest();
    QCoro::Task<> refreshSubscription();
    QCoro::Task<> switchMember(QString group, QString member);
    // The automatic delay test 2 s after a refresh, while the page stays.
    QCoro::Task<> autoTestLater(QList<ProxyNode> nodes);
    QString modeDescription(const QString &label) const;
    QColor modeColor(const QString &label) const;

    // The view's entries: each starts its task unawaited.
    Q_INVOKABLE void pick(const QString &name);
    Q_INVOKABLE void chooseMode(const QString &label);
    Q_INVOKABLE void testDelays();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void chooseMember(const QString &group, const QString &member);
    // The close button: {"subscription"}.
    Q_INVOKABLE void close();
    // The group panel's three actions.
    Q_INVOKABLE void togglePanel();
    Q_INVOKABLE void tapGroup(const QString &name);
    void memberChosen(const QString &group, const QString &member);

    HomeScreenProvider *home() const { return m_home; }
    void setHome(HomeScreenProvider *home);
    Theme *theme() const { return m_theme; }
    void setTheme(Theme *theme);
    ProxyService *proxyService() const;
    QString title() const;
    QString selectedNode() const { return m_selectedNode; }
    const std::optional<QString> &autoSelectedNode() const { return m_autoSelectedNode; }
    QString autoSelectedNodeText() const { return m_autoSelectedNode.value_or(QString()); }
    QString mode() const { return m_mode; }
    QString currentModeDescription() const { return modeDescription(m_mode); }
    QColor currentModeColor() const { return modeColor(m_mode); }
    int selectedSegment() const;
    const Subscription &subscription() const { return m_subscription; }
    QVariant subscriptionValue() const;
    int subscriptionNodes() const { return int(m_subscription.nodes.size()); }
    bool hasValidSubscription() const { return m_hasValidSubscription; }
    ProxyGroupListModel *groups() { return &m_groups; }
    bool groupPanelShown() const { return m_groups.rowCount() > 0; }
    bool groupPanelExpanded() const { return m_groupPanelExpanded; }
    QString expandedGroup() const { return m_expandedGroup; }
    bool isLoadingGroups() const { return m_isLoadingGroups; }
    bool isRefreshing() const { return m_isRefreshing; }
    bool delayTestEnabled() const;
    bool delayTesting() const;
    TunControls *tun() const { return m_tun.get(); }

    // What the page shows, in its own terms, for the snapshot tool.
    Json toJson() const;
    // The page's result as the snapshot tool writes it: the subscription as its node count.
    static Json resultJson(const QVariant &result);

signals:
    void homeChanged();
    void changed();
    void subscriptionChanged();
    void message(const QString &text, int ms);

private:
    // Created by QML: starts once both the engine's context and the home tab are known.
    void startFromHome();
    void onProxyServiceChanged();
    void setLoadingGroups(bool loading);
    // The cached groups with the saved choices, when there are any; false once the page is gone.
    QCoro::Task<bool> showCachedGroups(QString logPrefix);
    void setRefreshing(bool refreshing);
    void toast(const QString &text);
    QVariantMap withSubscription(QVariantMap result) const;
    const ThemeConfig &themeRecord() const;

    MainScreenContext *m_context = nullptr;
    bool m_completed = false;
    QPointer<HomeScreenProvider> m_home;
    QPointer<Theme> m_theme;
    Subscription m_subscription;
    bool m_hasValidSubscription = false;
    QString m_selectedNode;
    QString m_mode;
    std::optional<QString> m_autoSelectedNode;
    bool m_wasDelayTesting = false;
    bool m_wasDelayTestEnabled = false;
    ProxyGroupListModel m_groups;
    QString m_expandedGroup;
    bool m_isLoadingGroups = false;
    bool m_groupPanelExpanded = false;
    bool m_isRefreshing = false;
    std::unique_ptr<TunControls> m_tun;
    QMetaObject::Connection m_proxyWatch;
    QMetaObject::Connection m_themeWatch;
    Lifetime m_life;
};

}  // namespace tamsel
