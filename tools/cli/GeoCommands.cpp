/*
 * Inspects, installs and updates the geodata files of a core home folder and prints the results as
 * JSON lines. The commands check their options, prepare the home folder where they need one and
 * redirect the logs; all but check then build a GeoSession, which owns the services. The session
 * opens the application's own preferences file even when --home names another folder, so the
 * update times printed come from there.
 */
#include "cli/GeoCommands.h"

#include "cli/CliAsync.h"
#include "cli/CliLog.h"
#include "cli/CliOptions.h"

#include "config/AppConfigService.h"
#include "connection/RegionDetector.h"
#include "core/CoreError.h"
#include "core/CoreHome.h"
#include "core/GeodataRegionSource.h"
#include "core/GeodataService.h"
#include "net/ConfiguredNetworkSource.h"
#include "net/DeviceInfoSource.h"
#include "net/HttpClient.h"
#include "net/UserAgentService.h"
#include "platform/PreferenceStore.h"
#include "util/Clock.h"
#include "util/Json.h"
#include "util/Text.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <memory>
#include <optional>

namespace tamsel::cli {

namespace {

// Each name is used both in the option specification and in the later lookup, and the two have to
// match.
const QString kHomeOption = QStringLiteral("--home");
const QString kRegionOption = QStringLiteral("--region");
const QString kMirrorOption = QStringLiteral("--mirror");
const QString kAllOption = QStringLiteral("--all");

// Answers the region question with the value given at construction. Both overseas and unknown
// count as not being in China.
class FixedRegion final : public GeodataRegionSource {
public:
    explicit FixedRegion(UserRegion region) : m_region(region) {}
    bool inChina() const override { return m_region == UserRegion::china; }

private:
    UserRegion m_region;
};

// An absent option gives nullopt, which is not the same as the word "unknown": nullopt makes
// GeoSession fall back to the cached region, while "unknown" fixes that value. The names are
// matched exactly, including case.
std::optional<UserRegion> regionOption(const CliOptions &options)
{
    const std::optional<QString> name = options.value(kRegionOption);
    if (!name)
        return std::nullopt;
    for (UserRegion region : {UserRegion::china, UserRegion::overseas, UserRegion::unknown})
        if (*name == userRegionName(region))
            return region;
    throw CliError(QStringLiteral("--region must be china, overseas or unknown, not %1").arg(*name));
}

// The core home folder to use, made before anything starts.
QString homeOption(const CliOptions &options)
{
    const std::optional<QString> given = options.value(kHomeOption);
    if (!given) {
        try {
            return ensureCoreHomeDir();
        } catch (const CoreError &e) {
            // A failure of the core's own folder lookup becomes a CliError, the same type as for a
            // bad --home.
            throw CliError(e.message());
        }
    }
    const QString home = QDir(*given).absolutePath();
    // The second test makes sure that the path really is a folder.
    if (!QDir().mkpath(home) || !QFileInfo(home).isDir())
        throw CliError(QStringLiteral("cannot create the home folder %1").arg(home));
    return home;
}

// Requires an http or https scheme and a host in each prefix, and returns the prefixes unchanged
// in the order given. One bad prefix rejects the whole command.
QStringList mirrorOption(const CliOptions &options)
{
    const QStringList prefixes = options.values(kMirrorOption);
    for (const QString &prefix : prefixes) {
        const QUrl url(prefix, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            || url.host().isEmpty())
            throw CliError(QStringLiteral("--mirror %1 is no http(s) URL").arg(prefix));
    }
    return prefixes;
}

// Gives local wall-clock time with milliseconds but without a zone offset, so the text is only
// meaningful together with the machine's time zone. An invalid time gives an empty text.
std::string localIso(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
}

// Copies the known keys that are present and leaves out the others, so a reader can tell a missing
// detail from a false or zero one.
Json descriptionJson(const QVariantMap &description)
{
    Json out = Json::object();
    if (description.contains(QStringLiteral("exists")))
        out["exists"] = description.value(QStringLiteral("exists")).toBool();
    if (description.contains(QStringLiteral("size")))
        out["size"] = description.value(QStringLiteral("size")).toLongLong();
    if (description.contains(QStringLiteral("sizeDisplay")))
        out["sizeDisplay"] = description.value(QStringLiteral("sizeDisplay")).toString().toStdString();
    if (description.contains(QStringLiteral("modified"))) {
        const QVariant modified = description.value(QStringLiteral("modified"));
        // A key that is present with a null value prints as null, while a missing key prints
        // nothing.
        out["modified"] = modified.isNull() ? Json(nullptr) : Json(localIso(modified.toDateTime()));
    }
    if (description.contains(QStringLiteral("modifiedDisplay")))
        out["modifiedDisplay"] = description.value(QStringLiteral("modifiedDisplay")).toString().toStdString();
    return out;
}

// A missing file entry turns into an empty map and prints as {}. Both update fields depend on the
// lastUpdate key alone, so they appear or stay away together.
Json infoJson(const QVariantMap &info)
{
    Json out = Json::object();
    out["mmdb"] = descriptionJson(info.value(QStringLiteral("mmdb")).toMap());
    out["geosite"] = descriptionJson(info.value(QStringLiteral("geosite")).toMap());
    if (info.contains(QStringLiteral("lastUpdate"))) {
        out["lastUpdate"] = localIso(info.value(QStringLiteral("lastUpdate")).toDateTime());
        out["lastUpdateDisplay"] = info.value(QStringLiteral("lastUpdateDisplay")).toString().toStdString();
    }
    return out;
}

// Returns the stored integer as it is, unlike the formatted times of infoJson. A key that is unset
// or holds another type gives null, so an odd preference does not stop the result line from being
// printed.
Json storedTime(const PreferenceStore &preferences, const QString &key)
{
    try {
        if (const std::optional<qint64> value = preferences.getInt(key))
            return Json(*value);
    } catch (const PreferenceTypeError &) {
    }
    return Json(nullptr);
}

// The application's services as far as the geodata needs them.
struct GeoSession {
    // When no region is given, cachedRegion runs in the middle of this list, so it may use only
    // members declared before region. The choice is made once and holds for the life of the
    // session.
    GeoSession(const QString &home, std::optional<UserRegion> givenRegion, const QStringList &mirrors)
        : preferences(preferencesFile()), networkConfig(config), userAgent(networkConfig, device),
          region(givenRegion ? *givenRegion : cachedRegion()),
          geodata(
              clock, preferences, this->region, [this] { return userAgent.userAgent(); }, settingsFor(home, mirrors))
    {}

    // Static because it runs before the preferences member exists. It creates the folder first, so
    // that the settings file has a place to go.
    static QString preferencesFile()
    {
        // The application's own plain preferences.
        const QString folder = dataDir(CliOptions::parse({}, {}));
        if (!QDir().mkpath(folder))
            throw CliError(QStringLiteral("cannot create the data folder %1").arg(folder));
        return folder + u'/' + SettingsPreferenceStore::defaultFileName();
    }

    // What the region read answers before a detection: the cached region.
    UserRegion cachedRegion()
    {
        RegionDetector detector(
            clock, preferences,
            HttpClient::create(clock, HttpRoute::direct(), {}, [this] { return userAgent.userAgent(); }), userAgent);
        // Loads the stored region into this short-lived detector. No detection is started here, so
        // the answer rests on what was saved earlier.
        detector.restoreCachedRegion();
        return detector.currentRegion();
    }

    // Starts from the built-in settings and changes only the home folder and, if prefixes were
    // given, the whole prefix list. An empty list keeps the built-in prefixes.
    static GeodataSettings settingsFor(const QString &home, const QStringList &mirrors)
    {
        GeodataSettings settings = GeodataSettings::builtIn();
        settings.homeDir = home;
        if (!mirrors.isEmpty())
            settings.mirrorPrefixes = mirrors;
        return settings;
    }

    // The order is needed: finding the cached region uses clock, preferences and userAgent, and
    // geodata is built from clock, preferences and region. Geodata comes last and is therefore
    // destroyed first.
    SystemClock clock;
    SettingsPreferenceStore preferences;
    AppConfigService config;
    ConfiguredNetworkSource networkConfig;
    OsReleaseDeviceInfo device;
    UserAgentService userAgent;
    FixedRegion region;
    GeodataService geodata;
};

// The verdict is only in the JSON: a file that is not accepted still ends with exit code 0, so a
// script has to read the valid field.
int checkCommand(const QStringList &args)
{
    const CliOptions options = CliOptions::parse(args, {}, QStringLiteral("tesmer-cli geo check FILE"));
    options.expectPositional(1, 1);
    const LogToStandardError logs;
    Json out = Json::object();
    out["valid"] = GeodataService::validateMmdb(options.positional().first());
    writeJsonLine(out);
    return 0;
}

int infoCommand(const QStringList &args)
{
    const CliOptions options =
        CliOptions::parse(args, {{{kHomeOption}}}, QStringLiteral("tesmer-cli geo info [--home DIR]"));
    options.expectPositional(0, 0);
    const QString home = homeOption(options);
    const LogToStandardError logs;
    // Passing a fixed region skips the cached region lookup, which a description of local files
    // does not need.
    GeoSession session(home, UserRegion::unknown, {});
    writeJsonLine(infoJson(runToEnd(session.geodata.fileInfo())));
    return 0;
}

int mirrorsCommand(const QStringList &args)
{
    const CliOptions options =
        CliOptions::parse(args, {{{kRegionOption}}}, QStringLiteral("tesmer-cli geo mirrors [--region R]"));
    options.expectPositional(0, 0);
    const std::optional<UserRegion> region = regionOption(options);
    const LogToStandardError logs;
    // An absent --region is handed on as nullopt, so the cached region then decides the order. The
    // home folder stays empty because this command only lists URLs.
    GeoSession session(QString(), region, {});
    Json out = Json::object();
    for (const QString &name : {GeodataService::kMmdbFile, GeodataService::kGeoSiteFile}) {
        Json urls = Json::array();
        // The URLs are built from the lower-case file name, while the key in the output keeps the
        // name's original spelling.
        for (const QString &url : session.geodata.orderMirrors(session.geodata.mirrorUrls(name.toLower())))
            urls.push_back(url.toStdString());
        out[name.toStdString()] = std::move(urls);
    }
    writeJsonLine(out);
    return 0;
}

int initCommand(const QStringList &args)
{
    const CliOptions options =
        CliOptions::parse(args, {{{kHomeOption}}}, QStringLiteral("tesmer-cli geo init [--home DIR]"));
    options.expectPositional(0, 0);
    const QString home = homeOption(options);
    const LogToStandardError logs;
    GeoSession session(home, UserRegion::unknown, {});
    // Installing comes first, so the validity and the file details below describe the folder
    // afterwards. An invalid database is reported in the JSON and does not change the exit code.
    session.geodata.install();
    Json out = Json::object();
    out["mmdbValid"] = GeodataService::validateMmdb(home + u'/' + GeodataService::kMmdbFile);
    out["info"] = infoJson(runToEnd(session.geodata.fileInfo()));
    writeJsonLine(out);
    return 0;
}

// Initialises the User-Agent first, because the geodata service asks for it through a plain
// callback that cannot wait. The task borrows the session, which must stay alive until it ends.
QCoro::Task<bool> runUpdate(GeoSession &session, bool all)
{
    co_await session.userAgent.init();
    if (all)
        co_return co_await session.geodata.updateAll();
    // Progress lines are printed only when updating the single IP database; with --all the result
    // line is the only event written here.
    GeodataService::Progress progress = [](double fraction) {
        Json line = Json::object();
        line["event"] = "progress";
        line["fraction"] = fraction;
        writeJsonLine(line);
    };
    co_return co_await session.geodata.updateGeoIp(progress);
}

int updateCommand(const QStringList &args)
{
    const CliOptions options = CliOptions::parse(
        args, {{{kAllOption}, OptionSpec::Arity::flag}, {{kMirrorOption}}, {{kHomeOption}}, {{kRegionOption}}},
        QStringLiteral("tesmer-cli geo update [--all] [--mirror PREFIX]... [--home DIR] [--region R]"));
    options.expectPositional(0, 0);
    const std::optional<UserRegion> region = regionOption(options);
    // Region and mirrors are checked before homeOption, which may create a folder, so a mistake in
    // either leaves the disk unchanged.
    const QStringList mirrors = mirrorOption(options);
    const QString home = homeOption(options);
    const LogToStandardError logs;
    GeoSession session(home, region, mirrors);
    // Stays false if the update throws. The error text then goes to standard error, and the result
    // line is still printed.
    bool ok = false;
    try {
        ok = runToEnd(runUpdate(session, options.has(kAllOption)));
    } catch (const std::exception &e) {
        writeErr(errorText(e) + u'\n');
    }
    Json out = Json::object();
    out["event"] = "result";
    out["ok"] = ok;
    // Read after the update, so the line shows the times as they stand now, whether or not it
    // succeeded.
    out["lastUpdateTime"] = storedTime(session.preferences, GeodataService::kLastUpdateKey);
    out["lastCheckTime"] = storedTime(session.preferences, GeodataService::kLastCheckKey);
    out["info"] = infoJson(runToEnd(session.geodata.fileInfo()));
    writeJsonLine(out);
    return ok ? 0 : 1;
}

}  // namespace

// Handlers that run to the end return 0, except for update, which returns 1 when the update did
// not succeed.
QList<CliCommand> geoCommands()
{
    const QString geo = QStringLiteral("geo");
    return {
        {{geo, QStringLiteral("check")},
         QStringLiteral("FILE"),
         QStringLiteral("tell whether FILE is an IP database the core accepts, as JSON"),
         checkCommand},
        {{geo, QStringLiteral("info")},
         QStringLiteral("[--home DIR]"),
         QStringLiteral("describe the geodata files of the core home folder and the last update, as JSON"),
         infoCommand},
        {{geo, QStringLiteral("mirrors")},
         QStringLiteral("[--region china|overseas|unknown]"),
         QStringLiteral("list each geodata file's mirror URLs in the order they are tried, as JSON"),
         mirrorsCommand},
        {{geo, QStringLiteral("init")},
         QStringLiteral("[--home DIR]"),
         QStringLiteral("install the geodata files as at start (validate, or restore from the shipped copies) and "
                        "print the result, as JSON"),
         initCommand},
        {{geo, QStringLiteral("update")},
         QStringLiteral("[--all] [--mirror PREFIX]... [--home DIR] [--region R]"),
         QStringLiteral("download the IP database with its progress (--all: both files as the background update "
                        "does) and print the result as JSON lines; --mirror replaces the built-in URL prefixes"),
         updateCommand},
    };
}

}  // namespace tamsel::cli
