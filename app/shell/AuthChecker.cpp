/*
 * Picks the start screen by running a login test beside a minimum progress time, and starts an
 * update check and a clock check alongside. start launches the work through the context's zone;
 * checkLogin feeds resolve, which publishes the status that screenRoute turns into a route. The
 * coroutines are static and share m_self, a pointer cell that the destructor clears, so they look
 * there after a wait before touching the object.
 */
#include "shell/AuthChecker.h"

#include "shell/Navigator.h"
#include "util/Async.h"
#include "util/Log.h"
#include "util/Text.h"

#include <exception>

namespace tamsel {
namespace {

// Takes the function by value so that it lives in this coroutine's frame: a coroutine lambda reads
// its captures from the function object, which must outlast the task.
QCoro::Task<bool> callLoginTest(ShellContext::LoginTest test)
{
    co_return co_await test();
}

}  // namespace

AuthChecker::AuthChecker(QObject *parent) : QObject(parent), m_self(std::make_shared<AuthChecker *>(this)) {}

// The cell is cleared before the gate goes, so a resolve woken by the gate's end finds no object
// and stops.
AuthChecker::~AuthChecker()
{
    *m_self = nullptr;
    // A wait still running ends now rather than never.
    m_minimum.reset();
}

QString AuthChecker::screenRoute() const
{
    return routeFor(m_status);
}

QString AuthChecker::routeFor(Status status)
{
    switch (status) {
    case SignedIn:
        return QStringLiteral("/main");
    case SignedOut:
        return QStringLiteral("/login");
    case Checking:
        break;
    }
    return {};
}

void AuthChecker::componentComplete()
{
    ShellContext *context = ShellContext::of(qmlEngine(this));
    if (!context) {
        qWarning("AuthChecker: the engine has no shell context");
        return;
    }
    start(*context);
}

void AuthChecker::start(ShellContext &context)
{
    if (m_started)
        return;
    m_started = true;
    // The gate must exist before resolve is called, which receives it as a bare pointer; m_minimum
    // keeps ownership.
    m_minimum = std::make_unique<OneShotGate>(context.clock);
    const QPointer<ShellContext> ctx(&context);
    context.zone.run(resolve(m_self, ctx, m_minimum.get()));
    context.zone.run(checkForUpdate(m_self, ctx));
    scheduleTimeCheck(context);
}

QCoro::Task<bool> AuthChecker::checkLogin(Self self, QPointer<ShellContext> context, OneShotGate *minimum)
{
    appLog(QStringLiteral("[AuthChecker] 开始检查认证状态..."));
    // The test and the minimum time run together; the result waits for both.
    auto test = callLoginTest(context->isLoggedIn);
    auto elapsed = minimum->wait(kMinimumProgress);
    std::exception_ptr error;
    bool loggedIn = false;
    try {
        loggedIn = co_await std::move(test);
        if (AuthChecker *checker = *self)
            checker->prepareScreen(loggedIn ? SignedIn : SignedOut);
    } catch (...) {
        // Held back so that a failing test also waits out the minimum time; C++ allows no co_await
        // inside a handler.
        error = std::current_exception();
    }
    // This wait began together with the test: a test of 100 ms is answered after 300 ms, one of
    // 900 ms after 900 ms.
    co_await std::move(elapsed);
    if (error)
        std::rethrow_exception(error);
    appLog(QStringLiteral("[AuthChecker] 认证状态: isLoggedIn=")
           + (loggedIn ? QStringLiteral("true") : QStringLiteral("false")));
    co_return loggedIn;
}

QCoro::Task<> AuthChecker::resolve(Self self, QPointer<ShellContext> context, OneShotGate *minimum)
{
    bool loggedIn = false;
    try {
        auto check = checkLogin(self, context, minimum);
        loggedIn = co_await std::move(check);
    } catch (...) {
        // A failing test leads to the login screen.
        loggedIn = false;
    }
    AuthChecker *checker = *self;
    if (!checker)
        co_return;
    appLog(loggedIn ? QStringLiteral("[AuthChecker] ✓ 用户已登录") : QStringLiteral("[AuthChecker] ✗ 用户未登录"));
    checker->m_status = loggedIn ? SignedIn : SignedOut;
    // The status is already set, because slots read screenRoute. A slot may also destroy this
    // object, so self is checked again before m_screen is released.
    emit checker->statusChanged();
    if (*self)
        checker->m_screen.reset();
}

void AuthChecker::prepareScreen(Status status)
{
    // The screen's QML compiles on the loader's thread while the minimum time
    // runs, so that only its creation follows the progress view.
    if (QQmlEngine *engine = qmlEngine(this))
        m_screen =
            std::make_unique<QQmlComponent>(engine, Navigator::pageUrl(routeFor(status)), QQmlComponent::Asynchronous);
}

QCoro::Task<> AuthChecker::checkForUpdate(Self self, QPointer<ShellContext> context)
{
    context->update.beginUpdateCheck();
    try {
        const std::optional<UpdateOffer> offer = co_await context->update.checkForUpdate();
        if (!context)
            co_return;
        AuthChecker *checker = *self;
        // With no offer, a checker that is gone or a dialog already offered, control falls through
        // to completeUpdateCheck at the end.
        if (offer && checker && !checker->m_updateDialogShown) {
            checker->m_updateDialogShown = true;
            // The gate stays open until the dialog has closed.
            context->frames.afterNextFrame([self, context, shown = *offer] {
                if (context)
                    context->zone.run(showUpdate(self, context, shown));
            });
            co_return;
        }
    } catch (...) {
        appLog(QStringLiteral("[AuthChecker] 版本检查异常: ") + errorText(std::current_exception()));
    }
    if (context)
        context->update.completeUpdateCheck();
}

QCoro::Task<> AuthChecker::showUpdate(Self self, QPointer<ShellContext> context, UpdateOffer offer)
{
    // A failure to show leaves the gate open; its waiters give up on their own.
    if (*self && context)
        co_await context->desktop.showUpdateDialog(offer);
    // Reached even when the dialog was skipped because the checker is gone, so that the check
    // begun in checkForUpdate is still completed.
    if (context)
        context->update.completeUpdateCheck();
}

void AuthChecker::scheduleTimeCheck(ShellContext &context)
{
    const QPointer<ShellContext> ctx(&context);
    // Captures the cell and a guarded context pointer, since either object may be gone by the time
    // the frame is shown.
    context.frames.afterNextFrame([self = m_self, ctx] {
        if (*self && ctx)
            ctx->zone.run(ctx->clockCheck.checkAndWarn());
    });
}

}  // namespace tamsel
