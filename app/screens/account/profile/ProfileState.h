#pragma once

#include "net/v2board/SubscribeInfo.h"
#include "net/v2board/User.h"
#include "screens/account/AccountScreenContext.h"
#include "screens/account/profile/ProfileMenuModel.h"
#include "screens/account/profile/QuickLinksModel.h"
#include "screens/main/MainState.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace tamsel {

// The profile tab's state: the header, subscription and menu cards from the
// signed-in user, the sign-out, the traffic renewal, the first-use guide's
// flags, the version line and the jumps into the shop.
class ProfileState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    // "" (no chip), "todo" or "done".
    Q_PROPERTY(QString checkin READ checkin NOTIFY changed)
    // "loading", "empty" or "user".
    Q_PROPERTY(QString card READ card NOTIFY changed)
    Q_PROPERTY(QString plan READ plan NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY changed)
    Q_PROPERTY(double ratio READ ratio NOTIFY changed)
    Q_PROPERTY(QString used READ used NOTIFY changed)
    Q_PROPERTY(QString remaining READ remaining NOTIFY changed)
    // "" (none), "orange" or "red"; the hint "percent", "reset", "shop" or "other".
    Q_PROPERTY(QString warningLevel READ warningLevel NOTIFY changed)
    Q_PROPERTY(QString warningHint READ warningHint NOTIFY changed)
    Q_PROPERTY(QString warningText READ warningText NOTIFY changed)
    Q_PROPERTY(QString expiry READ expiry NOTIFY changed)
    Q_PROPERTY(QString balance READ balance NOTIFY changed)
    // Of "reset", "renew" and "buy", in order.
    Q_PROPERTY(QStringList buttons READ buttons NOTIFY changed)
    Q_PROPERTY(tamsel::ProfileMenuModel *menu READ menu CONSTANT)
    Q_PROPERTY(bool renewalBanner READ renewalBanner NOTIFY changed)
    Q_PROPERTY(bool isLoggingOut READ isLoggingOut NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString versionLine READ versionLine NOTIFY changed)
    Q_PROPERTY(bool customerServiceShown READ customerServiceShown NOTIFY changed)
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY changed)
    Q_PROPERTY(tamsel::QuickLinksModel *quickLinks READ quickLinks CONSTANT)
    // The brightness the quick links' icons are chosen for.
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)
    Q_PROPERTY(bool isGuideReady READ isTourReady NOTIFY changed)
    // The tour's step on screen ("customerService", "quickLinks"); empty when none runs.
    Q_PROPERTY(QString tourStep READ tourStep NOTIFY changed)
    Q_PROPERTY(bool tourLastStep READ tourLastStep NOTIFY changed)
    // The snack bar on screen; each new one is also announced by snackBarShown.
    Q_PROPERTY(QString snackBar READ snackBar NOTIFY changed)
    // The enclosing main screen, for the jumps into the shop; none outside one.
    Q_PROPERTY(tamsel::MainState *mainState READ mainState WRITE setMainState NOTIFY mainStateChanged)

public:
    static inline const QString kCustomerServiceGuideKey = QStringLiteral("customer_service_guide_shown");
    static inline const QString kQuickLinksGuideKey = QStringLiteral("quick_links_guide_shown");
    static inline const QString kCheckinRoute = QStringLiteral("/checkin");

    explicit ProfileState(QObject *parent = nullptr);
    ~ProfileState() override;

    // The image provider is there before the page's bindings ask it for icons.
    void classBegin() override;
    // Created by QML: starts with the engine's account-screen context.
    void componentComplete() override;
    // The page's set-up: the watches and the version; a second call does nothing.
    void start(AccountScreenContext &context);

    // The username, else the e-mail before its first "@".
    static QString displayName(const User &user);
    // "yMMMd" of the locale "<language>_<country>", in local time.
    static QString formatDate(qint64 unixSeconds, const QString &localeCode);
    // The ratio written as a whole percentage: 0.853 is "85%".
    static QString percentText(double ratio);

    QString name() const;
    QString subtitle() const;
    QString checkin() const;
    QString card() const;
    QString plan() const;
    QString status() const;
    QString statusLabel() const;
    double ratio() const;
    QString used() const;
    QString remaining() const;
    QString warningLevel() const;
    QString warningHint() const;
    QString warningText() const;
    QString expiry() const;
    QString balance() const;
    QStringList buttons() const;
    ProfileMenuModel *menu() { return &m_menu; }
    bool renewalBanner() const;
    bool isLoggingOut() const { return m_isLoggingOut; }
    bool isLoading() const;
    QString versionLine() const;
    bool customerServiceShown() const;
    int unreadCount() const;
    QuickLinksModel *quickLinks() { return &m_quickLinks; }
    bool dark() const { return m_dark; }
    void setDark(bool dark);
    QString tourStep() const;
    bool tourLastStep() const;
    const QString &snackBar() const { return m_snackBar; }
    const QStringList &snackBars() const { return m_snackBars; }
    // The pages the rows and the chip opened ("OrdersScreen"), in order.
    const QStringList &pushed() const { return m_pushed; }
    QString menuFeatureSubtitle() const;
    QString userSettingsSubtitle() const;
    MainState *mainState() const { return m_main; }
    void setMainState(MainState *state);
    const QString &appVersion() const { return m_appVersion; }
    bool isTourReady() const { return m_isTourReady; }
    const QStringList &tourSteps() const { return m_tourSteps; }
    // What the card's buttons handed to the main screen: {"op", "planId"}.
    const Json &shopCalls() const { return m_shopCalls; }

    QCoro::Task<> refresh();
    QCoro::Task<> logout();
    QCoro::Task<> renewTraffic();
    QCoro::Task<> checkCustomerServiceGuide();
    QCoro::Task<> loadAppVersion();
    QCoro::Task<> openCustomerService();
    void openCheckin();
    void openOrders();
    void openTrafficLog();
    void openInvite();
    void openUserSettings();
    void openMoreOptions();

    // For the view; each starts its flow without waiting for it.
    // The customer-service icon drawn in `colour`.
    Q_INVOKABLE QString customerServiceIcon(const QColor &colour) const;
    Q_INVOKABLE void tapRefresh();
    Q_INVOKABLE void tapLogout();
    Q_INVOKABLE void tapRenewal();
    Q_INVOKABLE void tapCheckin();
    Q_INVOKABLE void tapButton(const QString &button);
    Q_INVOKABLE void tapMenuRow(const QString &row);
    Q_INVOKABLE void tapCustomerService();
    // After the page's first frame: loads a missing user, the tour can start.
    Q_INVOKABLE void firstFrameShown();
    // The tab came into view; the first time, the guide check follows.
    Q_INVOKABLE void pageVisible();
    // A tap on the tour: the next step, or the end after the last.
    Q_INVOKABLE void nextTourStep();
    // A tap on a quick link: only web, mail and Telegram addresses leave the application.
    Q_INVOKABLE void openQuickLink(int row);
    // The snack bar's time is up.
    Q_INVOKABLE void hideSnackBar();

    // What the tool prints under "profile".
    Json toJson() const;

signals:
    void changed();
    void mainStateChanged();
    // The guided tour over these targets ("customerService", "quickLinks").
    void tourRequested(const QStringList &steps);
    void snackBarShown(const QString &text);

private:
    struct Warning {
        QString level;
        QString hint;
        QString text;
    };
    std::optional<Warning> warning() const;
    bool hasResetPrice() const;
    void rebuildMenu();
    void recordShopCall(const QString &op, std::optional<qint64> planId);
    void rebuildQuickLinks();
    void openPage(const QString &route, const QString &page);
    void showSnackBar(const QString &text);

    AccountScreenContext::Services *m_services = nullptr;
    ProfileMenuModel m_menu;
    QPointer<MainState> m_main;
    bool m_isLoggingOut = false;
    QString m_appVersion;
    bool m_hasCheckedGuide = false;
    bool m_isFirstDisplay = true;
    bool m_isTourReady = false;
    QStringList m_tourSteps;
    int m_tourIndex = -1;
    QuickLinksModel m_quickLinks;
    bool m_dark = false;
    QString m_snackBar;
    QStringList m_snackBars;
    QStringList m_pushed;
    Json m_shopCalls = Json::array();
    QMetaObject::Connection m_userWatch;
    QMetaObject::Connection m_themeWatch;
    QMetaObject::Connection m_unreadWatch;
    Lifetime m_life;
};

}  // namespace tamsel
