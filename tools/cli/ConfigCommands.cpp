#include "cli/ConfigCommands.h"

#include "config/AppConfig.h"
#include "config/ConfigFieldReaders.h"
#include "util/Json.h"

#include <QFile>

namespace tamsel::cli {

namespace {

constexpr int kMaxDepth = 512;

Json readConfigObject(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw CliError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw CliError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));

    // The readers and writers recurse into nested values; bound the depth
    // so that a hostile file is refused instead of overflowing the stack.
    const Json::parser_callback_t limitDepth = [&path](int depth, Json::parse_event_t, Json &) {
        if (depth > kMaxDepth)
            throw CliError(QStringLiteral("%1 nests deeper than %2 levels").arg(path).arg(kMaxDepth));
        return true;
    };
    Json root;
    try {
        root = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), limitDepth);
    } catch (const nlohmann::json::exception &e) {
        throw CliError(QStringLiteral("%1 is not valid JSON: %2").arg(path, QString::fromUtf8(e.what())));
    }
    if (!root.is_object())
        throw CliError(QStringLiteral("%1 does not hold a JSON object (found %2)").arg(path, jsonTypeName(root)));
    return root;
}

int parseCommand(const QStringList &args)
{
    if (args.size() != 1)
        throw CliError(QStringLiteral("usage: tesmer-cli config parse FILE"));
    const Json root = readConfigObject(args.first());

    ConfigParseResult result;
    try {
        result = AppConfig::fromJson(root);
    } catch (const ConfigReadError &e) {
        throw CliError(
            QStringLiteral("%1 is no readable configuration: %2").arg(args.first(), QString::fromUtf8(e.what())));
    }

    Json out = Json::object();
    out["failedCount"] = result.failedCount;
    out["failedKeys"] = configjson::toJson(result.failedFields);
    out["summary"] = configjson::toJson(result.toString());
    out["config"] = result.config.toJson();
    writeOut(QByteArray::fromStdString(dumpCompact(out)) + '\n');
    return 0;
}

}  // namespace

QList<CliCommand> configCommands()
{
    return {
        {{QStringLiteral("config"), QStringLiteral("parse")},
         QStringLiteral("FILE"),
         QStringLiteral("read a configuration JSON file and print the parse result and the written configuration"),
         parseCommand},
    };
}

}  // namespace tamsel::cli
