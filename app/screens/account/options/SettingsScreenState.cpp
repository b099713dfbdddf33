/*
 * Reads its values from the services on demand and announces every change through one shared
 * signal, after which QML reads them again. A port edit runs from editProxyPort through
 * setPortText and confirmPort to changeProxyPort, with m_portText holding the draft and
 * m_portDialog the open dialog. The switches call coroutines that show the new value first and
 * store it afterwards. Code that resumes after a suspension checks a watch on m_life before it
 * touches this object.
 */
#include "screens/account/options/SettingsScreenState.h"

#include "connection/ConnectionFlags.h"
#include "connection/ProxyService.h"
#include "connection/ProxyStatePersistence.h"
#include "core/CustomRulesService.h"
#include "core/ProxyPortService.h"
#include "l10n/S.h"
#include "platform/Clipboard.h"
#include "shell/Navigator.h"
#include "shell/UiHost.h"
#include "storage/SecureStorage.h"
#include "util/Async.h"
#include "util/BusyGuard.h"
#include "util/Log.h"

namespace tamsel {
namespace {

QString boolText(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

SettingsScreenState::SettingsScreenState(QObject *parent) : QObject(parent) {}

// The lifetime must end before the dialog is closed: closing can resume the coroutine that waits
// for the answer, and it must then find the watch dead.
SettingsScreenState::~SettingsScreenState()
{
    m_life.end();
    QObject::disconnect(m_proxyWatch);
    // A dialog left open would refer to a page that is gone.
    if (m_portDialog)
        m_portDialog->close();
}

void SettingsScreenState::componentComplete()
{
    if (OptionsScreenContext *context = OptionsScreenContext::of(qmlEngine(this)))
        start(*context);
}

void SettingsScreenState::start(OptionsScreenContext &context)
{
    if (m_services)
        return;
    m_services = &context.services;
    // Only the IPv6 switch follows the connection service.
    m_proxyWatch = QObject::connect(&m_services->proxy, &ProxyService::changed, this, [this] {
        // Dropping the override makes ipv6() read the service's own value again.
        m_ipv6Shown.reset();
        emit changed();
    });
    emit changed();
}

QString SettingsScreenState::addressOf(int port)
{
    return QStringLiteral("127.0.0.1:") + QString::number(port);
}

// Without merged rules the result is "not configured", even if remote URLs exist. With 12 rules
// and 2 URLs the second text follows the first directly; with 12 and 0 only the first appears.
QString SettingsScreenState::summaryOf(const S &s, qint64 mergedRules, qint64 remoteUrls)
{
    if (mergedRules == 0)
        return s.notConfigured();
    QString text = s.rulesConfiguredCount(mergedRules);
    if (remoteUrls > 0)
        text += s.remoteSourceCount(remoteUrls);
    return text;
}

int SettingsScreenState::port() const
{
    return m_services ? m_services->ports.currentPort() : 0;
}

QString SettingsScreenState::rulesSummary() const
{
    if (!m_services)
        return {};
    return summaryOf(m_services->texts(), m_services->rules.mergedRules().size(),
                     m_services->rules.remoteUrls().size());
}

bool SettingsScreenState::fetchViaProxy() const
{
    return m_services && m_services->flags.fetchSubscriptionViaProxy;
}

bool SettingsScreenState::rememberLastNode() const
{
    return m_services && m_services->flags.rememberLastNode;
}

// A pending tap takes precedence: after switching on, this returns true while the service may
// still report false.
bool SettingsScreenState::ipv6() const
{
    if (!m_services)
        return false;
    return m_ipv6Shown.value_or(m_services->proxy.ipv6Enabled());
}

// Ignored while no edit is open, because m_portText is then empty. An unchanged text emits
// nothing, which keeps a two-way binding from looping.
void SettingsScreenState::setPortText(const QString &text)
{
    if (!m_portText || *m_portText == text)
        return;
    m_portText = text;
    emit changed();
}

// A second tap while the dialog is open is ignored. The draft is set before the dialog opens,
// since the dialog receives this object as its holder and can read portText at once.
void SettingsScreenState::editProxyPort()
{
    if (!m_services || m_portDialog)
        return;
    m_portText = QString::number(port());
    m_portDialog = m_services->ui.openDialog({QStringLiteral("SettingsPortDialog.qml"),
                                              kPortDialog,
                                              {{QStringLiteral("holder"), QVariant::fromValue<QObject *>(this)}}});
    emit changed();
    const std::shared_ptr<UiDialog> dialog = m_portDialog;
    const Lifetime::Watch watch = m_life.watch();
    // The lambda captures nothing and takes its state as parameters, which are copied into the
    // coroutine frame. Captures would die with the temporary lambda at the end of this statement.
    runDetached(
        [](std::shared_ptr<UiDialog> dialog, Lifetime::Watch watch, SettingsScreenState *self) -> QCoro::Task<> {
            co_await dialog->answer();
            // If m_portDialog no longer holds the dialog awaited here, the draft may belong to a
            // newer one and must not be reset.
            if (!watch.alive() || self->m_portDialog != dialog)
                co_return;
            self->m_portDialog.reset();
            self->m_portText.reset();
            emit self->changed();
        }(dialog, watch, this),
        QStringLiteral("[Settings] 端口对话框失败: "));
}

void SettingsScreenState::confirmPort()
{
    // One port change at a time, however the confirm came (button or Return).
    if (!m_portText || busy())
        return;
    runDetached(changeProxyPort(*m_portText), QStringLiteral("[Settings] 修改端口失败: "));
}

// Validates the port, stores it and reconnects if the proxy was running. The text is a copy,
// because closing the dialog resets m_portText while this coroutine may still run.
QCoro::Task<> SettingsScreenState::changeProxyPort(QString text)
{
    OptionsScreenContext::Services *s = m_services;
    if (!s)
        co_return;
    bool parsed = false;
    const int port = text.toInt(&parsed);
    // Empty text or "80a" fails to parse and is refused like a port out of range; the dialog stays
    // open for another try.
    if (!parsed || port < ProxyPortService::kMinPort || port > ProxyPortService::kMaxPort) {
        s->ui.showError(s->texts().invalidPort());
        co_return;
    }
    const Lifetime::Watch watch = m_life.watch();
    // The port in use stays as it is: our own core may hold it, so it would not test free.
    if (port == s->ports.currentPort()) {
        if (m_portDialog)
            m_portDialog->close();
        s->ui.showSuccess(s->texts().saved());
        co_return;
    }
    // Read before the first suspension, so it tells the state at the moment of confirming.
    const bool wasRunning = s->proxy.isRunning();
    // Lives to the end of the coroutine, so the busy state that confirmPort tests also covers the
    // reconnection.
    BusyGuard busy(m_busy, watch, [this] { emit changed(); });
    emit changed();
    try {
        co_await s->ports.setPort(port);
    } catch (const CoreError &e) {
        // The dialog is not closed on this path, so the entry can be corrected.
        if (watch.alive()) {
            s->ui.showError(e.message());
            emit changed();
        }
        co_return;
    }
    if (!watch.alive())
        co_return;
    if (m_portDialog)
        m_portDialog->close();
    emit changed();
    if (!wasRunning) {
        s->ui.showSuccess(s->texts().saved());
        co_return;
    }
    bool reconnected = false;
    {
        // The inner block ends the toast before the result message is shown.
        LoadingToast toast = s->ui.showLoading(s->texts().reconnectingStatus());
        reconnected = co_await s->proxy.reconnect();
    }
    if (!watch.alive())
        co_return;
    // A failed reconnection does not undo the port, which is already stored.
    if (reconnected)
        s->ui.showSuccess(s->texts().applied());
    else
        s->ui.showError(s->texts().portSavedReconnectFailed());
    emit changed();
}

void SettingsScreenState::copyProxyAddress()
{
    if (!m_services)
        return;
    m_services->clipboard.setText(address());
    m_services->ui.showSuccess(m_services->texts().copied());
}

void SettingsScreenState::openCustomRules()
{
    runDetached(showCustomRules(), QStringLiteral("[Settings] 打开自定义规则失败: "));
}

// Nothing here listens to the rules service, so the signal after the editor closes is what
// refreshes the summary.
QCoro::Task<> SettingsScreenState::showCustomRules()
{
    if (!m_services)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    QCoro::Task<QVariant> editor = m_services->navigator.push(kRulesRoute);
    co_await std::move(editor);
    if (watch.alive())
        emit changed();
}

// QML cannot await a coroutine, so this and the next two methods start theirs detached.
void SettingsScreenState::toggleFetchViaProxy(bool on)
{
    runDetached(setFetchViaProxy(on), QStringLiteral("[Settings] 切换订阅代理失败: "));
}

void SettingsScreenState::toggleRememberLastNode(bool on)
{
    runDetached(setRememberLastNode(on), QStringLiteral("[Settings] 切换记住节点失败: "));
}

void SettingsScreenState::toggleIpv6(bool on)
{
    runDetached(setIpv6(on), QStringLiteral("[IPv6] 切换失败: "));
}

QCoro::Task<> SettingsScreenState::setFetchViaProxy(bool on)
{
    OptionsScreenContext::Services *s = m_services;
    if (!s)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    // The task is kept in a variable so that the signal can go out between its start and the wait
    // for its end.
    QCoro::Task<> stored = setFetchSubscriptionViaProxy(s->storage, s->flags, on);
    // The flag is set before the write: the switch shows it now.
    emit changed();
    co_await std::move(stored);
    if (watch.alive())
        emit changed();
}

QCoro::Task<> SettingsScreenState::setRememberLastNode(bool on)
{
    OptionsScreenContext::Services *s = m_services;
    if (!s)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    // Set in memory before the write, so the getter returns the new value while the storage is
    // still working.
    s->flags.rememberLastNode = on;
    emit changed();
    co_await s->storage.write(ProxyStatePersistence::kRememberLastNodeKey, boolText(on));
    if (watch.alive())
        emit changed();
}

// Shows the wanted value through m_ipv6Shown while the service works, then hands the switch back
// to the service, whether the call succeeded or threw.
QCoro::Task<> SettingsScreenState::setIpv6(bool on)
{
    OptionsScreenContext::Services *s = m_services;
    if (!s)
        co_return;
    const Lifetime::Watch watch = m_life.watch();
    m_ipv6Shown = on;
    emit changed();
    try {
        co_await s->proxy.setIpv6Enabled(on);
    } catch (const std::exception &e) {
        // The service has put the old value back; the switch follows it.
        appLog(QStringLiteral("[IPv6] 切换失败: ") + QString::fromUtf8(e.what()));
    }
    if (!watch.alive())
        co_return;
    // A signal from the service may have cleared this already; a second reset changes nothing.
    m_ipv6Shown.reset();
    emit changed();
}

// A null portText means that no edit is open, while an empty string is an open dialog with an
// empty entry; the QML property shows both as empty.
Json SettingsScreenState::toJson() const
{
    Json j = Json::object();
    j["port"] = port();
    j["address"] = address().toStdString();
    j["rulesSummary"] = rulesSummary().toStdString();
    j["fetchViaProxy"] = fetchViaProxy();
    j["rememberLastNode"] = rememberLastNode();
    j["ipv6"] = ipv6();
    j["portText"] = m_portText ? Json(m_portText->toStdString()) : Json(nullptr);
    j["busy"] = busy();
    return j;
}

}  // namespace tamsel
