#include "cli/SubCommands.h"

#include "cli/CliOptions.h"

#include "connection/Base64Text.h"
#include "connection/ProtocolParser.h"
#include "util/Json.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QFile>

namespace tamsel::cli {

namespace {

// Log lines go to standard error while it lives.
class LogToStandardError {
public:
    LogToStandardError() : m_previous(setLogFunction([](const QString &line) { writeErr(line + QLatin1Char('\n')); }))
    {}
    ~LogToStandardError() { setLogFunction(m_previous); }
    LogToStandardError(const LogToStandardError &) = delete;
    LogToStandardError &operator=(const LogToStandardError &) = delete;

private:
    LogFunction m_previous;
};

const QString kParseUsage = QStringLiteral("tesmer-cli sub parse FILE [--raw]");

QString readUtf8File(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw CliError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw CliError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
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

    QList<ProxyNode> nodes;
    {
        const LogToStandardError logs;
        if (!options.has(QStringLiteral("--raw")))
            text = decodeIfBase64(text);
        nodes = ProtocolParser::parse(text);
    }

    Json out = Json::array();
    for (const ProxyNode &node : nodes)
        out.push_back(node.toJson());
    writeOut(QByteArray::fromStdString(dumpCompact(out)) + '\n');
    return 0;
}

}  // namespace

QList<CliCommand> subCommands()
{
    return {
        {{QStringLiteral("sub"), QStringLiteral("parse")},
         QStringLiteral("FILE [--raw]"),
         QStringLiteral("parse a subscription body (Base64 decoded first unless --raw, as a proxy download would) and "
                        "print its nodes as one JSON array; log lines go to standard error"),
         parseCommand},
    };
}

}  // namespace tamsel::cli
