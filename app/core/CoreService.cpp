/*
 * Connects the native channel to a single state callback. The constructor registers
 * handleNativeCall with the channel, and each state report then runs through it to the callback,
 * if one is set. Calls to other methods are logged and dropped.
 */
#include "core/CoreService.h"

#include "core/CoreChannel.h"
#include "core/CoreError.h"
#include "util/Log.h"

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[CoreService] ");

}  // namespace

CoreService::CoreService(CoreChannel &channel) : m_channel(channel)
{
    m_channel.setCallHandler(
        [this](const QString &method, const Json &arguments) { handleNativeCall(method, arguments); });
}

CoreService::~CoreService()
{
    // The installed lambda captures this, so it has to be replaced before the object is gone.
    m_channel.setCallHandler({});
}

void CoreService::handleNativeCall(const QString &method, const Json &arguments)
{
    if (method != QLatin1String("onVpnStateChanged")) {
        appLog(kTag + QStringLiteral("未处理的 native 方法调用: ") + method);
        return;
    }
    if (!arguments.is_boolean())
        throw CoreError(QStringLiteral("onVpnStateChanged 需要布尔参数，收到 ") + jsonTypeName(arguments));
    const bool running = arguments.get<bool>();
    appLog(kTag + QStringLiteral("收到 native VPN 状态变化: ")
           + (running ? QStringLiteral("运行中") : QStringLiteral("已停止")));
    if (m_callback)
        m_callback(running);
}

}  // namespace tamsel
