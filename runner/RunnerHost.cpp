#include "RunnerHost.h"

#include "connection/NativeTcpPing.h"
#include "connection/SystemProxyService.h"
#include "platform/AppFolders.h"
#include "platform/StandinRegistry.h"
#include "platform/SystemCommands.h"
#include "util/Log.h"

#include <QFile>

namespace tesmer {

namespace {

// The registry write must not hold the exit path up for long.
constexpr std::chrono::milliseconds kRegistryWait{2000};

}  // namespace

void recordTestEvent(const QString &event)
{
    const QString path = qEnvironmentVariable("TAMSEL_TEST_EVENT_FILE");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(event.toUtf8() + '\n');
}

void RunnerHost::switchSystemProxyOff()
{
    // Only ProxyEnable goes to 0, synchronously: the process may be about to end.
    const tamsel::StandinRegistry registry(
        tamsel::StandinSystemCommands::stateDirFor(tamsel::StandardAppFolders().appSupportDir()));
    const std::optional<QString> failure =
        registry.setDword(tamsel::SystemProxyService::kKey, QStringLiteral("ProxyEnable"), 0, kRegistryWait);
    if (failure)
        tamsel::appLog(QStringLiteral("[Runner] 系统代理关闭失败: ") + *failure);
    else
        tamsel::appLog(QStringLiteral("[Runner] 系统代理已关闭"));
    recordTestEvent(QStringLiteral("proxy-off"));
}

tamsel::MethodCallHandler *RunnerHost::methodCallHandler(const QString &channel)
{
    return channel == tamsel::NativeTcpPing::kChannelName ? &m_ping : nullptr;
}

}  // namespace tesmer
