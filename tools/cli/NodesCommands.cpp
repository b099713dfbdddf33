/*
 * Prints how node names and delays appear in the node list, one JSON object per line. Both
 * commands parse their options, load a configuration if one is given, and run each positional
 * argument through the matching or badge code, so the output follows the same rules as that code.
 * Bad delays are refused up front, before the configuration is read.
 */
#include "cli/NodesCommands.h"

#include "cli/CliOptions.h"
#include "cli/ConfigCommands.h"
#include "config/AppConfig.h"
#include "config/AppConfigService.h"
#include "connection/CountryMatcher.h"
#include "connection/NodeDisplayName.h"
#include "l10n/LookupS.h"
#include "screens/nodes/DelayBadge.h"
#include "util/Json.h"

#include <QRegularExpression>
#include <QSvgRenderer>

#include <limits>

namespace tamsel::cli {

namespace {

const QString kLabelUsage = QStringLiteral("tesmer-cli nodes label [--config FILE] NAME...");
const QString kColorUsage = QStringLiteral("tesmer-cli nodes delay-color [--config FILE] [--locale CODE] MS...");

// The configuration of --config, else the built-in one.
void loadConfig(const CliOptions &options, AppConfigService &config)
{
    // Without --config the service is left as constructed, and configOrDefault() then supplies the
    // theme for the delay colours.
    if (const std::optional<QString> path = options.value(QStringLiteral("--config")))
        loadConfigFile(*path, config);
}

Json textOrNull(const std::optional<QString> &text)
{
    return text ? Json(text->toStdString()) : Json(nullptr);
}

int labelCommand(const QStringList &args)
{
    const CliOptions options = CliOptions::parse(args, {{{QStringLiteral("--config")}}}, kLabelUsage);
    options.expectPositional(1, std::numeric_limits<qsizetype>::max());
    AppConfigService config;
    loadConfig(options, config);
    CountryMatcher matcher(nullptr);
    for (const QString &name : options.positional()) {
        const std::optional<QString> asset = matcher.flagAssetPath(name);
        Json line = Json::object();
        line["name"] = name.toStdString();
        line["display"] = stripFlagEmoji(name).toStdString();
        line["country"] = textOrNull(matcher.countryCode(name));
        line["flagAsset"] = textOrNull(asset);
        // Null means that no flag was found for the name, while false means that a path was found
        // but the resource under ":/" does not load as SVG.
        line["flagRenders"] = asset ? Json(QSvgRenderer(QStringLiteral(":/") + *asset).isValid()) : Json(nullptr);
        writeJsonLine(line);
    }
    return 0;
}

int delayColorCommand(const QStringList &args)
{
    const CliOptions options =
        CliOptions::parse(args, {{{QStringLiteral("--config")}}, {{QStringLiteral("--locale")}}}, kColorUsage);
    options.expectPositional(1, std::numeric_limits<qsizetype>::max());
    // Every value is checked before anything is printed.
    QList<int> delays;
    for (const QString &arg : options.positional()) {
        bool ok = false;
        const int delay = arg.toInt(&ok);
        if (!ok)
            throw CliError(QStringLiteral("not an integer: ") + arg + QStringLiteral("; usage: ") + kColorUsage);
        delays << delay;
    }
    AppConfigService config;
    loadConfig(options, config);
    const ThemeConfig theme = config.configOrDefault()->theme();
    // Both separators are accepted: "zh_CN" and "zh-CN" give "zh" and "CN". A bare "en" gives a
    // single part, and value(1) then returns an empty string instead of reading past the end.
    const QStringList locale = options.valueOr(QStringLiteral("--locale"), QStringLiteral("zh_CN"))
                                   .split(QRegularExpression(QStringLiteral("[_-]")));
    const S &texts = lookupS(locale.value(0), locale.value(1));
    for (int delay : delays) {
        const DelayBadge badge = DelayBadge::of(delay, texts, theme);
        Json line = Json::object();
        line["delay"] = delay;
        line["badge"] = badge.text.toStdString();
        // rgba() packs the colour as 0xAARRGGBB, so opaque red prints as "#FFFF0000". The zero
        // padding to eight digits keeps the alpha byte in place when it is small: alpha 0x0A gives
        // "#0A..." and not a seven-digit value.
        line["color"] = QStringLiteral("#%1").arg(badge.color.rgba(), 8, 16, QLatin1Char('0')).toUpper().toStdString();
        writeJsonLine(line);
    }
    return 0;
}

}  // namespace

QList<CliCommand> nodesCommands()
{
    return {
        {{QStringLiteral("nodes"), QStringLiteral("label")},
         QStringLiteral("[--config FILE] NAME..."),
         QStringLiteral("each node name as the node list shows it: display name, country, flag asset and whether "
                        "the flag loads as SVG"),
         labelCommand},
        {{QStringLiteral("nodes"), QStringLiteral("delay-color")},
         QStringLiteral("[--config FILE] [--locale CODE] MS..."),
         QStringLiteral("each delay as the node list's badge shows it: its text and colour (#AARRGGBB) in the "
                        "configuration's theme"),
         delayColorCommand},
    };
}

}  // namespace tamsel::cli
