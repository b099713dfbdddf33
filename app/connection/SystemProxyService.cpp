/*
 * Switches the Windows per-user proxy on and off by running the reg tool step by step and judging
 * each step by its exit code. The queued calls put a whole command sequence on one serial queue,
 * so their registry writes do not interleave, and they turn a standard exception into a logged
 * false. Both sequences go through one helper that throws when the tool does not start, which
 * keeps that case apart from a tool that ran and reported an error. The port is read when the
 * sequence runs, not when the call is made.
 */
#include "connection/SystemProxyService.h"

#include "core/ProxyPortService.h"
#include "platform/SystemCommands.h"
#include "util/Log.h"

#include <stdexcept>

namespace tamsel {

namespace {

void log(const QString &text)
{
    appLog(QStringLiteral("[SystemProxyService] ") + text);
}

QString errorOutput(const CommandResult &result)
{
    // What the tool printed and the error text of the run are joined, with a space between them
    // only when something was printed.
    QString text = QString::fromUtf8(result.output).trimmed();
    if (!result.error.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + result.error;
    return text;
}

}  // namespace

SystemProxyService::SystemProxyService(SystemCommands &commands, const ProxyPortService &ports)
    : m_commands(commands), m_ports(ports)
{}

QCoro::Task<CommandResult> SystemProxyService::reg(QStringList arguments)
{
    CommandResult result = co_await m_commands.run(QStringLiteral("reg"), std::move(arguments));
    // A tool that ran and failed is returned as a normal result, so the caller decides whether its
    // exit code matters.
    if (!result.started)
        throw std::runtime_error((QStringLiteral("reg 无法运行: ") + result.error).toStdString());
    co_return result;
}

QCoro::Task<bool> SystemProxyService::enable()
{
    co_return co_await m_queue.run<bool>([this]() -> QCoro::Task<bool> {
        try {
            co_return co_await applyEnable();
        } catch (const std::exception &e) {
            log(QStringLiteral("启用系统代理失败: ") + QString::fromUtf8(e.what()));
            co_return false;
        }
    });
}

QCoro::Task<bool> SystemProxyService::disable()
{
    co_return co_await m_queue.run<bool>([this]() -> QCoro::Task<bool> {
        try {
            co_return co_await applyDisable();
        } catch (const std::exception &e) {
            log(QStringLiteral("禁用系统代理失败: ") + QString::fromUtf8(e.what()));
            co_return false;
        }
    });
}

// The argument lists are built before they are awaited: g++ 12 mishandles a
// braced list inside a co_await expression.
static QStringList addValue(const QString &name, const QString &type, const QString &data)
{
    // /f overwrites an existing value without asking; otherwise reg would wait for an answer.
    return {QStringLiteral("add"), SystemProxyService::kKey,
            QStringLiteral("/v"),  name,
            QStringLiteral("/t"),  type,
            QStringLiteral("/d"),  data,
            QStringLiteral("/f")};
}

QCoro::Task<bool> SystemProxyService::applyEnable()
{
    const QString server = QStringLiteral("127.0.0.1:%1").arg(m_ports.currentPort());
    QStringList arguments = addValue(QStringLiteral("ProxyEnable"), QStringLiteral("REG_DWORD"), QStringLiteral("1"));
    const CommandResult enabled = co_await reg(std::move(arguments));
    if (enabled.exitCode != 0) {
        log(QStringLiteral("Windows 代理启用失败: exitCode=%1, stderr=").arg(enabled.exitCode) + errorOutput(enabled));
        co_return false;
    }
    arguments = addValue(QStringLiteral("ProxyServer"), QStringLiteral("REG_SZ"), server);
    const CommandResult address = co_await reg(std::move(arguments));
    if (address.exitCode != 0) {
        log(QStringLiteral("Windows 代理地址设置失败: exitCode=%1, stderr=").arg(address.exitCode)
            + errorOutput(address));
        co_return false;
    }
    arguments = addValue(QStringLiteral("ProxyOverride"), QStringLiteral("REG_SZ"), kBypassList);
    const CommandResult bypass = co_await reg(std::move(arguments));
    // The proxy works without the bypass list, so a failure here is logged and the result stays
    // true.
    if (bypass.exitCode != 0)
        log(QStringLiteral("Windows ProxyOverride 设置失败: exitCode=%1").arg(bypass.exitCode));
    log(QStringLiteral("Windows 代理已启用"));
    co_return true;
}

QCoro::Task<bool> SystemProxyService::applyDisable()
{
    QStringList arguments = addValue(QStringLiteral("ProxyEnable"), QStringLiteral("REG_DWORD"), QStringLiteral("0"));
    const CommandResult disabled = co_await reg(std::move(arguments));
    // The result rests on ProxyEnable alone. The deletion below runs either way, and reg also
    // exits non-zero when there is no ProxyServer value to delete.
    const bool ok = disabled.exitCode == 0;
    if (!ok)
        log(QStringLiteral("Windows 代理禁用失败: exitCode=%1, stderr=").arg(disabled.exitCode)
            + errorOutput(disabled));
    arguments = QStringList{QStringLiteral("delete"), kKey, QStringLiteral("/v"), QStringLiteral("ProxyServer"),
                            QStringLiteral("/f")};
    const CommandResult cleared = co_await reg(std::move(arguments));
    if (cleared.exitCode != 0)
        log(QStringLiteral("Windows ProxyServer 清除: exitCode=%1").arg(cleared.exitCode));
    log(QStringLiteral("Windows 代理已禁用"));
    co_return ok;
}

}  // namespace tamsel
