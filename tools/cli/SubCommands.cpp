/*
 * Offers two ways to look at a subscription: "sub parse" reads a body from a file and prints its
 * nodes, and "sub fetch" downloads one with the client's own services and prints the result.
 * parseCommand runs straight through, while fetchCommand checks the URL, builds a FetchSession and
 * drives the coroutine runFetch. The session's members all rest on one PreProxySession, and
 * runFetch initialises its ports and user agent before it fetches and shuts it down after
 * printing. Log lines are sent to standard error, so standard output carries only the JSON.
 */
#include "cli/SubCommands.h"

#include "cli/CliAsync.h"
#include "cli/CliLog.h"
#include "cli/CliOptions.h"
#include "cli/PreProxySession.h"

#include "connection/AppSubscriptionContext.h"
#include "connection/Base64Text.h"
#include "connection/ClashConnectionConfig.h"
#include "connection/ConnectionFlags.h"
#include "connection/PreProxyFetchAdapter.h"
#include "connection/ProtocolParser.h"
#include "connection/ProxyServiceState.h"
#include "connection/SilentCoreStart.h"
#include "connection/SubscriptionService.h"
#include "logging/CrashReporter.h"
#include "net/ConfiguredNetworkSource.h"
#include "net/DeviceInfoSource.h"
#include "net/UserAgentService.h"
#include "util/Json.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QFile>
#include <QUrl>

namespace tamsel::cli {

namespace {

const QString kParseUsage = QStringLiteral("tesmer-cli sub parse FILE [--raw]");

// Gives the whole file as text or throws a CliError naming the path, whether the file cannot be
// opened, breaks off while being read or is not UTF-8.
QString readUtf8File(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw CliError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    // readAll returns what it got even when reading fails half-way, so the error is asked for
    // afterwards; otherwise a truncated body would be parsed as a complete one.
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw CliError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    // A lenient decoder would put replacement characters in place of bad bytes and so change node
    // names without a word.
    std::optional<QString> text = decodeUtf8Strict(bytes);
    if (!text)
        throw CliError(QStringLiteral("%1 is not valid UTF-8").arg(path));
    return *text;
}

// Reads a subscription body as it would arrive from a proxy transport and
// prints its nodes as one JSON line.
int parseCommand(const QStringList &args)
{
    const CliOptions options =
        CliOptions::parse(args, {{{QStringLiteral("--raw")}, OptionSpec::Arity::flag}}, kParseUsage);
    options.expectPositional(1, 1);
    QString text = readUtf8File(options.positional().first());

    // Declared outside the block, so that the redirected log covers just the decoding and parsing
    // while the nodes live on for the output.
    QList<ProxyNode> nodes;
    {
        const LogToStandardError logs;
        // With --raw the text reaches the parser exactly as it stands in the file.
        if (!options.has(QStringLiteral("--raw")))
            text = decodeIfBase64(text);
        nodes = ProtocolParser::parse(text);
    }

    // Starts as an array, so a body without nodes prints [] and not null.
    Json out = Json::array();
    for (const ProxyNode &node : nodes)
        out.push_back(node.toJson());
    writeOut(QByteArray::fromStdString(dumpCompact(out)) + '\n');
    return 0;
}

// The option list is repeated in subCommands below; change both.
const QString kFetchUsage = QStringLiteral(
    "tesmer-cli sub fetch URL [--config FILE] [--via-proxy] [--force] [--mixed-port N] [--controller-port N]");

// The fetch sends through the local port itself; there is no panel client to repoint.
struct NoPanelClient final : ProxyForcing {
    void forceEnableProxy() override {}
};

// The fetch with the application's pieces over the stand-in core.
struct FetchSession {
    // state and panelClient are declared before silentStart, which takes them, so they exist by
    // the time it is built. The region callback answers "unknown" on each call, so no region probe
    // is needed for the subscription context.
    explicit FetchSession(const CoreSession::Options &options)
        : session(options), networkConfig(session.core.config),
          userAgent(networkConfig, device, builtInPackageVersion().version), mixedPort(session.core.portService),
          context(session.core.config, mixedPort, userAgent, [] { return UserRegion::unknown; }),
          preProxy(session.preProxy),
          silentStart({session.core.clock, session.core.controller, session.core.configManager, session.core.secret,
                       session.settings, state, session.preProxy, panelClient})
    {}

    // Built first and destroyed last, since the members below draw on its core and settings.
    PreProxySession session;
    ConfiguredNetworkSource networkConfig;
    OsReleaseDeviceInfo device;
    UserAgentService userAgent;
    PortServiceMixedPort mixedPort;
    AppSubscriptionContext context;
    ProxyServiceState state;
    ConnectionFlags flags;
    PreProxyFetchAdapter preProxy;
    NoPanelClient panelClient;
    SilentCoreStart silentStart;
    SystemRandomSource random;
};

// Keeps a missing value apart from an empty one: no value becomes null, an empty text becomes "".
Json textOrNull(const std::optional<QString> &value)
{
    return value ? Json(value->toStdString()) : Json(nullptr);
}

// The URL is taken by value, so the coroutine has its own copy across its suspensions.
QCoro::Task<int> runFetch(FetchSession &fetch, QString url, bool force)
{
    // Ports and user agent come first, because the subscription context passed to the service
    // below is built on both.
    co_await fetch.session.core.portService.init();
    co_await fetch.userAgent.init();
    // Stands where the panel would answer and holds the same URL that is fetched below.
    FixedSubscriptionUrlSource urlSource(SubscriptionUrlAnswer{url, QString(), false});
    SubscriptionService service(fetch.session.core.clock, fetch.context, fetch.session.core.storage, urlSource,
                                fetch.state, fetch.flags, fetch.preProxy, fetch.silentStart, fetch.random);
    // Has to happen before the fetch, so that --force cannot be answered from a cached copy.
    if (force)
        co_await service.clearCache();
    const Subscription subscription = co_await service.fetchSubscriptionFrom(url, false);

    Json out = subscription.toJson();
    // Written after toJson, so these entries replace fields of the same name it may have produced.
    out["fetchUrl"] = textOrNull(subscription.fetchUrl);
    Json headers = Json::object();
    for (auto it = subscription.headers.cbegin(); it != subscription.headers.cend(); ++it)
        headers[it.key().toStdString()] = it.value().toStdString();
    out["headers"] = std::move(headers);
    // The transport is named only for a subscription with the id "sub_real" and a recorded
    // transport. Any other id gives null even if a transport was used, and so does "sub_real"
    // without a record.
    const std::optional<SubscriptionTransport> transport = service.lastTransport();
    out["via"] = subscription.id == QLatin1String("sub_real") && transport
                     ? Json(transportName(*transport).toStdString())
                     : Json(nullptr);
    // Printed before the shutdown, so trouble while stopping a core cannot cost the result.
    writeJsonLine(out);
    co_await fetch.session.shutDown();
    co_return 0;
}

// Fetches a subscription from URL as the panel's answer, with the cache of the data folder.
int fetchCommand(const QStringList &args)
{
    QList<OptionSpec> specs = preProxyRunOptions();
    specs.append({{QStringLiteral("--via-proxy")}, OptionSpec::Arity::flag});
    specs.append({{QStringLiteral("--force")}, OptionSpec::Arity::flag});
    const CliOptions options = CliOptions::parse(args, specs, kFetchUsage);
    options.expectPositional(1, 1);
    const QString url = options.positional().first();
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw CliError(QStringLiteral("not an http(s) URL: ") + SubscriptionService::maskSubscriptionUrl(url));
    const LogToStandardError logs;
    FetchSession fetch(preProxyRunSession(options));
    // Set before runFetch hands these flags to the service.
    fetch.flags.fetchSubscriptionViaProxy = options.has(QStringLiteral("--via-proxy"));
    return runToEnd(runFetch(fetch, url, options.has(QStringLiteral("--force"))));
}

}  // namespace

QList<CliCommand> subCommands()
{
    return {
        {{QStringLiteral("sub"), QStringLiteral("fetch")},
         QStringLiteral("URL [--config FILE] [--via-proxy] [--force] [--mixed-port N] [--controller-port N]"),
         QStringLiteral("fetch the subscription from URL (as the panel's answer) with the hosts, transports and cache "
                        "of the client and print it as one JSON line; cores it starts are stopped before it exits"),
         fetchCommand},
        {{QStringLiteral("sub"), QStringLiteral("parse")},
         QStringLiteral("FILE [--raw]"),
         QStringLiteral("parse a subscription body (Base64 decoded first unless --raw, as a proxy download would) and "
                        "print its nodes as one JSON array; log lines go to standard error"),
         parseCommand},
    };
}

}  // namespace tamsel::cli
