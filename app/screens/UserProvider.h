#pragma once

#include "net/v2board/CheckinResult.h"
#include "net/v2board/GiftCardResult.h"
#include "net/v2board/PanelConfig.h"
#include "net/v2board/SubscribeInfo.h"
#include "net/v2board/User.h"
#include "util/Async.h"
#include "util/Json.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tamsel {

class AccountActionService;
class AppConfigService;
class CheckinService;
class Clock;
class CustomerService;
class PlanApi;
class S;
class SSPanelMetronShopApi;
class SSPanelMetronUserApi;
class TokenService;
class UserApi;

enum class SubscriptionStatus { none, expired, valid, trafficExhausted };
// "none", "expired", "valid", "trafficExhausted"
QString subscriptionStatusName(SubscriptionStatus status);

// What the user state holder works through; all outlive it.
struct UserProviderDeps {
    const Clock &clock;
    const AppConfigService &config;
    TokenService &tokens;
    UserApi &userApi;
    PlanApi &planApi;
    SSPanelMetronUserApi &metronUserApi;
    SSPanelMetronShopApi &metronShopApi;
    CheckinService &checkin;
    AccountActionService &actions;
    CustomerService &customerService;
    // The texts of the current locale.
    std::function<const S &()> texts;
};

// The signed-in user for the whole application: loads account, subscription
// and panel settings of either panel family, derives plan name and status,
// forgets the user on sign-out or rejected credentials, and runs the account
// actions so that each ends with a fresh user.
class UserProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap user READ userMap NOTIFY changed)
    Q_PROPERTY(bool signedIn READ isSignedIn NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY changed)
    Q_PROPERTY(bool hasNetworkError READ hasNetworkError NOTIFY changed)
    Q_PROPERTY(QString planName READ planNameText NOTIFY changed)
    Q_PROPERTY(QString subscriptionStatus READ subscriptionStatusText NOTIFY changed)
    Q_PROPERTY(bool canRenewTraffic READ canRenewTraffic NOTIFY changed)
    Q_PROPERTY(bool canBindTelegram READ canBindTelegram NOTIFY changed)
    Q_PROPERTY(bool hasValidSubscription READ hasValidSubscription NOTIFY changed)
    Q_PROPERTY(QString statusMessage READ statusMessageText NOTIFY changed)
    Q_PROPERTY(bool isV3boardPanel READ isV3boardPanel NOTIFY changed)

public:
    static constexpr const char *kEngineProperty = "tamselUserProvider";

    explicit UserProvider(UserProviderDeps deps, QObject *parent = nullptr);

    // Once at start-up: the check-in state, then a load when signed in.
    QCoro::Task<> init();
    // Starts a load, or joins the one running.
    QCoro::Task<> fetchUserInfo();
    QCoro::Task<> logout();
    QCoro::Task<std::optional<CheckinResult>> normalCheckin();
    QCoro::Task<std::optional<CheckinResult>> luckyCheckin(QString unit, double value);
    QCoro::Task<bool> renewTrafficPeriod();
    QCoro::Task<bool> deleteAccount();
    QCoro::Task<GiftCardResult> redeemGiftCard(QString code);

    // For the views: start a load or a sign-out without waiting for it.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void signOut();

    const std::optional<User> &user() const { return m_user; }
    bool isSignedIn() const { return m_user.has_value(); }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool hasNetworkError() const { return m_hasNetworkError; }
    const std::optional<UserCommConfig> &userConfig() const { return m_userConfig; }
    const std::optional<SubscribeInfo> &subscribeInfo() const { return m_subscribeInfo; }
    const std::optional<QString> &planName() const { return m_planName; }
    bool isLoadInFlight() const { return m_load.isRunning(); }

    SubscriptionStatus subscriptionStatus() const;
    bool canRenewTraffic() const;
    bool canBindTelegram() const;
    bool hasValidSubscription() const;
    std::optional<QString> statusMessage() const;
    bool isV3boardPanel() const;
    bool hasCheckedInToday() const;

    // The whole state in field order, then the derived values, the day's
    // check-in and the signed-in flag; what the tools print.
    Json stateJson() const;

signals:
    void changed();

private:
    QCoro::Task<> load();
    QCoro::Task<> loadV2board();
    QCoro::Task<> loadSSPanelMetron();
    QCoro::Task<> resolveSSPanelPlanName(qint64 level);
    QCoro::Task<> clearOnAuthFailure();
    // Forgets the user and everything read with it.
    void forgetUser();
    void initializeCustomerService();
    qint64 nowSeconds() const;
    QString networkErrorText(const QString &error) const;
    std::function<void(const QString &)> errorReporter();

    QVariantMap userMap() const;
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    QString planNameText() const { return m_planName.value_or(QString()); }
    QString subscriptionStatusText() const { return subscriptionStatusName(subscriptionStatus()); }
    QString statusMessageText() const { return statusMessage().value_or(QString()); }

    UserProviderDeps m_deps;
    std::optional<User> m_user;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    bool m_hasNetworkError = false;
    std::optional<UserCommConfig> m_userConfig;
    std::optional<SubscribeInfo> m_subscribeInfo;
    std::optional<QString> m_planName;
    SingleFlight<void> m_load;
};

}  // namespace tamsel
