/*
 * Connects the application shell to this machine: it hands out the platform services, switches the
 * system proxy off and, for tests, takes option overrides and an event file from environment
 * variables. Both ways of switching the proxy off end in the same write and differ only in the
 * event they record. Each write builds its own registry object from the directory stored at
 * construction, so the UI thread and the signal thread share no such object.
 */
#include "RunnerHost.h"

#include "connection/NativeTcpPing.h"
#include "connection/SystemProxyService.h"
#include "platform/AppFolders.h"
#include "platform/StandinRegistry.h"
#include "platform/SystemCommands.h"
#include "util/Json.h"
#include "util/Log.h"

#include <QFile>

#include <exception>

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
    // Appending keeps the lines of earlier events; if the file cannot be opened, the event is
    // dropped.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(event.toUtf8() + '\n');
}

namespace {

// A missing key or a value that is not an array gives an empty list, and items that are not
// strings are skipped: ["a", 1, "b"] yields "a" and "b".
QStringList texts(const tamsel::Json &object, const char *key)
{
    QStringList list;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array())
        return list;
    for (const tamsel::Json &item : *found) {
        if (item.is_string())
            list << QString::fromStdString(item.get<std::string>());
    }
    return list;
}

}  // namespace

tamsel::AppShellOptions testShellOptions()
{
    tamsel::AppShellOptions options;
    const QByteArray text = qgetenv("TAMSEL_TEST_SHELL_OPTIONS");
    if (text.isEmpty())
        return options;
    tamsel::Json object;
    try {
        object = tamsel::parseJson(text.toStdString());
    } catch (const std::exception &e) {
        tamsel::appLog(QStringLiteral("[Runner] TAMSEL_TEST_SHELL_OPTIONS 无法读取: ") + QString::fromUtf8(e.what()));
        return options;
    }
    if (!object.is_object())
        return options;
    // This key decides for all three: without it, "dohResolvers" and "configAsset" have no effect.
    // With it, a missing "dohResolvers" empties that list, while a missing "configAsset" keeps the
    // built-in path.
    if (object.contains("configLocations")) {
        tamsel::RemoteConfigSettings config = tamsel::RemoteConfigSettings::builtIn();
        config.locations = texts(object, "configLocations");
        config.dohResolvers = texts(object, "dohResolvers");
        if (const auto asset = object.find("configAsset"); asset != object.end() && asset->is_string())
            config.assetPath = QString::fromStdString(asset->get<std::string>());
        options.configSettings = config;
    }
    if (object.contains("clockProbeSites"))
        options.clockProbeSites = texts(object, "clockProbeSites");
    // Either key replaces both lists, so the one left out becomes empty.
    if (object.contains("regionChinaUrls") || object.contains("regionOverseasUrls"))
        options.regionSettings =
            tamsel::RegionDetectorSettings{texts(object, "regionChinaUrls"), texts(object, "regionOverseasUrls")};
    if (object.contains("geodataMirrors")) {
        tamsel::GeodataSettings geodata = tamsel::GeodataSettings::builtIn();
        geodata.mirrorPrefixes = texts(object, "geodataMirrors");
        options.geodataSettings = geodata;
    }
    return options;
}

tamsel::PlatformServices RunnerHost::platformServices()
{
    // The services point at members of this host, so it must outlive whoever uses them; main
    // declares it before the shell for that reason or to the same effect.
    tamsel::PlatformServices services;
    services.windowManager = &m_windowManager;
    services.windowExt = &m_windowExt;
    services.urlLauncher = &m_urlLauncher;
    services.clipboard = &m_clipboard;
    // The native ping is the one channel this host answers.
    services.handlers.emplace_back(tamsel::NativeTcpPing::kChannelName, &m_ping);
    return services;
}

RunnerHost::RunnerHost()
    : m_registryDir(tamsel::StandinSystemCommands::stateDirFor(tamsel::StandardAppFolders().appSupportDir()))
{}

void RunnerHost::switchSystemProxyOff()
{
    writeProxyOff(QStringLiteral("proxy-off"));
}

void RunnerHost::switchSystemProxyOffAtSignal()
{
    writeProxyOff(QStringLiteral("signal-proxy-off"));
}

void RunnerHost::writeProxyOff(const QString &event)
{
    // Only ProxyEnable goes to 0, synchronously: the process may be about to end.
    const tamsel::StandinRegistry registry(m_registryDir);
    const std::optional<QString> failure =
        registry.setDword(tamsel::SystemProxyService::kKey, QStringLiteral("ProxyEnable"), 0, kRegistryWait);
    if (failure)
        tamsel::appLog(QStringLiteral("[Runner] 系统代理关闭失败: ") + *failure);
    else
        tamsel::appLog(QStringLiteral("[Runner] 系统代理已关闭"));
    // Recorded after a failed write too: the line marks the attempt, and the log tells the
    // outcome.
    recordTestEvent(event);
}

}  // namespace tesmer
