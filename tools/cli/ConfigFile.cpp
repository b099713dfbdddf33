/*
 * Reads a configuration file in two steps, first to a JSON object and then to a parsed
 * configuration, and turns each step's own failure type into a CliError that names the path.
 */
#include "cli/ConfigFile.h"

#include "cli/CliCommand.h"
#include "config/ConfigFieldReaders.h"

namespace tamsel::cli {

Json readConfigObject(const QString &path)
{
    const QByteArray bytes = readInputFile(path);
    Json root;
    try {
        root = parseJson(bytes);
    } catch (const JsonError &e) {
        throw CliError(QStringLiteral("%1 is not valid JSON: %2").arg(path, QString::fromUtf8(e.what())));
    }
    // Arrays, numbers and texts are valid JSON too, so the shape is checked apart from the syntax,
    // and parseConfig receives an object from here.
    if (!root.is_object())
        throw CliError(QStringLiteral("%1 does not hold a JSON object (found %2)").arg(path, jsonTypeName(root)));
    return root;
}

ConfigParseResult parseConfig(const QString &path, const Json &root)
{
    try {
        return AppConfig::fromJson(root);
    } catch (const ConfigReadError &e) {
        throw CliError(QStringLiteral("%1 is no readable configuration: %2").arg(path, QString::fromUtf8(e.what())));
    }
}

}  // namespace tamsel::cli
