/*
 * Runs one region detection and prints the region with both sides' probe results as a JSON line.
 * detectCommand prepares the data folder, builds the services the detector needs as local objects
 * and drives runDetection to its end. regionProbeOptions and regionSettingsOf stand outside the
 * anonymous namespace, so other commands can offer the same endpoint options.
 */
#include "cli/RegionCommands.h"

#include "cli/CliAsync.h"

#include "cli/CliOptions.h"

#include "config/AppConfigService.h"
#include "connection/RegionDetector.h"
#include "net/ConfiguredNetworkSource.h"
#include "net/DeviceInfoSource.h"
#include "net/HttpClient.h"
#include "net/UserAgentService.h"
#include "platform/PreferenceStore.h"
#include "util/Clock.h"
#include "util/Json.h"
#include "util/Log.h"

#include <QDir>
#include <QEventLoop>

#include <exception>
#include <optional>

namespace tamsel::cli {

namespace {

const QString kChinaOption = QStringLiteral("--china");
const QString kOverseasOption = QStringLiteral("--overseas");

// Null says that this side has no result at all, unlike a result whose success is false.
Json resultJson(const std::optional<RegionProbeResult> &result)
{
    if (!result)
        return Json(nullptr);
    Json json = Json::object();
    json["success"] = result->success;
    json["latencyMs"] = result->latencyMs;
    return json;
}

QCoro::Task<RegionDetection> runDetection(UserAgentService &userAgent, RegionDetector &detector)
{
    // The detector's HTTP client takes its user agent text from this service, so it is initialised
    // before any probe.
    co_await userAgent.init();
    // The cache step of init only: its background detection would make the
    // awaited one below return at once.
    detector.restoreCachedRegion();
    co_return co_await detector.detectDetailed();
}

int detectCommand(const QStringList &args)
{
    const CliOptions options =
        CliOptions::parse(args, regionProbeOptions() << dataOption(),
                          QStringLiteral("tesmer-cli region detect [--china URL...] [--overseas URL...] [--data DIR]"));
    options.expectPositional(0, 0);
    const RegionDetectorSettings settings = regionSettingsOf(options);
    const QString folder = dataDir(options);
    // mkpath also succeeds when the folder is already there. It runs before the preference store
    // is given a file inside the folder.
    if (!QDir().mkpath(folder))
        throw CliError(QStringLiteral("cannot create the data folder %1").arg(folder));

    const LogFunction previous = setLogFunction([](const QString &line) { writeErr(line + QLatin1Char('\n')); });
    // Later objects hold on to earlier ones, so the order of these declarations matters: the
    // detector is destroyed first and the clock last. No file is loaded into config, so the
    // network source works on a fresh AppConfigService.
    SystemClock clock;
    SettingsPreferenceStore preferences(folder + u'/' + SettingsPreferenceStore::defaultFileName());
    AppConfigService config;
    ConfiguredNetworkSource networkConfig(config);
    OsReleaseDeviceInfo device;
    UserAgentService userAgent(networkConfig, device);
    RegionDetector detector(
        clock, preferences,
        HttpClient::create(clock, HttpRoute::direct(), {}, [&userAgent] { return userAgent.userAgent(); }), userAgent,
        settings);
    const RegionDetection detection = runToEnd(runDetection(userAgent, detector));
    setLogFunction(previous);

    Json out = Json::object();
    out["region"] = userRegionName(detection.region).toStdString();
    out["fromCache"] = detection.fromCache;
    out["china"] = resultJson(detection.china);
    out["overseas"] = resultJson(detection.overseas);
    writeOut(QByteArray::fromStdString(dumpCompact(out)) + '\n');
    return 0;
}

}  // namespace

QList<OptionSpec> regionProbeOptions()
{
    return {{{kChinaOption}, OptionSpec::Arity::multiple}, {{kOverseasOption}, OptionSpec::Arity::multiple}};
}

RegionDetectorSettings regionSettingsOf(const CliOptions &options)
{
    RegionDetectorSettings settings = RegionDetectorSettings::builtIn();
    // A given list replaces the built-in one instead of adding to it. The sides are independent:
    // with --china alone, the overseas list stays built in.
    if (options.has(kChinaOption))
        settings.chinaUrls = options.values(kChinaOption);
    if (options.has(kOverseasOption))
        settings.overseasUrls = options.values(kOverseasOption);
    return settings;
}

QList<CliCommand> regionCommands()
{
    return {
        {{QStringLiteral("region"), QStringLiteral("detect")},
         QStringLiteral("[--china URL...] [--overseas URL...] [--data DIR]"),
         QStringLiteral("detect the user's region as the application does, with the region cached in the data "
                        "folder's preferences, and print it with the two sides' results as JSON; --china and "
                        "--overseas replace the built-in endpoint lists"),
         detectCommand},
    };
}

}  // namespace tamsel::cli
