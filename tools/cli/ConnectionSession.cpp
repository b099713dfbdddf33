#include "cli/ConnectionSession.h"

#include "cli/CliCommand.h"
#include "connection/Base64Text.h"
#include "connection/ProtocolParser.h"

#include <QDateTime>

namespace tamsel::cli {

SubscriptionInput readSubscriptionInput(const std::optional<QString> &subPath, const std::optional<QString> &nodesPath)
{
    const QString raw = readUtf8InputFile(subPath ? *subPath : nodesPath.value_or(QString()));
    SubscriptionInput input;
    const QString body = decodeIfBase64(raw);
    if (subPath)
        input.text = body;
    input.subscription =
        Subscription::real(ProtocolParser::parse(body), QDateTime::currentDateTimeUtc(), QString(), {});
    return input;
}

}  // namespace tamsel::cli
