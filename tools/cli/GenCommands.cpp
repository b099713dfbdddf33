/*
 * Builds the inputs of a core configuration from files and options: compiled rules, a rule
 * template, converted proxies or the whole configuration. The commands check their options and
 * read their input files first, then create the services and drive their coroutines to completion
 * with runToEnd. Template, nodes and config work over a ScratchGeneration in a temporary folder,
 * whereas rules with --store works in the folder the caller names. LogToStandardError is in scope
 * while parsing and generation run, which keeps log lines out of the result on standard output.
 */
#include "cli/GenCommands.h"

#include "cli/CliAsync.h"
#include "cli/CliLog.h"
#include "cli/CliOptions.h"
#include "cli/ConfigCommands.h"
#include "cli/GenerationSession.h"

#include "config/AppConfigService.h"
#include "config/RemoteConfigLoader.h"
#include "connection/ProtocolParser.h"
#include "connection/SubscriptionService.h"
#include "core/ClashConfigService.h"
#include "core/ControllerSecret.h"
#include "core/CorePorts.h"
#include "core/CustomRulesService.h"
#include "net/ApiEndpointManager.h"
#include "net/ConfiguredNetworkSource.h"
#include "net/NetworkPeers.h"
#include "net/UserAgentService.h"
#include "platform/AppFolders.h"
#include "platform/PlatformCredentialStore.h"
#include "storage/SecureStorage.h"
#include "util/Json.h"
#include "util/Log.h"

#include <QDir>
#include <QTemporaryDir>

#include <limits>
#include <memory>

namespace tamsel::cli {

namespace {

// The usage texts go to CliOptions::parse and are appended to several errors raised here. The
// command table at the end spells out the options again in its own strings, so a changed option
// needs an edit in both places.
const QString kRulesUsage = QStringLiteral(
    "tesmer-cli gen rules (--text FILE | --store DIR [--local FILE] [--add URL] [--remove URL] [--refresh] "
    "[--remove-local N] [--clear-local] [--structured TYPE VALUE POLICY]...)");
const QString kTemplateUsage = QStringLiteral(
    "tesmer-cli gen template [--config APPCONFIG.json] [--template FILE] [--port N] [--ipv6] [--repeat N]");
const QString kNodesUsage =
    QStringLiteral("tesmer-cli gen nodes (--nodes NODES.json | --sub FILE) [--config APPCONFIG.json]");
const QString kConfigUsage = QStringLiteral(
    "tesmer-cli gen config (--sub FILE | --nodes NODES.json) [--config APPCONFIG.json] [--template FILE] "
    "[--fetch-url URL] [--header NAME:VALUE]... [--rules FILE] [--port N] [--ipv6]");

// Gives the generator a mixed port that stays the same for the whole run. The generator takes its
// port source by reference, so the object has to live as long as the generator does.
struct FixedPort final : MixedPortSource {
    explicit FixedPort(int value) : port(value) {}
    int port;
    int mixedPort() const override { return port; }
};

// The generator as the application builds it, over a scratch store for the
// custom rules and a remote campus-network source.
struct ScratchGeneration {
    // The generation gets the member proxyPort and not the plain mixedPort argument, because it
    // needs a port source that stays alive. The config record is held by reference, so the caller
    // must keep it alive longer than this object.
    ScratchGeneration(AppConfigService &config, int mixedPort, QString asset = ClashTemplateLoader::kAssetPath)
        : folders(scratchPath()), storage(folders, platform), proxyPort(mixedPort),
          generation(clock, config, storage, proxyPort, CorePorts::standard().controllerPort, secret, std::move(asset))
    {}

    // Runs inside the initialiser list, before folders and storage exist, so it may read no member
    // but scratch. Throwing here stops construction before a service is set up over an unusable
    // folder.
    QString scratchPath() const
    {
        if (!scratch.isValid())
            throw std::runtime_error("cannot create a temporary folder");
        return scratch.path();
    }

    // The member order matters. Folders needs the path of scratch, storage needs folders and
    // platform, and generation refers to clock, storage, proxyPort and secret. Destruction runs in
    // reverse, so the generation and the storage are gone before the temporary folder is removed.
    QTemporaryDir scratch;
    SystemClock clock;
    FixedAppFolders folders;
    MemoryCredentialStore platform;
    SecureStorage storage;
    FixedPort proxyPort;
    ControllerSecret secret;
    GenerationSession generation;
};

// Starting from an explicit array makes an empty list print as [] and not as null.
Json textArray(const QStringList &items)
{
    Json out = Json::array();
    for (const QString &item : items)
        out.push_back(item.toStdString());
    return out;
}

void printJson(const Json &value)
{
    writeOut(QByteArray::fromStdString(dumpCompact(value)) + '\n');
}

// The User-Agent the application would send, built from an unconfigured service.
QString buildUserAgent()
{
    AppConfigService config;
    ConfiguredNetworkSource networkConfig(config);
    OsReleaseDeviceInfo device;
    UserAgentService userAgent(networkConfig, device);
    // The task uses the local services above, so it has to be finished before this function
    // returns and destroys them.
    return runToEnd(userAgent.buildUserAgent());
}

// --- gen rules ---

struct RuleOperation {
    // The option name with its dashes; runRuleOperations compares it to choose the service call.
    QString option;
    // The arguments in the order given. For --structured there are exactly three, which
    // operationsInOrder checks.
    QStringList values;
};

// The operations in command-line order.
QList<RuleOperation> operationsInOrder(const CliOptions &options)
{
    // Walking the occurrences and filtering by name keeps the order across different options. For
    // --store D --add A --refresh --add B the result is add A, refresh, add B; looking up each
    // option on its own would lose the place of the refresh between the two additions.
    const QStringList steps = {QStringLiteral("--add"),          QStringLiteral("--remove"),
                               QStringLiteral("--remove-local"), QStringLiteral("--refresh"),
                               QStringLiteral("--clear-local"),  QStringLiteral("--structured")};
    QList<RuleOperation> operations;
    for (const CliOptions::Occurrence &occurrence : options.occurrences()) {
        if (!steps.contains(occurrence.name))
            continue;
        // The count is checked here because runRuleOperations reads values 0 to 2 without a test
        // of its own.
        if (occurrence.name == QLatin1String("--structured") && occurrence.values.size() != 3)
            throw CliError(QStringLiteral("--structured takes TYPE VALUE POLICY; usage: ") + kRulesUsage);
        operations << RuleOperation{occurrence.name, occurrence.values};
    }
    return operations;
}

// Compiles through a static function, so this mode needs no service instance and no store folder.
int textRules(const QString &path)
{
    const QString text = readUtf8InputFile(path);
    QStringList rules;
    {
        // The redirection covers the compilation only and ends with this block, before the JSON is
        // printed.
        const LogToStandardError logs;
        rules = CustomRulesService::compileRules(text);
    }
    printJson(Json{{"rules", textArray(rules)}});
    return 0;
}

// Seeds the store, starts the service and applies the operations one after another, each finished
// before the next begins. The returned array has one entry per operation: the answer of
// addRemoteUrl for --add and null for the others, so --add U --clear-local gives two entries, the
// second null. The text and the operations are taken by value and stay alive across suspensions;
// service and storage are references and must outlive the task.
QCoro::Task<Json> runRuleOperations(CustomRulesService &service, SecureStorage &storage,
                                    std::optional<QString> localText, QList<RuleOperation> operations)
{
    // The text is put under the service's own key before init, so that init already runs over a
    // store that holds it.
    if (localText)
        co_await storage.write(CustomRulesService::kLocalKey, *localText);
    co_await service.init();
    // Text written straight into the store has not gone through an operation of the service, so
    // the merge is requested explicitly.
    if (localText)
        co_await service.mergeRules();
    Json results = Json::array();
    for (const RuleOperation &op : operations) {
        if (op.option == QLatin1String("--add")) {
            results.push_back(co_await service.addRemoteUrl(op.values[0]));
            continue;
        }
        // The last branch catches whatever name is left and reads three values. An option added to
        // the list in operationsInOrder therefore needs a branch of its own here, or it would be
        // handled as --structured.
        if (op.option == QLatin1String("--remove"))
            co_await service.removeRemoteUrl(op.values[0]);
        else if (op.option == QLatin1String("--refresh"))
            co_await service.refreshRemoteRules();
        else if (op.option == QLatin1String("--remove-local"))
            co_await service.removeLocalRule(op.values[0].toInt());
        else if (op.option == QLatin1String("--clear-local"))
            co_await service.clearLocalRules();
        else
            co_await service.addStructuredRule(op.values[0], op.values[1], op.values[2]);
        // The null keeps the results aligned with the operations, so entry i belongs to operation
        // i.
        results.push_back(nullptr);
    }
    co_return results;
}

int storeRules(const QString &folder, const std::optional<QString> &localPath, const QList<RuleOperation> &operations)
{
    // runRuleOperations converts this value with a plain toInt, which yields 0 for unreadable
    // text, so "--remove-local x" would address rule 0. Checking all operations up front also
    // means that a bad number ends the command before the folder is made or an earlier operation
    // has run. Only the number format is tested here, not whether such a rule exists.
    for (const RuleOperation &op : operations) {
        if (op.option != QLatin1String("--remove-local"))
            continue;
        bool ok = false;
        op.values[0].toInt(&ok);
        if (!ok)
            throw CliError(QStringLiteral("--remove-local takes a whole number, not \"%1\"").arg(op.values[0]));
    }
    // Read before the store folder is created, so an error thrown while reading leaves no new
    // folder behind.
    const std::optional<QString> localText =
        localPath ? std::optional<QString>(readUtf8InputFile(*localPath)) : std::nullopt;
    if (!QDir().mkpath(folder))
        throw CliError(QStringLiteral("cannot create the store folder %1").arg(folder));

    const LogToStandardError logs;
    SystemClock clock;
    FixedAppFolders folders(QDir(folder).absolutePath());
    MemoryCredentialStore platform;
    SecureStorage storage(folders, platform);
    // Building the User-Agent is a coroutine, but the service asks for it through an ordinary
    // callback. It is therefore built once here, and the lambda keeps its own copy.
    const QString userAgent = buildUserAgent();
    CustomRulesService service(storage, HttpClient::create(clock, HttpRoute::direct(), {}, {}),
                               [userAgent] { return userAgent; });
    const Json results = runToEnd(runRuleOperations(service, storage, localText, operations));

    // The fields below are read after the last operation and describe the final state, while
    // results holds the answers step by step.
    Json out = Json::object();
    out["results"] = results;
    out["localRuleLines"] = textArray(service.localRuleLines());
    out["remoteUrls"] = textArray(service.remoteUrls());
    out["merged"] = textArray(service.mergedRules());
    out["hash"] = service.computeHash().toStdString();
    printJson(out);
    return 0;
}

// Chooses between two separate modes: --text compiles one file and stops, while --store runs the
// service over a folder with an optional local text and a list of operations.
int rulesCommand(const QStringList &args)
{
    const CliOptions options = CliOptions::parse(args,
                                                 {{{QStringLiteral("--text")}},
                                                  {{QStringLiteral("--store")}},
                                                  {{QStringLiteral("--local")}},
                                                  {{QStringLiteral("--add")}},
                                                  {{QStringLiteral("--remove")}},
                                                  {{QStringLiteral("--refresh")}, OptionSpec::Arity::flag},
                                                  {{QStringLiteral("--remove-local")}},
                                                  {{QStringLiteral("--clear-local")}, OptionSpec::Arity::flag},
                                                  {{QStringLiteral("--structured")}, OptionSpec::Arity::multiple}},
                                                 kRulesUsage);
    options.expectPositional(0, 0);
    const std::optional<QString> text = options.value(QStringLiteral("--text"));
    const std::optional<QString> store = options.value(QStringLiteral("--store"));
    // Equal presence covers both wrong cases in one test: neither option given, or both.
    if (text.has_value() == store.has_value())
        throw CliError(QStringLiteral("give one of --text FILE and --store DIR; usage: ") + kRulesUsage);
    const QList<RuleOperation> operations = operationsInOrder(options);
    if (text) {
        // Operations and --local act on a store, which this mode does not have, so they are
        // refused and not silently ignored.
        if (!operations.isEmpty() || options.has(QStringLiteral("--local")))
            throw CliError(QStringLiteral("--text takes no other option; usage: ") + kRulesUsage);
        return textRules(*text);
    }
    return storeRules(*store, options.value(QStringLiteral("--local")), operations);
}

// --- gen template ---

QCoro::Task<Json> buildTemplates(ClashConfigService &service, QList<ClashRulesConfig> sources, int repeat)
{
    // Stays null if repeat is 0; templateCommand asks for a value of at least 1 and uses 1 by
    // default.
    Json last;
    for (int i = 0; i < repeat; ++i) {
        // The sources are set again in each round, but the service and its loader are the same
        // objects throughout. With --repeat 3 the third build therefore meets whatever state the
        // first two left in them.
        service.templateLoader().setRulesSources(sources);
        last = co_await service.loadAndMergeTemplate();
    }
    co_return last;
}

int templateCommand(const QStringList &args)
{
    const CliOptions options = CliOptions::parse(args,
                                                 {{{QStringLiteral("--config")}},
                                                  {{QStringLiteral("--template")}},
                                                  {{QStringLiteral("--port")}},
                                                  {{QStringLiteral("--ipv6")}, OptionSpec::Arity::flag},
                                                  {{QStringLiteral("--repeat")}}},
                                                 kTemplateUsage);
    options.expectPositional(0, 0);
    // An absent --port falls back to the standard mixed port; a given one is read with the bounds
    // 1 and 65535.
    const int port =
        options.intValue(QStringLiteral("--port"), 1, 65535).value_or(CorePorts::standard().mixedPortDefault);
    const int repeat = options.intValue(QStringLiteral("--repeat"), 1, std::numeric_limits<int>::max()).value_or(1);
    AppConfigService config;
    if (const std::optional<QString> path = options.value(QStringLiteral("--config")))
        loadConfigFile(*path, config);
    // A missing or unusable template file is the loader's fallback case, not a usage error.
    QString asset = ClashTemplateLoader::kAssetPath;
    // QDir::absolutePath only rewrites the path against the current directory and does not require
    // the file to exist, so a missing file still gets as far as the loader.
    if (const std::optional<QString> path = options.value(QStringLiteral("--template")))
        asset = QDir(*path).absolutePath();

    const LogToStandardError logs;
    // The template build reads no custom rules.
    ScratchGeneration scratch(config, port, asset);
    ClashConfigService &service = scratch.generation.service;
    // Set before the task starts, so the first round is already built with the requested setting.
    service.setIpv6Enabled(options.has(QStringLiteral("--ipv6")));
    const Json result = runToEnd(buildTemplates(service, config.clashRulesUrls(), repeat));
    printJson(result);
    return 0;
}

// --- gen nodes ---

QString memberText(const Json &object, const char *key, int index, const QString &fallback = {})
{
    // Only an absent member yields the fallback. A member that is present but null is an error
    // like a number or an object, because it is not a string.
    const auto it = object.find(key);
    if (it == object.end())
        return fallback;
    if (!it->is_string())
        throw CliError(QStringLiteral("node %1: \"%2\" must be a text, not %3")
                           .arg(index)
                           .arg(QString::fromLatin1(key), jsonTypeName(*it)));
    return QString::fromStdString(it->get<std::string>());
}

// Turns one array entry into a node, with every member optional. The zero-based index names the
// entry in errors and supplies the defaults: an empty object in third place has index 2 and gets
// the id "2", the name from defaultNodeName(2) and empty texts for type, server, uuid and cipher.
// Members with other names are ignored.
ProxyNode nodeFromJson(const Json &value, int index)
{
    if (!value.is_object())
        throw CliError(QStringLiteral("node %1 must be a JSON object, not %2").arg(index).arg(jsonTypeName(value)));
    ProxyNode node;
    node.id = memberText(value, "id", index, QString::number(index));
    node.name = memberText(value, "name", index, defaultNodeName(index));
    node.type = memberText(value, "type", index);
    node.server = memberText(value, "server", index);
    node.uuid = memberText(value, "uuid", index);
    node.cipher = memberText(value, "cipher", index);
    // Without a port member the node keeps the port it was constructed with.
    if (const auto port = value.find("port"); port != value.end()) {
        const std::optional<qint64> number = asInteger(*port);
        if (!number)
            throw CliError(
                QStringLiteral("node %1: \"port\" must be a whole number, not %2").arg(index).arg(jsonTypeName(*port)));
        // 0 is what the parser gives for a source without a readable port: a placeholder, skipped later.
        if (*number < 0 || *number > 65535)
            throw CliError(QStringLiteral("node %1: \"port\" must be from 0 to 65535, not %2").arg(index).arg(*number));
        // The range check above makes this narrowing from 64 bits lossless.
        node.port = int(*number);
    }
    if (const auto params = value.find("additionalParams"); params != value.end()) {
        if (!params->is_object())
            throw CliError(QStringLiteral("node %1: \"additionalParams\" must be an object, not %2")
                               .arg(index)
                               .arg(jsonTypeName(*params)));
        // Parameters may be one level deep only: {"path":"/a"} passes, while
        // {"opts":{"path":"/a"}} is refused. All values are looked at before the object is copied
        // into the node.
        for (auto it = params->begin(); it != params->end(); ++it) {
            if (it->is_object() || it->is_array())
                throw CliError(QStringLiteral("node %1: additionalParams \"%2\" must be a text, number, boolean or "
                                              "null, not %3")
                                   .arg(index)
                                   .arg(QString::fromStdString(it.key()), jsonTypeName(*it)));
        }
        node.additionalParams = *params;
    }
    return node;
}

// Reads the whole list or throws; one bad entry discards the nodes before it. An empty array is
// accepted and gives an empty list.
QList<ProxyNode> readNodesFile(const QString &path)
{
    const QByteArray bytes = readInputFile(path);
    Json root;
    try {
        root = parseJson(bytes);
    } catch (const JsonError &e) {
        // The parser's error is turned into a CliError so that the message can name the file.
        throw CliError(QStringLiteral("%1 is not valid JSON: %2").arg(path, QString::fromUtf8(e.what())));
    }
    if (!root.is_array())
        throw CliError(QStringLiteral("%1 does not hold a JSON array (found %2)").arg(path, jsonTypeName(root)));
    QList<ProxyNode> nodes;
    int index = 0;
    for (const Json &item : root)
        nodes << nodeFromJson(item, index++);
    return nodes;
}

// Loads the campus mappings once and applies the same set to each node, keeping the proxies in the
// order of the nodes. The replaced total adds up what applyCampusMapping returns for them.
QCoro::Task<Json> convertNodes(ClashConfigService &service, QList<ProxyNode> nodes)
{
    const CampusNetworkConfig mappings = co_await service.loadCampusMappings();
    Json proxies = Json::array();
    int replaced = 0;
    for (const ProxyNode &node : nodes) {
        // The mapping step edits this proxy in place, so it has to come before the move into the
        // array.
        Json proxy = ClashConfigService::toCoreProxy(node);
        replaced += ClashConfigService::applyCampusMapping(proxy, mappings, node.name);
        proxies.push_back(std::move(proxy));
    }
    Json out = Json::object();
    out["proxies"] = std::move(proxies);
    out["replaced"] = replaced;
    co_return out;
}

// Takes nodes from a JSON list or from subscription text and sends both through the same
// conversion, so the output has one shape for either source.
int nodesCommand(const QStringList &args)
{
    const CliOptions options = CliOptions::parse(
        args, {{{QStringLiteral("--nodes")}}, {{QStringLiteral("--sub")}}, {{QStringLiteral("--config")}}},
        kNodesUsage);
    options.expectPositional(0, 0);
    const std::optional<QString> nodesPath = options.value(QStringLiteral("--nodes"));
    const std::optional<QString> subPath = options.value(QStringLiteral("--sub"));
    if (nodesPath.has_value() == subPath.has_value())
        throw CliError(QStringLiteral("give one of --nodes NODES.json and --sub FILE; usage: ") + kNodesUsage);
    QList<ProxyNode> nodes;
    // Only read at this point. Parsing waits until the log redirection exists, so that log lines
    // from the parser do not mix with the JSON on standard output.
    std::optional<QString> subscription;
    if (nodesPath)
        nodes = readNodesFile(*nodesPath);
    else
        subscription = readUtf8InputFile(*subPath);
    AppConfigService config;
    if (const std::optional<QString> path = options.value(QStringLiteral("--config")))
        loadConfigFile(*path, config);

    const LogToStandardError logs;
    if (subscription)
        nodes = ProtocolParser::parse(*subscription);
    // A remote campus-network source loads as in the application.
    ScratchGeneration scratch(config, CorePorts::standard().mixedPortDefault);
    // The coroutine uses the service by reference, and scratch stays in scope until runToEnd has
    // returned.
    const Json out = runToEnd(convertNodes(scratch.generation.service, nodes));
    printJson(out);
    return 0;
}

// --- gen config ---

QCoro::Task<GeneratedClashConfig> generateConfig(ClashConfigService &service, CustomRulesService &rules,
                                                 SecureStorage &storage, std::optional<QString> localRules,
                                                 Subscription subscription, std::optional<QString> text,
                                                 QString userAgent)
{
    // Reuses the seeding steps of gen rules with an empty operation list: the text is stored, the
    // service initialised and the rules merged, and the empty result array is dropped. This has to
    // finish before the generation below, whose service was built over the same rules object.
    // Without --rules the block is skipped, and nothing here initialises the rules service.
    if (localRules) {
        const QList<RuleOperation> none;
        co_await runRuleOperations(rules, storage, localRules, none);
    }
    const GeneratedClashConfig result = co_await SubscriptionService::generateClashConfigFrom(
        service, std::move(subscription), std::move(text), std::move(userAgent));
    co_return result;
}

// Accepts subscription text or a node list. With --sub both the parsed nodes and the original text
// reach the generator; with --nodes the text stays unset, so the generator has only the nodes to
// work from.
int configCommand(const QStringList &args)
{
    const CliOptions options = CliOptions::parse(args,
                                                 {{{QStringLiteral("--sub")}},
                                                  {{QStringLiteral("--nodes")}},
                                                  {{QStringLiteral("--config")}},
                                                  {{QStringLiteral("--template")}},
                                                  {{QStringLiteral("--fetch-url")}},
                                                  {{QStringLiteral("--header")}},
                                                  {{QStringLiteral("--rules")}},
                                                  {{QStringLiteral("--port")}},
                                                  {{QStringLiteral("--ipv6")}, OptionSpec::Arity::flag}},
                                                 kConfigUsage);
    options.expectPositional(0, 0);
    const std::optional<QString> subPath = options.value(QStringLiteral("--sub"));
    const std::optional<QString> nodesPath = options.value(QStringLiteral("--nodes"));
    if (nodesPath.has_value() == subPath.has_value())
        throw CliError(QStringLiteral("give one of --sub FILE and --nodes NODES.json; usage: ") + kConfigUsage);
    QMap<QString, QString> headers;
    // Only the first colon separates, so a value may hold more of them: "X-Time: 10:30" gives the
    // name X-Time and the value 10:30. Spaces around both parts are trimmed. If a name is
    // repeated, the last value wins, because QMap::insert overwrites.
    for (const QString &header : options.values(QStringLiteral("--header"))) {
        const qsizetype colon = header.indexOf(QLatin1Char(':'));
        if (colon < 0)
            throw CliError(QStringLiteral("--header takes NAME:VALUE, not \"%1\"").arg(header));
        headers.insert(header.left(colon).trimmed(), header.mid(colon + 1).trimmed());
    }
    const int port =
        options.intValue(QStringLiteral("--port"), 1, 65535).value_or(CorePorts::standard().mixedPortDefault);
    std::optional<QString> text;
    QList<ProxyNode> nodes;
    if (nodesPath)
        nodes = readNodesFile(*nodesPath);
    else
        text = readUtf8InputFile(*subPath);
    // All input files are read before the services are created, so an error in one of them ends
    // the command before any generation work.
    const std::optional<QString> rulesPath = options.value(QStringLiteral("--rules"));
    const std::optional<QString> localRules =
        rulesPath ? std::optional<QString>(readUtf8InputFile(*rulesPath)) : std::nullopt;
    AppConfigService config;
    if (const std::optional<QString> path = options.value(QStringLiteral("--config")))
        loadConfigFile(*path, config);
    QString asset = ClashTemplateLoader::kAssetPath;
    if (const std::optional<QString> path = options.value(QStringLiteral("--template")))
        asset = QDir(*path).absolutePath();

    const LogToStandardError logs;
    // Parsing the subscription comes after the log redirection, as in nodesCommand. The text
    // itself is kept, because the generator receives it along with the nodes.
    if (text)
        nodes = ProtocolParser::parse(*text);
    ScratchGeneration scratch(config, port, asset);
    ClashConfigService &service = scratch.generation.service;
    service.setIpv6Enabled(options.has(QStringLiteral("--ipv6")));
    // The nodes are stamped with the current UTC time. An absent --fetch-url is passed on as an
    // empty optional, not as an empty text.
    const Subscription subscription = Subscription::cached(nodes, QDateTime::currentDateTimeUtc(),
                                                           options.value(QStringLiteral("--fetch-url")), headers);
    const GeneratedClashConfig result =
        runToEnd(generateConfig(service, scratch.generation.customRules, scratch.storage, localRules, subscription,
                                text, scratch.generation.agent));
    // The configuration goes out unchanged, without an added newline. The mode line is written to
    // standard error, so redirecting standard output to a file captures the configuration alone.
    writeOut(result.text.toUtf8());
    writeErr(QStringLiteral("mode: ") + clashConfigModeName(result.mode) + QLatin1Char('\n'));
    return 0;
}

}  // namespace

// Lists the command words, argument summary, help text and handler of each subcommand. The
// handlers parse their own options, so the argument summary here has no effect on what is
// accepted.
QList<CliCommand> genCommands()
{
    return {
        {{QStringLiteral("gen"), QStringLiteral("rules")},
         QStringLiteral("(--text FILE | --store DIR [--local FILE] [OP]...)"),
         QStringLiteral("compile a rule text, or run the custom rules service over a secure store in DIR with the "
                        "operations --add URL, --remove URL, --refresh, --remove-local N, --clear-local and "
                        "--structured TYPE VALUE POLICY in order; prints JSON, logs go to standard error"),
         rulesCommand},
        {{QStringLiteral("gen"), QStringLiteral("template")},
         QStringLiteral("[--config APPCONFIG.json] [--template FILE] [--port N] [--ipv6] [--repeat N]"),
         QStringLiteral("build the rule template of one generation (built-in, remote templates, DNS, IPv6) N times "
                        "and print the last as JSON; no core starts"),
         templateCommand},
        {{QStringLiteral("gen"), QStringLiteral("nodes")},
         QStringLiteral("(--nodes NODES.json | --sub FILE) [--config APPCONFIG.json]"),
         QStringLiteral("convert nodes into core proxies with the campus-network replacement and print "
                        "{\"proxies\":[...],\"replaced\":N}"),
         nodesCommand},
        {{QStringLiteral("gen"), QStringLiteral("config")},
         QStringLiteral("(--sub FILE | --nodes NODES.json) [--config APPCONFIG.json] [--template FILE] "
                        "[--fetch-url URL] [--header NAME:VALUE]... [--rules FILE] [--port N] [--ipv6]"),
         QStringLiteral("write the core configuration of a subscription as the connection would (pass-through, "
                        "raw proxies, provider or client-built); YAML on standard output, the logs and a last line "
                        "\"mode: ...\" on standard error; no core starts"),
         configCommand},
    };
}

}  // namespace tamsel::cli
