/*
 * Turns command-line options into what a connection session needs: a subscription read from a file
 * and the core session's settings. Exactly one of the two file options is accepted, and its
 * content is decoded if it is Base64 before the nodes are parsed from it.
 */
#include "cli/ConnectionSession.h"

#include "cli/CliCommand.h"
#include "connection/Base64Text.h"
#include "connection/ProtocolParser.h"
#include "core/CorePorts.h"

#include <QDateTime>

namespace tamsel::cli {

SubscriptionInput readSubscriptionInput(const std::optional<QString> &subPath, const std::optional<QString> &nodesPath)
{
    const QString raw = readUtf8InputFile(subPath ? *subPath : nodesPath.value_or(QString()));
    SubscriptionInput input;
    const QString body = decodeIfBase64(raw);
    // The decoded body is kept, not the raw file, so the generation reads the same text as the
    // node parser. It stays empty for --nodes.
    if (subPath)
        input.text = body;
    input.subscription =
        Subscription::real(ProtocolParser::parse(body), QDateTime::currentDateTimeUtc(), QString(), {});
    return input;
}

QList<OptionSpec> connectionSessionOptions()
{
    return {dataOption(),
            {{QStringLiteral("--sub")}},
            {{QStringLiteral("--nodes")}},
            {{QStringLiteral("--config")}},
            {{QStringLiteral("--controller-port")}}};
}

SubscriptionInput subscriptionInputOf(const CliOptions &options, const QString &usage)
{
    const std::optional<QString> subPath = options.value(QStringLiteral("--sub"));
    const std::optional<QString> nodesPath = options.value(QStringLiteral("--nodes"));
    // Equal answers mean that both were given or neither was, and one test refuses both cases.
    if (subPath.has_value() == nodesPath.has_value())
        throw CliError(QStringLiteral("give one of --sub FILE and --nodes FILE; usage: ") + usage);
    return readSubscriptionInput(subPath, nodesPath);
}

CoreSession::Options connectionCoreOptions(const CliOptions &options)
{
    CoreSession::Options out;
    out.dataDir = dataDir(options);
    out.controllerPort =
        options.intValue(QStringLiteral("--controller-port"), 1, 65535).value_or(CorePorts::standard().controllerPort);
    out.appConfigPath = options.value(QStringLiteral("--config"));
    return out;
}

}  // namespace tamsel::cli
