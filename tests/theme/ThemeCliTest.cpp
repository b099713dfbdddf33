// tesmer-cli theme show over real files and a real store folder.

#include "support/TestUtil.h"
#include "util/Json.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tamsel;
using testutil::runCommand;

namespace {

// Runs the tesmer-cli executable with "theme show" as a separate process and checks the JSON it
// prints, or its error line. Cli owns a temporary folder for the configuration files; run returns
// the raw result, and show also expects success and parses the output. Every run is a new process,
// so settings pass from one to the next only through a folder given with --data.
struct Cli {
    QTemporaryDir dir;

    QString file(const char *name, const QByteArray &content)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        testutil::writeFile(path, content);
        return path;
    }
    testutil::CommandResult run(const QStringList &args)
    {
        // The tool is looked up beside the test executable, so both must be built into the same
        // folder.
        return runCommand(QCoreApplication::applicationDirPath() + "/tesmer-cli", QStringList{"theme", "show"} + args);
    }
    Json show(const QStringList &args)
    {
        const auto result = run(args);
        // Prints the tool's error text when the exit code is not 0, since the parsing that follows
        // would not explain the failure.
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        return parseJson(result.out.trimmed());
    }
};

}  // namespace

TEST(ThemeCli, ShowsSimpleAndAdvancedConfigurations)
{
    Cli cli;
    const QString simple = cli.file("simple.json", R"({"theme": {"defaultPresetId": "blue"}})");
    const Json light = cli.show({"--config", simple});
    EXPECT_EQ(light["mode"], "light");
    EXPECT_EQ(light["selectedPresetId"], "blue");
    EXPECT_EQ(light["colorScheme"]["brightness"], "light");
    EXPECT_EQ(light["theme"]["scaffoldBackground"], "#FFF0F7FF");
    // A colour without a value is printed as null, so the key is still present.
    EXPECT_EQ(light["theme"]["inputField"]["borderColor"], nullptr);
    // This configuration lists no presets, so the built-in five are offered. The advanced one
    // below lists its own and shows just that.
    EXPECT_EQ(light["presets"].size(), 5u);
    EXPECT_EQ(light["stored"], Json::object()) << "the default preset is not stored";
    EXPECT_EQ(light["textTheme"]["bodySmall"]["color"], "#FF475569");

    const QString advanced = cli.file("advanced.json", R"({"theme": {"mode": "advanced", "primary": "#111111",
        "colors": {"dark": {"background": "#222222"}}, "presets": [{"id": "a", "primary": "#333333"}]}})");
    // 4283096704 is the decimal form of 0xFF4ADE80, a colour with full alpha. It is echoed under
    // "stored" below, yet the current primary stays #111111.
    const QStringList args = {"--config", advanced,
                              "--mode",   "dark",
                              "--stored", "selected_theme_preset=custom",
                              "--stored", "custom_theme_color=4283096704"};
    const Json dark = cli.show(args);
    EXPECT_EQ(dark["mode"], "dark");
    EXPECT_EQ(dark["selectedPresetId"], nullptr) << "advanced without customisation ignores the stored choice";
    EXPECT_EQ(dark["current"]["primary"], "#111111");
    // The six-digit #222222 from the dark colours is printed with its alpha in front, FF for
    // opaque.
    EXPECT_EQ(dark["theme"]["scaffoldBackground"], "#FF222222");
    // The preset was given without a name and receives 默认.
    EXPECT_EQ(dark["presets"], parseJson(std::string_view(R"([{"id":"a","name":"默认","primary":"#333333"}])")));
    EXPECT_EQ(dark["stored"]["custom_theme_color"], "4283096704");
    EXPECT_EQ(dark["colorScheme"]["onError"], "#FF000000");
}

TEST(ThemeCli, ActionsRunInOrderAndTheStoreFolderKeepsThem)
{
    Cli cli;
    QTemporaryDir data;
    const QString config = cli.file("c.json", R"({"theme": {"primary": "#111111"}})");
    // The actions apply from left to right: the seed colour comes after "pink" and replaces it, so
    // the selection ends as "custom". One mode cycle from the initial state stores ThemeMode.dark.
    const Json first =
        cli.show({"--config", config, "--data", data.path(), "--preset", "pink", "--seed", "#4ADE80", "--cycle-mode"});
    EXPECT_EQ(first["selectedPresetId"], "custom");
    EXPECT_EQ(first["customColor"], "#FF4ADE80");
    EXPECT_EQ(first["current"]["primary"], "#FF4ADE80");
    EXPECT_EQ(first["mode"], "light") << "the printed theme does not follow the provider's mode";
    EXPECT_EQ(first["stored"], parseJson(std::string_view(R"({"theme_mode":"ThemeMode.dark",
        "selected_theme_preset":"custom","custom_theme_color":"4283096704"})")));

    // Uses the same data folder. The reset removes the custom colour stored by the first run but
    // keeps the theme mode, and "purple" is then selected because it follows the reset.
    const Json second = cli.show({"--config", config, "--data", data.path(), "--reset", "--preset", "purple"});
    EXPECT_EQ(second["themeMode"], "ThemeMode.dark");
    EXPECT_EQ(second["selectedPresetId"], "purple");
    EXPECT_EQ(second["stored"], parseJson(std::string_view(R"({"theme_mode":"ThemeMode.dark",
        "selected_theme_preset":"purple"})")));
}

TEST(ThemeCli, BadInputGivesOneClearLine)
{
    Cli cli;
    const QString config = cli.file("c.json", "{}");
    const QString list = cli.file("list.json", "[1]");
    // Each case reaches a different check: list.json is valid JSON but not an object, "#12345G"
    // has the right length but a digit that is not hexadecimal, and "theme_mode" lacks the equals
    // sign.
    const std::pair<QStringList, const char *> cases[] = {
        {{"--config", cli.dir.filePath("missing.json")}, "cannot read"},
        {{"--config", list}, "JSON object"},
        {{"--config", config, "--bogus"}, "unknown option: --bogus"},
        {{"--config", config, "--mode", "grey"}, "--mode must be light or dark"},
        {{"--config", config, "--seed", "#12345G"}, "--seed takes a colour"},
        {{"--config", config, "--preset", "nowhere"}, "no offered preset has the id \"nowhere\""},
        {{"--config", config, "--stored", "theme_mode"}, "--stored takes KEY=VALUE"},
    };
    for (const auto &[args, message] : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const auto result = cli.run(args);
        // Bad input ends with code 2 and prints nothing to standard output, so a caller that
        // parses the output never receives half a result.
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.out.isEmpty());
        // Trimmed first, because the final newline would otherwise add an empty second element to
        // the split.
        const QList<QByteArray> lines = result.err.trimmed().split('\n');
        EXPECT_EQ(lines.size(), 1) << result.err.toStdString();
        EXPECT_TRUE(lines.first().contains(message)) << result.err.toStdString();
    }
}
