/*
 * Holds the account state that the screens show and loads it from the panel backend named by the
 * configuration. fetchUserInfo() joins its callers into one load(), which takes the V2board or the
 * SSPanel path and signals changed() before and after. Signing out and a rejected session both end
 * in forgetUser(), which drops what was read with the account. Check-in and account actions
 * receive fetchUserInfo() or logout() as callbacks, so the held state can follow what the server
 * did. The remaining queries are worked out from that state on each call.
 */
#include "screens/UserProvider.h"

#include "config/AppConfigService.h"
#include "l10n/S.h"
#include "net/metron/SSPanelMetronShopApi.h"
#include "net/metron/SSPanelMetronUserApi.h"
#include "net/v2board/AccountActionService.h"
#include "net/v2board/CheckinService.h"
#include "net/v2board/PlanApi.h"
#include "net/v2board/UserApi.h"
#include "storage/TokenService.h"
#include "support/CustomerService.h"
#include "util/Clock.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QJsonDocument>
#include <QVariant>

#include <array>

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[UserProvider] ");

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Missing text becomes JSON null, not an empty string, so the key stays present and the two cases
// can be told apart.
Json optionalJson(const std::optional<QString> &text)
{
    return text ? Json(text->toStdString()) : Json();
}

template<typename T>
Json recordJson(const std::optional<T> &record)
{
    return record ? record->toJson() : Json();
}

// One period word at the end of a panel's shop name, the longer forms first.
QString stripPeriodSuffix(const QString &name)
{
    // The order matters for 半年, which itself ends in 年: with 年 tested first, 黄金半年 would become 黄金半
    // instead of 黄金.
    static const std::array<QString, 7> suffixes = {
        QStringLiteral("月付"), QStringLiteral("季付"), QStringLiteral("半年"), QStringLiteral("年付"),
        QStringLiteral("月"),   QStringLiteral("季"),   QStringLiteral("年")};
    for (const QString &suffix : suffixes) {
        if (name.endsWith(suffix)) {
            const QString stripped = name.left(name.size() - suffix.size());
            // Only one suffix is removed, and a name that is nothing but a suffix, such as 月付, is
            // kept so the plan never shows a blank name.
            return stripped.isEmpty() ? name : stripped;
        }
    }
    return name;
}

// getSubscribe carries the traffic and the subscription; user/info the rest.
User mergeUser(const User &info, const User &subscribe)
{
    User merged = info;
    // These five fields are replaced even when the subscription left them empty. The three after
    // them keep the value from `info` and turn to the subscription only when it is absent; a
    // planId of 0 counts as present.
    merged.transferEnable = subscribe.transferEnable;
    merged.u = subscribe.u;
    merged.d = subscribe.d;
    merged.token = subscribe.token;
    merged.subscribeUrl = subscribe.subscribeUrl;
    merged.uuid = info.uuid ? info.uuid : subscribe.uuid;
    merged.planId = info.planId ? info.planId : subscribe.planId;
    merged.expiredAt = info.expiredAt ? info.expiredAt : subscribe.expiredAt;
    return merged;
}

}  // namespace

QString subscriptionStatusName(SubscriptionStatus status)
{
    switch (status) {
    case SubscriptionStatus::none:
        return QStringLiteral("none");
    case SubscriptionStatus::expired:
        return QStringLiteral("expired");
    case SubscriptionStatus::valid:
        return QStringLiteral("valid");
    case SubscriptionStatus::trafficExhausted:
        return QStringLiteral("trafficExhausted");
    }
    // Reached only with a value outside the enum. The switch has no default label, so compilers
    // can warn when a new status lacks a name.
    return QStringLiteral("none");
}

UserProvider::UserProvider(UserProviderDeps deps, QObject *parent) : QObject(parent), m_deps(std::move(deps)) {}

// The check-in state is loaded before the user, because an SSPanel load may mark today as checked
// in. init() completes without waiting for the user data, whose arrival is told by changed().
QCoro::Task<> UserProvider::init()
{
    // Named tasks: g++ 12 loses this frame when a temporary task is awaited in a condition.
    auto checkin = m_deps.checkin.loadCheckinState();
    co_await std::move(checkin);
    auto signedIn = m_deps.tokens.isLoggedIn();
    if (co_await std::move(signedIn))
        runDetached(fetchUserInfo(), kTag + QStringLiteral("fetchUserInfo error: "));
}

QCoro::Task<> UserProvider::fetchUserInfo()
{
    // This only writes the log line; the joining itself happens in m_load.run().
    if (m_load.isRunning())
        appLog(kTag + QStringLiteral("fetchUserInfo 已在进行中，复用现有请求"));
    SingleFlight<void>::Starter start = [this] { return load(); };
    auto joined = m_load.run(std::move(start));
    co_await std::move(joined);
}

void UserProvider::refresh()
{
    runDetached(fetchUserInfo(), kTag + QStringLiteral("fetchUserInfo error: "));
}

void UserProvider::signOut()
{
    runDetached(logout(), kTag + QStringLiteral("logout error: "));
}

QCoro::Task<> UserProvider::load()
{
    appLog(kTag + QStringLiteral("fetchUserInfo 开始..."));
    // Only the flags and the error are reset here. The user and plan of an earlier load stay, so
    // the screens keep their content during a refresh.
    m_isLoading = true;
    m_errorMessage.reset();
    m_hasNetworkError = false;
    emit changed();
    try {
        if (m_deps.config.isSSPanelMetron()) {
            auto metron = loadSSPanelMetron();
            co_await std::move(metron);
        } else {
            auto v2board = loadV2board();
            co_await std::move(v2board);
        }
    } catch (const std::exception &e) {
        // loadSSPanelMetron() catches its own exceptions, so this handles what loadV2board() lets
        // through. A user already held is kept.
        m_errorMessage = networkErrorText(errorText(e));
        m_hasNetworkError = true;
        appLog(kTag + QStringLiteral("fetchUserInfo error: ") + errorText(e));
    }
    // An early co_return in loadV2board() comes back here as well, so a reported failure also ends
    // the loading state.
    m_isLoading = false;
    appLog(kTag + QStringLiteral("fetchUserInfo 完成, hasNetworkError=") + flag(m_hasNetworkError));
    emit changed();
}

QCoro::Task<> UserProvider::loadV2board()
{
    // All three go out before the first answer is awaited.
    auto infoTask = m_deps.userApi.getUserInfo();
    auto subscribeTask = m_deps.userApi.getUserSubscription();
    auto commTask = m_deps.userApi.getCommConfig();
    // With the requests under way together, the wait is about that of the slowest, not the sum.
    // Only `info` is required: when one of the others reports failure, the load goes on without
    // its part.
    const ApiResult<User> info = co_await std::move(infoTask);
    const ApiResult<UserSubscription> subscribe = co_await std::move(subscribeTask);
    const ApiResult<UserCommConfig> comm = co_await std::move(commTask);

    if (!info.success || !info.data) {
        m_errorMessage = info.message;
        // 401 and 403 mean the session is no longer accepted, so the account is dropped and no
        // network error is shown. Any other code, such as 500, keeps the held user and sets
        // m_hasNetworkError.
        if (info.statusCode == 401 || info.statusCode == 403) {
            auto clear = clearOnAuthFailure();
            co_await std::move(clear);
        } else {
            m_hasNetworkError = true;
        }
        co_return;
    }

    const bool withSubscription = subscribe.success && subscribe.data;
    m_user = withSubscription ? mergeUser(*info.data, subscribe.data->user) : *info.data;
    m_errorMessage.reset();

    // A failed answer leaves the configuration of an earlier load in place; forgetUser() clears it
    // when the account goes.
    if (comm.success && comm.data) {
        m_userConfig = *comm.data;
        appLog(kTag + QStringLiteral("用户配置: isTelegram=") + flag(m_userConfig->isTelegram));
    }
    bool foundName = false;
    if (withSubscription) {
        m_subscribeInfo = subscribe.data->subscribeInfo;
        appLog(kTag + QStringLiteral("订阅配置: allowNewPeriod=") + flag(m_subscribeInfo->allowNewPeriod));
        // The subscription is asked first because it can still name a plan that the shop no longer
        // lists. It also saves the request for the plan list.
        if (m_subscribeInfo->plan) {
            m_planName = m_subscribeInfo->plan->name;
            foundName = true;
            appLog(kTag + QStringLiteral("从订阅信息获取套餐名称: ") + *m_planName + QStringLiteral(" (可能已下架)"));
        }
    }

    // Whenever this load found no name, not only when none is held: a name
    // kept from an earlier load may belong to another plan.
    const qint64 planId = m_user->planId.value_or(0);
    // A missing, zero or negative id means no plan, which also discards a name just taken from the
    // subscription.
    if (planId < 1) {
        m_planName.reset();
    } else if (!foundName) {
        // Caught here because the user is already stored: passed on to load(), a failed plan list
        // would mark the whole load as a network error.
        try {
            auto plansTask = m_deps.planApi.fetchPlans();
            const ApiResult<QList<Plan>> plans = co_await std::move(plansTask);
            if (plans.success && plans.data) {
                for (const Plan &plan : *plans.data) {
                    if (plan.id == planId) {
                        m_planName = plan.name;
                        appLog(kTag + QStringLiteral("从商店列表获取套餐名称: ") + plan.name);
                        break;
                    }
                }
            }
        } catch (const std::exception &e) {
            appLog(kTag + QStringLiteral("获取套餐列表失败: ") + errorText(e));
        }
    }

    initializeCustomerService();
}

QCoro::Task<> UserProvider::loadSSPanelMetron()
{
    appLog(kTag + QStringLiteral("_fetchSSPanelMetronUserInfo SSPanel 模式"));
    try {
        auto infoTask = m_deps.metronUserApi.getUserInfo();
        const SSPanelMetronResult<SSPanelMetronUserInfo> result = co_await std::move(infoTask);
        // Unlike the V2board path, a failure here never clears the credentials; it is shown as a
        // network error with the panel's message or a general text.
        if (!result.success || !result.data) {
            m_errorMessage = result.message ? *result.message : networkErrorText(QString());
            m_hasNetworkError = true;
            appLog(kTag + QStringLiteral("SSPanel 获取用户信息失败: ") + m_errorMessage.value_or(QString()));
        } else {
            const SSPanelMetronUserInfo &info = *result.data;
            m_user = info.toUserInfo();
            // The mark is only ever set here. A panel that allows check-in does not remove a mark
            // already held.
            if (!info.isAbleToCheckin)
                m_deps.checkin.markCheckedInToday();
            // Levels start at 1 for a named plan; level 0 clears the name without asking for the
            // shops.
            const qint64 level = info.userClass;
            if (level < 1) {
                m_planName.reset();
            } else {
                auto resolve = resolveSSPanelPlanName(level);
                co_await std::move(resolve);
            }
            appLog(kTag + QStringLiteral("SSPanel 用户信息获取成功: ") + info.email + QStringLiteral(", 等级: ")
                   + QString::number(level) + QStringLiteral(", 套餐名: ")
                   + m_planName.value_or(QStringLiteral("null")));
        }
    } catch (const std::exception &e) {
        m_errorMessage = networkErrorText(errorText(e));
        m_hasNetworkError = true;
        appLog(kTag + QStringLiteral("_fetchSSPanelMetronUserInfo error: ") + errorText(e));
    }
    // load() clears the flag and signals again after this, so listeners get changed() twice at the
    // end of an SSPanel load.
    m_isLoading = false;
    emit changed();
}

// Looks for the level in the configured shops first, then in the panel's shop list, and settles
// for a level text. Errors are caught inside, so a failed lookup costs only the proper name and
// not the load.
QCoro::Task<> UserProvider::resolveSSPanelPlanName(qint64 level)
{
    // Built before the try block because the catch branch needs it too.
    const QString fallback = m_deps.texts().levelNumber(QString::number(level));
    try {
        // A match here needs no request, and the configured name is used as written, without
        // removing a period suffix.
        for (const SSPanelShop &shop : m_deps.config.sspanelShops()) {
            if (shop.classId == level) {
                m_planName = shop.name;
                appLog(kTag + QStringLiteral("从 OSS 配置匹配到套餐名: ") + shop.name + QStringLiteral(" (id=")
                       + QString::number(level) + QStringLiteral(")"));
                co_return;
            }
        }
        auto shopsTask = m_deps.metronShopApi.getShops();
        const SSPanelMetronResult<QList<SSPanelMetronShop>> shops = co_await std::move(shopsTask);
        if (shops.success && shops.data) {
            // The first shop with this level wins. Shop names can carry a billing period, which
            // says nothing about the level, so 黄金年付 is shown as 黄金.
            for (const SSPanelMetronShop &shop : *shops.data) {
                if (shop.userClass == level) {
                    m_planName = stripPeriodSuffix(shop.name);
                    appLog(kTag + QStringLiteral("从 API 匹配到套餐名: ") + *m_planName + QStringLiteral(" (原名: ")
                           + shop.name + QStringLiteral(")"));
                    co_return;
                }
            }
        }
        // Both an unsuccessful answer and a list without this level end here.
        m_planName = fallback;
        appLog(kTag + QStringLiteral("未匹配到商店套餐，使用默认名称: ") + fallback);
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("获取套餐名称失败: ") + errorText(e));
        m_planName = fallback;
    }
}

// Starts the customer service client without making the load wait for it. m_user must be set,
// since it is copied for the call.
void UserProvider::initializeCustomerService()
{
    appLog(kTag + QStringLiteral("开始初始化 CustomerService..."));
    // The lambda captures nothing on purpose: it is a temporary, and its captures would be gone
    // once the coroutine suspends, while parameters live in the coroutine's frame. The task is
    // dropped and runs on by itself, so exceptions must be caught inside.
    [](CustomerService &service, User user) -> QCoro::Task<> {
        try {
            auto init = service.initializeGlobalClient(std::move(user));
            co_await std::move(init);
            appLog(kTag + QStringLiteral("CustomerService 初始化完成"));
        } catch (const std::exception &e) {
            appLog(kTag + QStringLiteral("CustomerService 初始化失败: ") + errorText(e));
        }
    }(m_deps.customerService, *m_user);
}

// Emits nothing itself. Both callers clear the stored credentials before it and signal changed()
// after it, when all fields are reset.
void UserProvider::forgetUser()
{
    // Whoever comes to the screen next opens customer service as an anonymous
    // visitor: not as this account, nor in its stored conversation.
    m_deps.customerService.setUser(std::nullopt);
    m_deps.customerService.disconnectGlobalClient();
    m_user.reset();
    // What was read with the user goes with it, so the next account never
    // shows this one's plan or Telegram state.
    m_userConfig.reset();
    m_subscribeInfo.reset();
    m_planName.reset();
    // The mark belongs to the account, so the next one must not appear as already checked in.
    m_deps.checkin.resetCheckedInToday();
}

// Keeps m_errorMessage, which loadV2board() has just set, so the screen can still say why the
// account is gone. logout() resets it.
QCoro::Task<> UserProvider::clearOnAuthFailure()
{
    auto clear = m_deps.tokens.clearCredentials();
    co_await std::move(clear);
    forgetUser();
    emit changed();
}

// Credentials go first: if clearing them throws, the user stays in place and no change is
// signalled.
QCoro::Task<> UserProvider::logout()
{
    auto clear = m_deps.tokens.clearCredentials();
    co_await std::move(clear);
    forgetUser();
    m_errorMessage.reset();
    emit changed();
}

QCoro::Task<std::optional<CheckinResult>> UserProvider::normalCheckin()
{
    CheckinService::Refresh refresh = [this] { return fetchUserInfo(); };
    auto run = m_deps.checkin.normalCheckin(m_deps.config.isFeatureEnabled(PanelFeature::checkin), std::move(refresh));
    std::optional<CheckinResult> result = co_await std::move(run);
    // hasCheckedInToday() reads the check-in service, so listeners are told here whether or not
    // the service called the refresh.
    emit changed();
    co_return result;
}

QCoro::Task<std::optional<CheckinResult>> UserProvider::luckyCheckin(QString unit, double value)
{
    CheckinService::Refresh refresh = [this] { return fetchUserInfo(); };
    // `unit` and `value` are passed on as given, with no range check at this level.
    auto run = m_deps.checkin.luckyCheckin(m_deps.config.isFeatureEnabled(PanelFeature::checkin), std::move(refresh),
                                           std::move(unit), value);
    std::optional<CheckinResult> result = co_await std::move(run);
    emit changed();
    co_return result;
}

// The returned function holds `this`, so it must not be called after the provider is gone. It sets
// the text but leaves m_hasNetworkError alone.
std::function<void(const QString &)> UserProvider::errorReporter()
{
    return [this](const QString &text) {
        m_errorMessage = text;
        emit changed();
    };
}

QCoro::Task<bool> UserProvider::renewTrafficPeriod()
{
    AccountActionService::Callback refresh = [this] { return fetchUserInfo(); };
    auto run = m_deps.actions.renewTraffic(errorReporter(), std::move(refresh));
    co_return co_await std::move(run);
}

QCoro::Task<bool> UserProvider::deleteAccount()
{
    // Signs out instead of reloading, since a deleted account has no user data left to fetch.
    AccountActionService::Callback signedOut = [this] { return logout(); };
    auto run = m_deps.actions.deleteAccount(errorReporter(), std::move(signedOut));
    co_return co_await std::move(run);
}

// Takes no error reporter, unlike the two actions above: the caller learns the outcome from the
// GiftCardResult.
QCoro::Task<GiftCardResult> UserProvider::redeemGiftCard(QString code)
{
    AccountActionService::Callback refresh = [this] { return fetchUserInfo(); };
    auto run = m_deps.actions.redeemGiftCard(std::move(code), std::move(refresh));
    co_return co_await std::move(run);
}

qint64 UserProvider::nowSeconds() const
{
    return m_deps.clock.now().toSecsSinceEpoch();
}

QString UserProvider::networkErrorText(const QString &error) const
{
    return m_deps.texts().fetchUserInfoFailed(error);
}

// The order decides which problem is named: an expired plan with no traffic left reads as expired.
// A quota below 1 is never reported as exhausted, while a quota of 100 with nothing remaining is.
SubscriptionStatus UserProvider::subscriptionStatus() const
{
    if (!m_user || m_user->planId.value_or(0) == 0)
        return SubscriptionStatus::none;
    if (m_user->isExpired(nowSeconds()))
        return SubscriptionStatus::expired;
    if (m_user->transferEnable < 1 || m_user->remainingTraffic() > 0)
        return SubscriptionStatus::valid;
    return SubscriptionStatus::trafficExhausted;
}

bool UserProvider::canRenewTraffic() const
{
    if (!m_deps.config.isFeatureEnabled(PanelFeature::newPeriod))
        return false;
    // Both the panel feature and the account's own permission are needed, so the answer is false
    // until a subscription has been loaded.
    return m_subscribeInfo && m_subscribeInfo->allowNewPeriod;
}

bool UserProvider::canBindTelegram() const
{
    if (!m_deps.config.isFeatureEnabled(PanelFeature::telegramBinding))
        return false;
    // False as well while no user configuration is held, even if the panel supports binding.
    return m_userConfig && m_userConfig->isTelegram;
}

bool UserProvider::hasValidSubscription() const
{
    return m_user && m_user->isSubscriptionUsable(nowSeconds());
}

std::optional<QString> UserProvider::statusMessage() const
{
    if (!m_user)
        return std::nullopt;
    return m_user->subscriptionProblem(nowSeconds());
}

bool UserProvider::isV3boardPanel() const
{
    return m_deps.config.panelType() == PanelType::v3board;
}

bool UserProvider::hasCheckedInToday() const
{
    return m_deps.checkin.hasCheckedInToday();
}

QVariantMap UserProvider::userMap() const
{
    if (!m_user)
        return {};
    // Goes through JSON text to turn the Json record into Qt's own types; the map has the keys
    // that toJson() writes and is empty without a user.
    return QJsonDocument::fromJson(QByteArray::fromStdString(dumpCompact(m_user->toJson()))).toVariant().toMap();
}

Json UserProvider::stateJson() const
{
    Json j = Json::object();
    j["user"] = recordJson(m_user);
    j["isLoading"] = m_isLoading;
    j["errorMessage"] = optionalJson(m_errorMessage);
    j["hasNetworkError"] = m_hasNetworkError;
    j["userConfig"] = recordJson(m_userConfig);
    j["subscribeInfo"] = recordJson(m_subscribeInfo);
    j["planName"] = optionalJson(m_planName);
    j["loadInFlight"] = isLoadInFlight();
    // This and the other derived entries are worked out at the time of the call. Expiry depends on
    // the clock, so the status can differ between two calls with no changed() in between.
    j["subscriptionStatus"] = subscriptionStatusName(subscriptionStatus()).toStdString();
    j["canRenewTraffic"] = canRenewTraffic();
    j["canBindTelegram"] = canBindTelegram();
    j["hasValidSubscription"] = hasValidSubscription();
    j["statusMessage"] = optionalJson(statusMessage());
    j["isV3boardPanel"] = isV3boardPanel();
    j["hasCheckedInToday"] = hasCheckedInToday();
    j["signedIn"] = isSignedIn();
    return j;
}

}  // namespace tamsel
