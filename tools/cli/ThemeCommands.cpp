/*
 * Starts a ThemeProvider over a secure store, gives it the theme section of a configuration,
 * replays the chosen actions and prints what comes out as one JSON line. showCommand does this in
 * a fixed order: check the arguments, fill the store, initialise the provider, apply the
 * configuration, run the actions, wait for their writes, then print. The provider shares one
 * VorlaTheme with the light and dark theme builders, which are called after the actions. At the
 * end the stored keys are read through a second SecureStorage, so the output shows what was really
 * saved. The helpers above it turn colours, optional texts and theme parts into JSON.
 */
#include "cli/ThemeCommands.h"

#include "cli/CliAsync.h"
#include "cli/CliOptions.h"
#include "cli/ConfigCommands.h"

#include "config/AppConfig.h"
#include "config/AppConfigService.h"
#include "config/ConfigFieldReaders.h"
#include "platform/AppFolders.h"
#include "platform/PlatformCredentialStore.h"
#include "storage/SecureStorage.h"
#include "theme/ThemeData.h"
#include "theme/ThemeProvider.h"
#include "theme/VorlaTheme.h"
#include "util/ColorUtil.h"
#include "util/Json.h"
#include "util/Log.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <optional>

namespace tamsel::cli {

namespace {

// themeCommands repeats these options for the command list; the two have to agree.
const QString kUsage = QStringLiteral(
    "tesmer-cli theme show --config FILE [--mode light|dark] [--data DIR] [--stored KEY=VALUE]... [--preset ID] "
    "[--seed COLOUR] [--reset] [--cycle-mode]");

// rgba() packs alpha first, so the text is #AARRGGBB: opaque red becomes #FFFF0000. Padding to
// eight digits keeps the leading zeros of a low alpha, as in #00000000 for transparent black.
Json colourJson(const QColor &colour)
{
    return QStringLiteral("#%1").arg(colour.rgba(), 8, 16, QLatin1Char('0')).toUpper().toStdString();
}

// A missing text becomes null, while an empty one stays an empty string, so the reader can tell
// them apart.
Json textOrNull(const std::optional<QString> &text)
{
    return text ? configjson::toJson(*text) : Json(nullptr);
}

// Keeps the order of the list, which matters for gradients; an empty list gives [].
Json coloursJson(const QList<QColor> &colours)
{
    Json out = Json::array();
    for (const QColor &c : colours)
        out.push_back(colourJson(c));
    return out;
}

// One action of the command line, in the order given.
struct Action {
    QString option;
    // Empty for --reset and --cycle-mode, which are flags.
    QString value;
};

// Goes through the occurrences and not through has() or value(), as order and repeats count:
// "--preset a --reset --preset a" gives three actions. Options that are no action, such as --mode,
// are passed over.
QList<Action> actionsInOrder(const CliOptions &options)
{
    const QStringList steps = {QStringLiteral("--preset"), QStringLiteral("--seed"), QStringLiteral("--reset"),
                               QStringLiteral("--cycle-mode")};
    QList<Action> actions;
    for (const CliOptions::Occurrence &occurrence : options.occurrences()) {
        // value(0) gives an empty string for a flag without values, where an index would be out of
        // range.
        if (steps.contains(occurrence.name))
            actions << Action{occurrence.name, occurrence.values.value(0)};
    }
    return actions;
}

// Lays out the parts of the theme outside the colour scheme and the text styles, which showCommand
// adds itself.
Json themeJson(const ThemeData &t)
{
    Json card = Json::object();
    card["color"] = colourJson(t.card.color);
    card["elevation"] = t.card.elevation;
    card["radius"] = t.card.radius;
    card["borderColor"] = colourJson(t.card.borderColor);
    card["borderWidth"] = t.card.borderWidth;
    Json button = Json::object();
    button["background"] = colourJson(t.raisedButton.background);
    button["foreground"] = colourJson(t.raisedButton.foreground);
    button["elevation"] = t.raisedButton.elevation;
    button["paddingHorizontal"] = t.raisedButton.paddingHorizontal;
    button["paddingVertical"] = t.raisedButton.paddingVertical;
    button["radius"] = t.raisedButton.radius;
    Json input = Json::object();
    input["fill"] = colourJson(t.inputField.fill);
    input["padding"] = t.inputField.padding;
    input["radius"] = t.inputField.radius;
    // Null means that the theme sets no border colour, which is not the same as a transparent one.
    input["borderColor"] = t.inputField.borderColor ? colourJson(*t.inputField.borderColor) : Json(nullptr);

    Json out = Json::object();
    out["primaryColor"] = colourJson(t.primaryColor);
    out["scaffoldBackground"] = colourJson(t.scaffoldBackground);
    out["divider"] = colourJson(t.divider);
    out["icon"] = colourJson(t.icon);
    out["card"] = card;
    out["raisedButton"] = button;
    out["inputField"] = input;
    return out;
}

// Wrong options, colours and preset ids are all refused before the data folder is made or the log
// function replaced, so a rejected call leaves nothing behind.
int showCommand(const QStringList &args)
{
    const CliOptions options = CliOptions::parse(args,
                                                 {{{QStringLiteral("--config")}},
                                                  {{QStringLiteral("--mode")}},
                                                  dataOption(),
                                                  {{QStringLiteral("--stored")}},
                                                  {{QStringLiteral("--preset")}},
                                                  {{QStringLiteral("--seed")}},
                                                  {{QStringLiteral("--reset")}, OptionSpec::Arity::flag},
                                                  {{QStringLiteral("--cycle-mode")}, OptionSpec::Arity::flag}},
                                                 kUsage);
    options.expectPositional(0, 0);
    const std::optional<QString> configPath = options.value(QStringLiteral("--config"));
    if (!configPath)
        throw CliError(QStringLiteral("--config FILE is required; usage: ") + kUsage);
    // Chooses only which of the two themes is built for the output. The provider never hears of
    // it: its own mode comes from the store and --cycle-mode and is printed apart, as "themeMode".
    const QString mode = options.valueOr(QStringLiteral("--mode"), QStringLiteral("light"));
    if (mode != QLatin1String("light") && mode != QLatin1String("dark"))
        throw CliError(QStringLiteral("--mode must be light or dark, not \"%1\"").arg(mode));
    QList<std::pair<QString, QString>> stored;
    for (const QString &pair : options.values(QStringLiteral("--stored"))) {
        // Cuts at the first equals sign, so a value may contain more of them: "a=b=c" stores "b=c"
        // under "a", and "a=" stores an empty value.
        const qsizetype cut = pair.indexOf(QLatin1Char('='));
        if (cut < 0)
            throw CliError(QStringLiteral("--stored takes KEY=VALUE, not \"%1\"").arg(pair));
        stored << std::pair{pair.left(cut), pair.mid(cut + 1)};
    }
    const QList<Action> actions = actionsInOrder(options);
    // Checked for each --seed up front, which is what lets the loop further down dereference
    // parseHexColor without a test.
    for (const Action &action : actions) {
        if (action.option == QLatin1String("--seed") && !parseHexColor(action.value))
            throw CliError(QStringLiteral("--seed takes a colour, not \"%1\"").arg(action.value));
    }

    AppConfigService config;
    loadConfigFile(*configPath, config);
    const ThemeConfig section = config.configOrDefault()->theme();
    // Checked before the provider starts, so that the error is the only line.
    const QList<ThemePreset> offered = section.presets.isEmpty() ? ThemeProvider::builtInPresets() : section.presets;
    // Ids are compared with the configuration's presets, or with the built-in ones only if it has
    // none; the two lists are never merged. known is worked out for the other actions too, but
    // matters for --preset alone.
    for (const Action &action : actions) {
        const bool known =
            std::any_of(offered.begin(), offered.end(), [&](const ThemePreset &p) { return p.id == action.value; });
        if (action.option == QLatin1String("--preset") && !known)
            throw CliError(QStringLiteral("--preset: no offered preset has the id \"%1\"").arg(action.value));
    }

    // Lives until the function returns and then removes its folder. With --data it stays null, so
    // the given folder and its contents are kept for the next run.
    std::unique_ptr<QTemporaryDir> scratch;
    QString folder;
    // mkpath also succeeds for a folder that is already there, so an earlier run's store can be
    // used again.
    if (options.has(QStringLiteral("--data"))) {
        folder = *options.value(QStringLiteral("--data"));
        if (!QDir().mkpath(folder))
            throw CliError(QStringLiteral("cannot create the data folder %1").arg(folder));
    } else {
        scratch = std::make_unique<QTemporaryDir>();
        if (!scratch->isValid())
            throw std::runtime_error("cannot create a temporary folder");
        folder = scratch->path();
    }

    // Sends log lines to standard error while the provider works; the earlier function is kept and
    // put back before the result is printed.
    const LogFunction previous = setLogFunction([](const QString &line) { writeErr(line + QLatin1Char('\n')); });
    FixedAppFolders folders(folder);
    MemoryCredentialStore platform;
    SecureStorage storage(folders, platform);
    // Written before the provider exists, so that its init finds these values as if an earlier run
    // had stored them.
    for (const auto &[key, value] : stored)
        runToEnd(storage.write(key, value));

    VorlaTheme current;
    ThemeProvider provider(storage, current);
    // Wraps init in a task that yields a value for runToEnd. The provider comes in as a parameter,
    // so the coroutine's frame holds the reference itself and needs nothing from the lambda
    // object.
    runToEnd([](ThemeProvider &p) -> QCoro::Task<bool> {
        co_await p.init();
        co_return true;
    }(provider));
    // Follows init, so the configuration meets a provider that has already read its stored
    // choices.
    provider.onThemeConfig(section);

    // The last branch needs no test: actionsInOrder lets four names through and three are handled
    // before it, which leaves --cycle-mode.
    for (const Action &action : actions) {
        if (action.option == QLatin1String("--preset")) {
            provider.selectPreset(action.value);
        } else if (action.option == QLatin1String("--seed")) {
            provider.selectCustomColor(*parseHexColor(action.value));
        } else if (action.option == QLatin1String("--reset")) {
            provider.resetToConfigColors();
        } else {
            provider.cycleThemeMode();
        }
    }
    // The actions are plain calls that return without being awaited. Without this wait, the
    // reading at the end could find the store as it was before them.
    runToEnd([](ThemeProvider &p) -> QCoro::Task<bool> {
        co_await p.waitForStore();
        co_return true;
    }(provider));

    Json out = Json::object();
    out["mode"] = mode.toStdString();
    // Null when the provider has no mode set, and so with the selected preset and the custom
    // colour below.
    out["themeMode"] =
        provider.themeMode() ? Json(ThemeProvider::storedForm(*provider.themeMode()).toStdString()) : Json(nullptr);
    out["selectedPresetId"] = textOrNull(provider.selectedPresetId());
    out["customColor"] = provider.customColor() ? colourJson(*provider.customColor()) : Json(nullptr);
    out["allowCustomization"] = provider.allowCustomization();
    Json presets = Json::array();
    for (const ThemePreset &preset : provider.presets()) {
        Json p = Json::object();
        p["id"] = configjson::toJson(preset.id);
        p["name"] = configjson::toJson(preset.name);
        p["primary"] = configjson::toJson(preset.primary);
        presets.push_back(p);
    }
    out["presets"] = presets;
    // These are the record's own texts, null where it has none; the colours worked out from the
    // same record follow under "colors".
    const ThemeConfig &record = current.current();
    Json raw = Json::object();
    raw["primary"] = textOrNull(record.primary);
    raw["darkBackground"] = textOrNull(record.darkBackground);
    raw["lightBackground"] = textOrNull(record.lightBackground);
    raw["brandCustomerServiceIcon"] = textOrNull(record.brandCustomerServiceIcon);
    out["current"] = raw;

    const bool dark = mode == QLatin1String("dark");
    // Built from the shared VorlaTheme, so the configuration and the actions above are already in
    // it.
    const ThemeData data = dark ? buildDarkTheme(current) : buildLightTheme(current);
    Json scheme = Json::object();
    scheme["brightness"] = dark ? "dark" : "light";
    // The roles go into the same object as "brightness", one entry for each name the scheme lists.
    for (const auto &[name, colour] : data.colorScheme.roles())
        scheme[name] = colourJson(colour);
    out["colorScheme"] = scheme;
    out["theme"] = themeJson(data);
    Json text = Json::object();
    for (const TextStyleSpec &style : data.textTheme) {
        Json s = Json::object();
        s["size"] = style.size;
        s["weight"] = style.weight;
        s["color"] = colourJson(style.color);
        text[style.name] = s;
    }
    out["textTheme"] = text;
    out["fontFamily"] = data.fontFamily.toStdString();
    Json colours = Json::object();
    // Each entry pairs a name with a pointer to a member function, called here on the record. A
    // getter added to that list shows up in the output with no change here.
    for (const auto &getter : ThemeConfig::colourGetters())
        colours[getter.name] = colourJson((record.*getter.get)());
    out["colors"] = colours;
    // Unlike the colours, the gradients are listed by hand, so a new one needs its own line.
    Json gradients = Json::object();
    gradients["darkBackground"] = coloursJson(record.darkBackgroundGradientColors());
    gradients["lightBackground"] = coloursJson(record.lightBackgroundGradientColors());
    gradients["modeGlobal"] = coloursJson(record.modeGlobalGradientColors());
    gradients["modeDirect"] = coloursJson(record.modeDirectGradientColors());
    out["gradients"] = gradients;

    // As the next start would read them from the file.
    SecureStorage reread(folders, platform);
    // The second storage is given the same folder and the same credential store as the first, so
    // it can read what that one wrote.
    Json keys = Json::object();
    for (const QString &key :
         {ThemeProvider::kThemeModeKey, ThemeProvider::kSelectedPresetKey, ThemeProvider::kCustomColorKey}) {
        // A key without a value is left out and does not appear as null.
        if (auto value = runToEnd(reread.read(key)))
            keys[key.toStdString()] = configjson::toJson(*value);
    }
    out["stored"] = keys;
    setLogFunction(previous);
    writeOut(QByteArray::fromStdString(dumpCompact(out)) + '\n');
    return 0;
}

}  // namespace

QList<CliCommand> themeCommands()
{
    return {
        {{QStringLiteral("theme"), QStringLiteral("show")},
         QStringLiteral("--config FILE [--mode light|dark] [--data DIR] [--stored KEY=VALUE]... [--preset ID] "
                        "[--seed COLOUR] [--reset] [--cycle-mode]"),
         QStringLiteral("start the theme provider over the secure store in DIR (a fresh temporary one by default) "
                        "with the configuration's theme, run the actions in order and print the theme in force, "
                        "the choices and the stored keys as JSON"),
         showCommand},
    };
}

}  // namespace tamsel::cli
