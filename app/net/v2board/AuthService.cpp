/*
 * Turns panel replies into a stored credential and a cached user. On a v2board panel, sign-in and
 * registration save the token and fetch the user at once; on SSPanel they save a session cookie
 * and leave the user to a later getUser. That method answers from m_cachedUser or joins the fetch
 * held in m_pending. Signing out replaces both and raises m_epoch, so a fetch still under way
 * cannot put the old user back.
 */
#include "net/v2board/AuthService.h"

#include "net/metron/SSPanelMetronAuthApi.h"
#include "net/metron/SSPanelMetronUserApi.h"
#include "net/v2board/PanelSettingsSource.h"
#include "net/v2board/UserApi.h"
#include "storage/SecureStorage.h"
#include "storage/TokenService.h"
#include "util/Log.h"
#include "util/Text.h"

namespace tamsel {

namespace {

const QString kNetworkError = QStringLiteral("网络错误，请稍后重试");

QString messageOr(const std::optional<QString> &message, const QString &fallback)
{
    // An empty message counts as none: ApiResult::from writes an empty string where its source had
    // no message.
    return message && !message->isEmpty() ? *message : fallback;
}

}  // namespace

AuthService::AuthService(PanelServices services, const PanelSettingsSource &settings, UserApi &userApi,
                         SecureStorage &storage, ProxyCleanup &proxy, SubscriptionCache &subscription)
    : m_services(services), m_settings(settings), m_userApi(userApi), m_storage(storage), m_proxy(proxy),
      m_subscription(subscription)
{}

bool AuthService::isMetron() const
{
    return m_settings.panelType() == PanelType::sspanelMetron;
}

QCoro::Task<AuthResult> AuthService::login(QString email, QString password)
{
    if (isMetron())
        co_return co_await loginSSPanelMetron(email, password);
    try {
        const ApiResult<AuthData> r = co_await m_userApi.login(email, password);
        if (r.success && r.data) {
            if (r.data->authData.isEmpty())
                co_return AuthResult::failure(QStringLiteral("登录失败：未获取到 Token"));
            // Stored before the fetch, so that the user request can find the new token.
            co_await m_services.tokens.setAuthData(r.data->authData);
            // The result is ignored: fetchUser turns a failed request into nullopt, so the sign-in
            // stands even when the user could not be read. Calling it directly, not through
            // getUser, avoids getting back a user cached earlier.
            co_await fetchUser();
            co_return AuthResult::ok();
        }
        co_return AuthResult::failure(messageOr(r.message, QStringLiteral("登录失败")));
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[AuthService] 登录异常: ") + errorText(e));
    }
    co_return AuthResult::failure(kNetworkError);
}

QCoro::Task<AuthResult> AuthService::loginSSPanelMetron(QString email, QString password)
{
    try {
        SSPanelMetronAuthApi api(m_services);
        const SSPanelMetronAuthResult r = co_await api.login(email, password);
        // A success without a session cookie ends as a failure, since there would be nothing to
        // store for later requests.
        if (r.success && r.sessionCookie && !r.sessionCookie->isEmpty()) {
            co_await m_services.tokens.setSspanelCookie(*r.sessionCookie);
            appLog(QStringLiteral("[AuthService] SSPanel login success, cookie saved"));
            co_return AuthResult::ok();
        }
        co_return AuthResult::failure(messageOr(r.message, QStringLiteral("登录失败")));
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[AuthService] SSPanel 登录异常: ") + errorText(e));
    }
    co_return AuthResult::failure(kNetworkError);
}

QCoro::Task<AuthResult> AuthService::registerAccount(QString email, std::optional<QString> emailCode,
                                                     std::optional<QString> inviteCode, std::optional<QString> name,
                                                     QString password)
{
    if (isMetron()) {
        // The part before the first '@' stands in for a missing name: "ann@mail" gives "ann", and
        // a text without '@' is used whole. A name that is given but empty is passed on as it is.
        const QString given = name ? *name : email.section(u'@', 0, 0);
        co_return co_await registerSSPanelMetron(email, emailCode, inviteCode, given, password);
    }
    try {
        // Absent codes become empty strings here, and the name is not used on this path.
        const ApiResult<AuthData> r = co_await m_userApi.registerAccount(email, emailCode.value_or(QString()),
                                                                         inviteCode.value_or(QString()), password);
        if (r.success && r.data) {
            if (r.data->authData.isEmpty())
                co_return AuthResult::failure(QStringLiteral("注册失败：未获取到 Token"));
            co_await m_services.tokens.setAuthData(r.data->authData);
            co_await fetchUser();
            co_return AuthResult::ok();
        }
        co_return AuthResult::failure(messageOr(r.message, QStringLiteral("注册失败")));
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[AuthService] 注册异常: ") + errorText(e));
    }
    co_return AuthResult::failure(kNetworkError);
}

QCoro::Task<AuthResult> AuthService::registerSSPanelMetron(QString email, std::optional<QString> emailCode,
                                                           std::optional<QString> inviteCode, QString name,
                                                           QString password)
{
    try {
        SSPanelMetronAuthApi api(m_services);
        const SSPanelMetronAuthResult r = co_await api.registerAccount(email, emailCode, inviteCode, name, password);
        if (r.success && r.sessionCookie && !r.sessionCookie->isEmpty()) {
            co_await m_services.tokens.setSspanelCookie(*r.sessionCookie);
            appLog(QStringLiteral("[AuthService] SSPanel register success, cookie saved"));
            co_return AuthResult::ok();
        }
        co_return AuthResult::failure(messageOr(r.message, QStringLiteral("注册失败")));
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[AuthService] SSPanel 注册异常: ") + errorText(e));
    }
    co_return AuthResult::failure(kNetworkError);
}

QCoro::Task<AuthResult> AuthService::resetPassword(QString email, QString emailCode, QString newPassword)
{
    try {
        // Only the outcome is reported: no credential is stored and the cached user stays as it
        // was.
        const ApiResult<bool> r = co_await m_userApi.forgetPassword(email, emailCode, newPassword);
        if (r.success)
            co_return AuthResult::ok();
        co_return AuthResult::failure(messageOr(r.message, QStringLiteral("重置密码失败")));
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[AuthService] 重置密码异常: ") + errorText(e));
    }
    co_return AuthResult::failure(kNetworkError);
}

QCoro::Task<std::optional<User>> AuthService::getUser(bool force)
{
    if (!force && m_cachedUser)
        co_return copyOf(m_cachedUser);
    // Held here: a sign-out replaces the shared fetch while this one waits.
    const std::shared_ptr<SingleFlight<std::optional<User>>> pending = m_pending;
    // The fetch captures this, so the service has to live until it ends.
    co_return co_await pending->run([this] { return fetchUser(); });
}

QCoro::Task<std::optional<User>> AuthService::fetchUser()
{
    // Read before the first suspension. If it is 0 here and a logout raises m_epoch to 1 during
    // the request, the comparison below fails: the waiting caller still gets the user, but it is
    // not cached.
    const quint64 epoch = m_epoch;
    try {
        std::optional<User> user;
        if (isMetron()) {
            SSPanelMetronUserApi api(m_services);
            const SSPanelMetronResult<SSPanelMetronUserInfo> r = co_await api.getUserInfo();
            if (r.success && r.data)
                user = r.data->toUserInfo();
        } else {
            const ApiResult<User> r = co_await m_userApi.getUserInfo();
            if (r.success && r.data)
                user = r.data;
        }
        // An unsuccessful reply leaves an earlier cached user in place.
        if (user && epoch == m_epoch)
            m_cachedUser = user;
        co_return user;
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[AuthService] 获取用户信息失败: ") + errorText(e));
    }
    co_return std::nullopt;
}

QCoro::Task<> AuthService::logout()
{
    // The awaited steps each have their own try block, so that a failed disconnect or delete does
    // not keep the later ones from running.
    try {
        co_await m_proxy.dispose();
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[AuthService] ProxyService cleanup failed: ") + errorText(e));
    }
    try {
        co_await m_services.tokens.clearCredentials();
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[AuthService] clearToken failed: ") + errorText(e));
    }
    // Raised after the credentials are cleared, so a fetch begun during the clearing still holds
    // the old count. There is no suspension between here and the new m_pending, so other
    // coroutines on this thread see one change.
    ++m_epoch;
    m_cachedUser.reset();
    // Callers already waiting keep the old object alive through their own pointer, while a getUser
    // after the sign-out starts afresh instead of joining the old account's fetch.
    m_pending = std::make_shared<SingleFlight<std::optional<User>>>();
    try {
        co_await m_storage.remove(kCachedUserKey);
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[AuthService] delete user cache failed: ") + errorText(e));
    }
    // Not awaited: logout can return before the subscription cache is cleared.
    runDetached(m_subscription.clearCache(), QStringLiteral("[AuthService] clear subscription cache failed: "));
}

}  // namespace tamsel
