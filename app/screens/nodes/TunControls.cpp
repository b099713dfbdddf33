/*
 * Runs the TUN switch and the interface name setting as detached coroutines over ProxyService. A
 * tap goes through toggled(), which holds m_busy and catches failures, to onToggle(), which may
 * wait in offerPppoeInterface() until the view calls answerPppoe(). The switch value and the name
 * stay in the service, whose changed signal is passed on. The page can go away during a co_await,
 * so a task asks its Lifetime watch before it touches members again.
 */
#include "screens/nodes/TunControls.h"

#include "connection/ProxyService.h"
#include "util/Async.h"
#include "util/Log.h"
#include "util/Text.h"

namespace tamsel {

TunControls::TunControls(Dependencies deps, QObject *parent) : QObject(parent), m_deps(std::move(deps))
{
    m_proxyWatch = QObject::connect(&m_deps.proxy, &ProxyService::changed, this, &TunControls::changed);
}

TunControls::~TunControls()
{
    // Must come before answer() below: that call resumes the offer's task inside this destructor,
    // and the task has to find its watch dead.
    m_life.end();
    QObject::disconnect(m_proxyWatch);
    // An offer still open ends as declined: its task sees the page gone and stops.
    answer(false);
}

bool TunControls::tunEnabled() const
{
    return m_deps.proxy.isTunEnabled();
}

QString TunControls::tunInterfaceName() const
{
    return m_deps.proxy.tunInterfaceName();
}

namespace {

void report(const std::function<void(const QString &)> &reportError, const QString &prefix, const QString &error)
{
    appLog(prefix + error);
    if (reportError)
        reportError(error);
}

}  // namespace

void TunControls::toggle()
{
    runDetached(toggled(), QStringLiteral("[TUN] 切换失败: "));
}

QCoro::Task<> TunControls::toggled()
{
    if (m_busy)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    // A copy: the page may be gone when the toggle ends.
    const std::function<void(const QString &)> reportError = m_deps.reportError;
    m_busy = true;
    emit busyChanged();
    QString failure;
    try {
        co_await onToggle();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // The service has restored its state; the switch shows it again.
    if (!failure.isEmpty())
        report(reportError, QStringLiteral("[TUN] 切换失败: "), failure);
    // The reporting above needs only locals and the copied callback. From here on members are
    // written, so the task must stop if the page is gone.
    if (!watch.alive())
        co_return;
    m_busy = false;
    emit busyChanged();
    emit changed();
}

QCoro::Task<bool> TunControls::onToggle()
{
    const Lifetime::Watch watch = m_life.watch();
    ProxyService &proxy = m_deps.proxy;
    const bool current = proxy.isTunEnabled();
    appLog(QStringLiteral("[TUN] Switch tapped, current: ")
           + (current ? QStringLiteral("true") : QStringLiteral("false")));
    // Only switching on without a name asks. A declined offer, an empty detection or a failed one
    // still leads to setTunMode below.
    if (!current && proxy.tunInterfaceName().isEmpty()) {
        co_await offerPppoeInterface();
        if (!watch.alive())
            co_return current;
    }
    co_await proxy.setTunMode(!current);
    co_return !current;
}

QCoro::Task<> TunControls::offerPppoeInterface()
{
    if (!m_deps.detectPppoe)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    // Detection, offer and saving the name share one handler: a failure is logged and goes no
    // further, so it does not stop the toggle.
    try {
        const QStringList names = co_await m_deps.detectPppoe();
        if (names.isEmpty() || !watch.alive())
            co_return;
        const QString name = names.first();
        m_offered = name;
        emit offerChanged();
        // Created before the signal, so a view that answers from within its handler finds it. The
        // awaiter is then ready at once and never suspends.
        m_answer = std::make_shared<Answer>();
        emit pppoeOffered(name);
        // Named: g++ 12 destroys a temporary in a co_await expression twice.
        AnswerAwaiter awaiter{m_answer};
        const bool accepted = co_await awaiter;
        if (!watch.alive())
            co_return;
        m_offered.clear();
        emit offerChanged();
        if (!accepted)
            co_return;
        co_await m_deps.proxy.setTunInterfaceName(name);
        appLog(QStringLiteral("[TUN] PPPoE 接口已自动设置: ") + name);
    } catch (...) {
        appLog(QStringLiteral("[TUN] PPPoE 检测失败: ") + errorText(std::current_exception()));
    }
}

void TunControls::answerPppoe(bool accepted)
{
    answer(accepted);
}

void TunControls::answer(bool accepted)
{
    if (!m_answer)
        return;
    // Moving empties m_answer, so a second answer to the same offer does nothing. The local
    // pointer keeps the record alive while the resumed task runs.
    const std::shared_ptr<Answer> open = std::move(m_answer);
    open->accepted = accepted;
    if (open->waiter)
        open->waiter.resume();
}

void TunControls::saveInterfaceName(const QString &text)
{
    runDetached(interfaceSaved(text), QStringLiteral("[TUN] 接口名称保存失败: "));
}

QCoro::Task<> TunControls::interfaceSaved(QString text)
{
    // Not awaited by the dialog: whatever fails ends here, after the service's roll-back.
    const std::function<void(const QString &)> reportError = m_deps.reportError;
    try {
        co_await m_deps.proxy.setTunInterfaceName(std::move(text));
    } catch (...) {
        report(reportError, QStringLiteral("[TUN] 接口名称保存失败: "), errorText(std::current_exception()));
    }
}

}  // namespace tamsel
