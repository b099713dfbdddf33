/*
 * Changes the core's TUN switch and the adapter it binds to, keeping the shared state, the stored
 * settings and a connected core in step. Both setters take the same path: save the choice, send a
 * PATCH /configs if the core is connected, and on a failure write back and rethrow once the switch
 * has been closed. They share the tunSwitching flag, and a call that finds it set returns at once.
 * The flag matters because every co_await lets the event loop run other calls in between.
 */
#include "connection/ProxyTunManager.h"

#include "connection/ProxyServiceState.h"
#include "connection/SystemProxyService.h"
#include "core/CoreError.h"
#include "core/CoreHome.h"
#include "core/CoreRequests.h"
#include "storage/SecureStorage.h"
#include "util/Log.h"
#include "util/Text.h"

#include <typeinfo>

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[ProxyTunManager] ");

void log(const QString &text)
{
    appLog(kTag + text);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The flag is cleared before the notification, so a listener that reads the state finds the switch
// finished.
void endSwitching(ProxyServiceState &state)
{
    state.tunSwitching = false;
    state.notify();
}

}  // namespace

ProxyTunManager::ProxyTunManager(Dependencies deps)
    : m_state(deps.state), m_storage(deps.storage), m_systemProxy(deps.systemProxy), m_clock(deps.clock),
      m_ports(deps.ports), m_secret(deps.secret)
{}

Json ProxyTunManager::buildTunSection(bool enabled, const QString &interfaceName)
{
    Json tun = Json::object();
    tun["enable"] = enabled;
    tun["stack"] = "gvisor";
    tun["auto-route"] = true;
    tun["dns-hijack"] = Json::array({"any:53"});
    tun["device"] = appDataDirName().toStdString();
    // A given name and automatic detection exclude each other: "eth0" yields interface-name "eth0"
    // with auto-detect-interface false, while an empty name leaves the key out and sets detection
    // to true.
    if (!interfaceName.isEmpty()) {
        tun["interface-name"] = interfaceName.toStdString();
        tun["auto-detect-interface"] = false;
    } else {
        tun["auto-detect-interface"] = true;
    }
    Json body = Json::object();
    body["tun"] = std::move(tun);
    // Fake-ip DNS goes with an enabled TUN, whose dns-hijack entry brings the lookups to the core.
    // When TUN is switched off the body has no dns key, so the request says nothing about DNS.
    if (enabled) {
        Json dns = Json::object();
        dns["enable"] = true;
        dns["enhanced-mode"] = "fake-ip";
        dns["fake-ip-range"] = "198.18.0.1/16";
        body["dns"] = std::move(dns);
    }
    return body;
}

// Without an interface name the one in the shared state is used. An empty string is a value of its
// own and asks for automatic detection.
QCoro::Task<> ProxyTunManager::injectTunConfig(bool enabled, std::optional<QString> interfaceName)
{
    const Json body = buildTunSection(enabled, interfaceName.value_or(m_state.tunInterfaceName));
    log(QStringLiteral("PATCH /configs: ") + QString::fromStdString(dumpCompact(body)));
    // A client of its own for this one request, closed when it goes.
    CoreRequests requests(m_clock, m_ports, m_secret);
    const HttpResponse response = co_await requests.send("PATCH", QStringLiteral("/configs"), body, kInjectLimit);
    if (response.statusCode != 200 && response.statusCode != 204)
        throw CoreError(QStringLiteral("TUN 配置注入失败: ") + QString::number(response.statusCode) + u' '
                        + decodeControllerBody(response));
    log(QStringLiteral("✅ PATCH /configs 成功"));
}

// Storage reports a failed write as false. Turning that into an exception lets setTunMode handle
// it in the same catch block as a failed PATCH.
QCoro::Task<> ProxyTunManager::persistTunEnabled(bool enabled)
{
    const bool saved = co_await m_storage.write(kTunEnabledKey, boolText(enabled));
    if (!saved)
        throw CoreError(QStringLiteral("TUN 设置保存失败"));
}

QCoro::Task<> ProxyTunManager::setTunMode(bool enabled)
{
    log(QStringLiteral("设置 TUN 模式: ") + boolText(enabled));
    if (m_state.tunSwitching) {
        log(QStringLiteral("TUN 切换中，忽略重复请求"));
        co_return;
    }
    // Raised before the first co_await, so a second call that arrives during the storage write is
    // already turned away.
    m_state.tunSwitching = true;
    m_state.notify();
    m_state.tunEnabled = enabled;
    std::exception_ptr failure;
    try {
        co_await persistTunEnabled(enabled);
        // Only a connected core is switched: a core that was only started for
        // delay tests must not turn the system proxy on behind a stopped view.
        if (m_state.coreReady && m_state.status().state() == ProxyState::running) {
            log(QStringLiteral("通过 API 热注入 TUN 配置..."));
            // The PATCH comes before the system proxy is touched: if it throws, the proxy step is
            // skipped and the proxy stays as it was.
            co_await injectTunConfig(enabled, m_state.tunInterfaceName);
            if (enabled) {
                co_await m_systemProxy.disable();
                log(QStringLiteral("✅ TUN 已开启（热注入），系统代理已关闭"));
            } else {
                co_await m_systemProxy.enable();
                log(QStringLiteral("✅ TUN 已关闭（热注入），系统代理已启用"));
            }
        } else {
            log(QStringLiteral("TUN 设置已保存，连接时生效"));
        }
    } catch (const std::exception &e) {
        log(QStringLiteral("❌ TUN 切换失败: ") + errorText(e));
        log(QStringLiteral("堆栈: ") + QString::fromLatin1(typeid(e).name()));
        // C++ does not allow co_await inside a catch block, so the exception is kept here and the
        // storage write follows after it.
        failure = std::current_exception();
    }
    if (failure) {
        m_state.tunEnabled = !enabled;
        const QString previous = boolText(!enabled);
        co_await m_storage.write(kTunEnabledKey, previous);
    }
    // Must run before the rethrow; a flag left set would make both setters ignore every later
    // call.
    endSwitching(m_state);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> ProxyTunManager::setTunInterfaceName(QString name)
{
    if (m_state.tunSwitching)
        co_return;
    const QString trimmed = name.trimmed();
    log(QStringLiteral("设置 TUN 接口名: ") + (trimmed.isEmpty() ? QStringLiteral("(auto)") : trimmed));
    const QString previous = m_state.tunInterfaceName;
    m_state.tunInterfaceName = trimmed;
    co_await m_storage.write(kInterfaceNameKey, trimmed);
    // A PATCH is needed only while TUN is on in a connected core. Otherwise the name waits in the
    // state, where setTunMode picks it up for its own PATCH.
    if (!(m_state.tunEnabled && m_state.status().state() == ProxyState::running && m_state.coreReady)) {
        m_state.notify();
        co_return;
    }
    m_state.tunSwitching = true;
    m_state.notify();
    std::exception_ptr failure;
    try {
        co_await injectTunConfig(true, trimmed);
        log(QStringLiteral("✅ TUN 接口名已热更新"));
    } catch (const std::exception &e) {
        log(QStringLiteral("❌ TUN 接口名热更新失败: ") + errorText(e));
        failure = std::current_exception();
    }
    // The old name returns to both the state and storage before endSwitching notifies, so
    // listeners see the restored name.
    if (failure) {
        m_state.tunInterfaceName = previous;
        co_await m_storage.write(kInterfaceNameKey, previous);
    }
    endSwitching(m_state);
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace tamsel
