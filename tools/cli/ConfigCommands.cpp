/*
 * Reads the application's configuration from a file or through the remote loader and prints it, or
 * the answer to one question about it, as JSON on standard output. parseCommand and queryCommand
 * both start from readConfigObject and parseConfig; the first prints the parse result, the second
 * puts it into an AppConfigService through loadConfigFile and runs one entry of the queries table
 * on it. loadCommand lets RemoteConfigLoader choose a source and prints that source ahead of the
 * same kind of parse result.
 */
#include "cli/ConfigCommands.h"

#include "cli/CliAsync.h"
#include "cli/CliOptions.h"
#include "cli/ConfigFile.h"

#include "config/AppConfig.h"
#include "config/AppConfigService.h"
#include "config/ConfigFieldReaders.h"
#include "config/RemoteConfigLoader.h"
#include "net/UserAgentService.h"
#include "util/Json.h"
#include "util/Log.h"

#include <QEventLoop>
#include <QFile>

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>

namespace tamsel::cli {

namespace {

// The parse result and the written configuration, as one JSON line.
void printParseResult(const ConfigParseResult &result)
{
    Json out = Json::object();
    out["failedCount"] = result.failedCount;
    out["failedKeys"] = configjson::toJson(result.failedFields);
    out["summary"] = configjson::toJson(result.toString());
    out["config"] = result.config.toJson();
    writeOut(QByteArray::fromStdString(dumpCompact(out)) + '\n');
}

// Takes its one argument as the path without option parsing, so even a name that starts with -- is
// read as a file. Failed fields are reported in the output and still give exit code 0.
int parseCommand(const QStringList &args)
{
    if (args.size() != 1)
        throw CliError(QStringLiteral("usage: tesmer-cli config parse FILE"));
    const Json root = readConfigObject(args.first());
    printParseResult(parseConfig(args.first(), root));
    return 0;
}

// --- config load ---

int loadCommand(const QStringList &args)
{
    // Everything up to the next option or -- becomes a location. A URL without --locations in
    // front is a positional argument and is refused below.
    const CliOptions options = CliOptions::parse(args, {{{QStringLiteral("--locations")}, OptionSpec::Arity::multiple}},
                                                 QStringLiteral("tesmer-cli config load [--locations URL...]"));
    options.expectPositional(0, 0);
    RemoteConfigSettings settings = RemoteConfigSettings::builtIn();
    // has() rather than a test for an empty list: a bare --locations replaces the built-in
    // locations with none, while leaving the option out keeps them.
    if (options.has(QStringLiteral("--locations")))
        settings.locations = options.values(QStringLiteral("--locations"));
    // The loader's log lines go to standard error; they never show key material.
    const LogFunction previous = setLogFunction([](const QString &line) { writeErr(line + QLatin1Char('\n')); });
    // The clock and the loader must outlive the task that runToEnd drives. The DNS settings come
    // from the built-in default, since no configuration is loaded at this point.
    SystemClock clock;
    RemoteConfigLoader loader(
        clock, settings, [] { return AppConfig::builtInDefault()->dns(); },
        [] { return UserAgentService::productToken(UserAgentService::kApplicationId) + QStringLiteral("/1.0.0"); });
    // Blocks on a local event loop until the task ends and rethrows its exception. The origin and
    // failure details below describe this run, so they are read only after it.
    const AppConfig config = runToEnd(loader.loadConfig());
    setLogFunction(previous);

    QString source;
    switch (loader.lastOrigin()) {
    case RemoteConfigLoader::Origin::location:
        source = QStringLiteral("location ") + loader.lastLocation();
        break;
    case RemoteConfigLoader::Origin::asset: {
        // A path that starts with :/ names a Qt resource built into the program; the prefix is cut
        // for display, so :/a/b.json prints as a/b.json.
        const QString &path = loader.settings().assetPath;
        source = QStringLiteral("asset ") + (path.startsWith(QLatin1String(":/")) ? path.mid(2) : path);
        break;
    }
    default:
        source = QStringLiteral("default");
        break;
    }
    // This line is plain text and the next one JSON, so a consumer must split off the first line
    // before parsing.
    writeOut((QStringLiteral("source: ") + source + QLatin1Char('\n')).toUtf8());
    printParseResult(ConfigParseResult{config, loader.failedCount(), loader.failedSectionKeys()});
    return 0;
}

// --- config query ---

Json textJson(const std::optional<QString> &text)
{
    // A missing text prints as null, which keeps it apart from an empty one.
    return text ? configjson::toJson(*text) : Json(nullptr);
}

Json mapJson(const QMap<QString, QString> &map)
{
    Json json = Json::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        json[it.key().toStdString()] = configjson::toJson(it.value());
    return json;
}

// The accepted names in the error are gathered from kAllPanelFeatures, so a feature added there
// appears in the message by itself.
PanelFeature featureArgument(const QString &name)
{
    if (auto feature = panelFeatureFromName(name))
        return *feature;
    QStringList known;
    for (PanelFeature f : kAllPanelFeatures)
        known << panelFeatureName(f);
    throw CliError(QStringLiteral("unknown feature: %1 (one of %2)").arg(name, known.join(QStringLiteral(", "))));
}

// Compares the name with the written form of each type, case included. The types are spelled out
// both in this loop and in the message below, so a new one must be added in both places.
PanelType panelTypeArgument(const QString &name)
{
    for (PanelType type : {PanelType::v2board, PanelType::v2boardXiao, PanelType::v3board, PanelType::xboard,
                           PanelType::sspanelMetron}) {
        if (panelTypeValueName(type) == name)
            return type;
    }
    throw CliError(
        QStringLiteral("unknown panel type: %1 (one of v2board, v2boardXiao, v3board, xboard, sspanelMetron)")
            .arg(name));
}

// The query completes at once; anything else would be a fault here.
bool awaitAtOnce(QCoro::Task<bool> task)
{
    // A QCoro task starts running when it is called, so collect has filled in the answer on
    // return, provided nothing had to wait. No event loop runs here, unlike in runToEnd.
    std::optional<bool> answer;
    auto collect = [](QCoro::Task<bool> t, std::optional<bool> &out) -> QCoro::Task<> { out = co_await std::move(t); };
    collect(std::move(task), answer);
    // Also reached when the task throws, since the exception stays in the discarded task of
    // collect. The plain runtime_error makes this an internal error with exit code 1, not bad
    // usage with 2.
    if (!answer)
        throw std::runtime_error("the query did not complete at once");
    return *answer;
}

// One row of the query table. The length of arguments is the exact number queryCommand demands,
// which is why an answer function may index its list without checking.
struct Query {
    const char *name;
    QStringList arguments;  // names shown in the usage
    std::function<Json(const AppConfigService &, const QStringList &)> answer;
};

// Wraps a function of the service alone as a query without arguments. f is copied into the lambda,
// which outlives this call, and its result is converted to Json there.
template<typename F>
Query plain(const char *name, F f)
{
    return {name, {}, [f](const AppConfigService &s, const QStringList &) { return Json(f(s)); }};
}

// Names are matched exactly and the first match wins, so each must be unique. The order here is
// also the order in the message for an unknown query.
QList<Query> queries()
{
    using S = const AppConfigService &;
    return {
        plain("configOrDefault", [](S s) { return s.configOrDefault()->toJson(); }),
        plain("failedConfigFields", [](S s) { return configjson::toJson(s.failedConfigFields()); }),
        plain("apiSettings", [](S s) { return s.apiSettings().toJson(); }),
        plain("currentApiSettings", [](S s) { return s.currentApiSettings().toJson(); }),
        plain("apiUrls", [](S s) { return configjson::toJson(s.apiUrls()); }),
        plain("hasMultipleApiUrls", [](S s) { return s.hasMultipleApiUrls(); }),
        plain("panelBaseUrl", [](S s) { return configjson::toJson(s.configOrDefault()->panelBaseUrl()); }),
        plain("customUserAgent", [](S s) { return textJson(s.customUserAgent()); }),
        plain("globalCustomHeaders", [](S s) { return mapJson(s.globalCustomHeaders()); }),
        plain("subscriptionCustomHeaders", [](S s) { return mapJson(s.subscriptionCustomHeaders()); }),
        plain("subscriptionParams", [](S s) { return configjson::toJson(s.subscriptionParams()); }),
        plain("panelType", [](S s) { return configjson::toJson(panelTypeValueName(s.panelType())); }),
        plain("isSSPanelMetron", [](S s) { return s.isSSPanelMetron(); }),
        plain("isV3board", [](S s) { return s.isV3board(); }),
        plain("isXboard", [](S s) { return s.isXboard(); }),
        plain("isV3boardOrXiao", [](S s) { return s.isV3boardOrXiao(); }),
        {"isFeatureEnabled",
         {QStringLiteral("FEATURE")},
         [](S s, const QStringList &a) { return Json(s.isFeatureEnabled(featureArgument(a[0]))); }},
        {"featureSwitch",
         {QStringLiteral("FEATURE")},
         [](S s, const QStringList &a) { return Json(featureSwitch(featureArgument(a[0]), *s.configOrDefault())); }},
        {"panelSupportsFeature",
         {QStringLiteral("PANEL_TYPE"), QStringLiteral("FEATURE")},
         [](S, const QStringList &a) {
             // Depends on its two arguments alone: the service is not asked, though the
             // configuration file is still read first.
             return Json(panelSupportsFeature(panelTypeArgument(a[0]), featureArgument(a[1])));
         }},
        plain("isShopEnabled", [](S s) { return s.isShopEnabled(); }),
        plain("isTrafficDetailEnabled", [](S s) { return s.isTrafficDetailEnabled(); }),
        plain("depositAmounts",
              [](S s) {
                  Json list = Json::array();
                  for (qint64 amount : s.depositAmounts())
                      list.push_back(amount);
                  return list;
              }),
        plain("currentPreProxyConfig", [](S s) { return s.currentPreProxyConfig().toJson(); }),
        plain("isPreProxyActive", [](S s) { return s.isPreProxyActive(); }),
        plain("isPreProxyEnabled", [](S s) { return s.isPreProxyEnabled(); }),
        plain("isPreProxyForced", [](S s) { return s.isPreProxyForced(); }),
        plain("isPreProxyMandatory", [](S s) { return s.isPreProxyMandatory(); }),
        plain("delayTestConfig", [](S s) { return s.delayTestConfig().toJson(); }),
        plain("effectiveDelayReductionPercent", [](S s) { return s.effectiveDelayReductionPercent(); }),
        plain("clashRulesUrls", [](S s) { return configjson::listJson(s.clashRulesUrls()); }),
        plain("hasClashRulesUrls", [](S s) { return s.hasClashRulesUrls(); }),
        plain("hasCampusNetworkMappings", [](S s) { return awaitAtOnce(s.hasCampusNetworkMappings()); }),
        plain("noticesConfig", [](S s) { return s.noticesConfig().toJson(); }),
        plain("isI18nEnabled", [](S s) { return s.isI18nEnabled(); }),
        plain("communityLinks", [](S s) { return configjson::listJson(s.communityLinks()); }),
        plain("menuWebsites", [](S s) { return configjson::listJson(s.menuWebsites()); }),
        plain("hasMenuWebsites", [](S s) { return s.hasMenuWebsites(); }),
        plain("inviteWebsites", [](S s) { return configjson::listJson(s.inviteWebsites()); }),
        plain("hasUsableInviteUrl", [](S s) { return s.hasUsableInviteUrl(); }),
        plain("allInviteUrls", [](S s) { return configjson::listJson(s.allInviteUrls()); }),
        plain("customerServiceConfig", [](S s) { return s.customerServiceConfig().toJson(); }),
        plain("crispWebsiteId", [](S s) { return textJson(s.crispWebsiteId()); }),
        plain("customServiceUrl", [](S s) { return textJson(s.customServiceUrl()); }),
        plain("isCrispEnabled", [](S s) { return s.isCrispEnabled(); }),
        plain("isChatwootEnabled", [](S s) { return s.isChatwootEnabled(); }),
        plain("usesCustomServiceOnly", [](S s) { return s.usesCustomServiceOnly(); }),
        plain("customerServiceType",
              [](S s) { return configjson::toJson(customerServiceTypeName(s.customerServiceType())); }),
        plain("isChatwootInboxMode", [](S s) { return s.isChatwootInboxMode(); }),
        plain("isCustomerServiceConfigured", [](S s) { return s.isCustomerServiceConfigured(); }),
        plain("showCustomerServiceOnLogin", [](S s) { return s.showCustomerServiceOnLogin(); }),
        plain("sspanelShops", [](S s) { return configjson::listJson(s.sspanelShops()); }),
        plain("sspanelPaymentMethods", [](S s) { return configjson::listJson(s.sspanelPaymentMethods()); }),
        plain("sspanelSubscriptionConfig", [](S s) { return s.sspanelSubscriptionConfig().toJson(); }),
        plain("isEmailVerifyRequired", [](S s) { return s.isEmailVerifyRequired(); }),
        plain("isInviteCodeRequired", [](S s) { return s.isInviteCodeRequired(); }),
        plain("registerEmailSuffixes", [](S s) { return configjson::toJson(s.registerEmailSuffixes()); }),
        plain("hasRegisterEmailSuffixes", [](S s) { return s.hasRegisterEmailSuffixes(); }),
    };
}

int queryCommand(const QStringList &args)
{
    if (args.size() < 2)
        throw CliError(QStringLiteral("usage: tesmer-cli config query FILE NAME [ARG...]"));
    const QString &path = args[0];
    const QString &name = args[1];
    const QStringList queryArgs = args.mid(2);

    const QList<Query> all = queries();
    const auto query =
        std::find_if(all.cbegin(), all.cend(), [&](const Query &q) { return name == QLatin1String(q.name); });
    if (query == all.cend()) {
        QStringList known;
        for (const auto &q : all)
            known << QString::fromLatin1(q.name);
        throw CliError(
            QStringLiteral("unknown query: %1\nknown queries: %2").arg(name, known.join(QStringLiteral(", "))));
    }
    // Checked before the file is read, as is the name, so these mistakes show even with a bad
    // path. For f.json panelSupportsFeature xboard checkin, queryArgs holds xboard and checkin,
    // two as demanded; with xboard alone the usage is thrown.
    if (queryArgs.size() != query->arguments.size()) {
        throw CliError(QStringLiteral("usage: tesmer-cli config query FILE %1%2")
                           .arg(name, query->arguments.isEmpty()
                                          ? QString()
                                          : QLatin1Char(' ') + query->arguments.join(QLatin1Char(' '))));
    }

    AppConfigService service;
    loadConfigFile(path, service);
    // Feature and panel type names are checked only here, inside the answer; a bad one throws
    // before anything is written.
    writeOut(QByteArray::fromStdString(dumpCompact(query->answer(service, queryArgs))) + '\n');
    return 0;
}

}  // namespace

// Outside the unnamed namespace, so that other commands can fill a service in the same way.
// Reading and parsing come before setLoaded, so if either throws the service stays untouched; it
// is marked initialized only once the result and its raw JSON are in place.
void loadConfigFile(const QString &path, AppConfigService &service)
{
    const Json root = readConfigObject(path);
    service.setLoaded(parseConfig(path, root), root);
    service.setInitialized(true);
}

// The three share their first word, so config alone matches none of them; runCli removes both
// words before the function sees the arguments.
QList<CliCommand> configCommands()
{
    return {
        {{QStringLiteral("config"), QStringLiteral("parse")},
         QStringLiteral("FILE"),
         QStringLiteral("read a configuration JSON file and print the parse result and the written configuration"),
         parseCommand},
        {{QStringLiteral("config"), QStringLiteral("query")},
         QStringLiteral("FILE NAME [ARG...]"),
         QStringLiteral("answer one configuration query (e.g. panelType, isFeatureEnabled checkin) on a "
                        "configuration JSON file, printed as JSON"),
         queryCommand},
        {{QStringLiteral("config"), QStringLiteral("load")},
         QStringLiteral("[--locations URL...]"),
         QStringLiteral("load the configuration as the application does (the locations in order, then the shipped "
                        "asset, then the built-in default), print where it came from and the parse result; "
                        "--locations replaces the built-in location list"),
         loadCommand},
    };
}

}  // namespace tamsel::cli
