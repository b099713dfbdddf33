/*
 * Asks the account whether the user may connect, once on demand or repeatedly on a timer. The
 * timer starts detached checks; each goes through checkCanConnect and, on a refusal, awaits the
 * handler. Checks may still be suspended when the object is destroyed, so they hold a lifetime
 * watch and test it before touching members again.
 */
#include "connection/ProxySubscriptionChecker.h"

#include "connection/ConnectAccount.h"
#include "util/Async.h"
#include "util/Log.h"
#include "util/Text.h"

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[ProxySubscriptionChecker] ");

}  // namespace

ProxySubscriptionChecker::ProxySubscriptionChecker(Clock &clock, ConnectAccount &account, RefusalHandler onNotAllowed)
    : m_clock(clock), m_account(account), m_onNotAllowed(std::move(onNotAllowed))
{}

ProxySubscriptionChecker::~ProxySubscriptionChecker()
{
    // Ends the lifetime before the members are destroyed, so a check that resumes later sees that
    // the object is gone.
    m_life.end();
}

QCoro::Task<ConnectPermission> ProxySubscriptionChecker::checkCanConnect()
{
    const Lifetime::Watch watch = m_life.watch();
    // Taken as local references before the first wait: after getUser the code uses the clock
    // without testing the watch, which works without the checker as long as account and clock
    // outlive it.
    ConnectAccount &account = m_account;
    Clock &clock = m_clock;
    try {
        if (!co_await account.isLoggedIn()) {
            appLog(kTag + QStringLiteral("用户未登录，跳过订阅检查"));
            co_return ConnectPermission::allow();
        }
        if (!watch.alive())
            co_return ConnectPermission::allow();
        const std::optional<User> user = co_await account.getUser(true);
        if (!user) {
            appLog(kTag + QStringLiteral("无法获取用户信息，允许连接"));
            co_return ConnectPermission::allow();
        }
        // Milliseconds become whole seconds, rounded down: 1,999 ms gives 1.
        const qint64 nowSeconds = clock.nowMs() / 1000;
        if (user->isSubscriptionUsable(nowSeconds))
            co_return ConnectPermission::allow();
        const std::optional<QString> problem = user->subscriptionProblem(nowSeconds);
        // A problem that is absent or empty would leave the user without an explanation, so the
        // default reason takes its place.
        co_return ConnectPermission::refuse(problem && !problem->isEmpty() ? *problem : kDefaultReason);
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("检查用户订阅失败: ") + errorText(e));
    }
    co_return ConnectPermission::allow();
}

void ProxySubscriptionChecker::runCheckDetached()
{
    runDetached(runCheck(), kTag + QStringLiteral("检查用户订阅失败: "));
}

void ProxySubscriptionChecker::start()
{
    // Calling start again replaces the old timer, so two schedules never run side by side.
    if (m_timer)
        m_timer->stop();
    m_timer.reset();
    // The timer first fires after a full interval; without this call a refusal would go unnoticed
    // for 15 minutes.
    runCheckDetached();
    m_timer = m_clock.createTimer();
    m_timer->start(kInterval, true, [this] { runCheckDetached(); });
    appLog(kTag + QStringLiteral("订阅状态定时检查已启动（间隔: 15分钟）"));
}

void ProxySubscriptionChecker::stop()
{
    if (m_timer)
        m_timer->stop();
    m_timer.reset();
    appLog(kTag + QStringLiteral("订阅状态定时检查已停止"));
}

QCoro::Task<ConnectPermission> ProxySubscriptionChecker::runCheck()
{
    const Lifetime::Watch watch = m_life.watch();
    appLog(kTag + QStringLiteral("执行订阅状态检查..."));
    const ConnectPermission permission = co_await checkCanConnect();
    // The answer is still returned, but the handler is a member and must not be read once the
    // checker is gone.
    if (!watch.alive())
        co_return permission;
    if (permission.allowed) {
        appLog(kTag + QStringLiteral("订阅检查通过"));
        co_return permission;
    }
    appLog(kTag + QStringLiteral("订阅检查不通过: ") + permission.reason.value_or(QString()));
    // The copy lives in the coroutine frame, so the callable stays valid even if the checker is
    // destroyed while it runs. It runs on every refused check, not only on the first.
    const RefusalHandler handler = m_onNotAllowed;
    if (handler) {
        try {
            co_await handler();
        } catch (const std::exception &e) {
            appLog(kTag + QStringLiteral("onNotAllowed failed: ") + errorText(e));
        }
    }
    co_return permission;
}

}  // namespace tamsel
