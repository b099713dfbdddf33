// The contact links page's state over a real configuration and a recording
// launcher: the brand table, the shown addresses and what a tap opens.
#include "config/AppConfig.h"
#include "config/AppConfigService.h"
#include "platform/AppFolders.h"
#include "platform/RecordingUrlLauncher.h"
#include "screens/support/contacts/ContactLinksModel.h"
#include "shell/Navigator.h"
#include "shell/RecordingUiHost.h"
#include "support/TestUtil.h"

#include "l10n/LookupS.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tamsel;

namespace {

// Checks how configured contact links turn into rows and which of them may be opened. Each test
// hands a JSON text to LinksEnv, which loads it into a real AppConfigService and builds the
// context; ContactLinksState then starts over that context and fills its community and website
// models. The tests read the result through toJson() and see opened addresses in the recording
// launcher. The environment must be declared before the state, which keeps using it, and a later
// setConfig reaches a state that has already started.
struct LinksEnv {
    explicit LinksEnv(const char *config)
    {
        appConfig.setConfig(AppConfig::fromJson(parseJson(std::string_view(config))).config);
        appConfig.setInitialized(true);
    }

    QTemporaryDir dir;
    // The folders take their path from the temporary directory, so that member has to be declared
    // above this one.
    FixedAppFolders folders{dir.path()};
    AppConfigService appConfig;
    Navigator navigator{nullptr};
    RecordingUrlLauncher launcher;
    RecordingUiHost ui;
    // The context is handed the members above, so it comes last and is destroyed first.
    SupportScreenContext context{SupportScreenContext::Services{
        appConfig, navigator, launcher, ui, folders,
        []() -> const S & { return lookupS(QStringLiteral("zh"), QStringLiteral("CN")); }, [] { return false; }}};
};

}  // namespace

TEST(ContactLinks, BrandTable)
{
    struct Row {
        const char *platform;
        bool dark;
        const char *key;
        std::optional<QString> icon;
        const char *color;
    };
    // A name is lower-cased to form its key, with the exact word "twitter" turned into "x" on top.
    // In these rows the dark flag changes only the icon of "x". A key without a brand has no icon
    // and takes the colour #6366F1.
    const Row rows[] = {
        {"Telegram", false, "telegram", QStringLiteral("telegram"), "#2AABEE"},
        {"twitter", false, "x", QStringLiteral("X_light"), "#000000"},
        {"twitter", true, "x", QStringLiteral("X_dark"), "#000000"},
        {"X", true, "x", QStringLiteral("X_dark"), "#000000"},
        // Only the exact lower-case word becomes "x".
        {"Twitter", false, "twitter", std::nullopt, "#6366F1"},
        {"WhatsApp", false, "whatsapp", QStringLiteral("whatsapp-icon"), "#25D366"},
        {"custom", false, "custom", std::nullopt, "#6366F1"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.platform);
        const QString key = ContactLinksModel::brandKey(QString::fromLatin1(row.platform));
        EXPECT_EQ(key, QString::fromLatin1(row.key));
        // Icon and colour are looked up by the derived key and not by the platform's name, so a
        // wrong key shows up in all three checks.
        EXPECT_EQ(ContactLinksModel::brandIconName(key, row.dark), row.icon);
        EXPECT_EQ(ContactLinksModel::brandColor(key), QString::fromLatin1(row.color));
    }
}

TEST(ContactLinks, ShowsAddressesWithoutTheSchemeAndOpensTheConfiguredUrl)
{
    // The input holds entries that must vanish: the discord link has an empty name and the second
    // website is switched off with showInMenu. The telegram channel comes from its own section and
    // is expected as the last community row.
    LinksEnv env(R"({
        "community": [{"platform": "Telegram", "name": "TG", "url": "https://t.me/demo/"},
                      {"platform": "twitter", "name": "X", "url": "x.com/demo"},
                      {"platform": "discord", "name": "", "url": "https://discord.gg/x"}],
        "telegram": {"channelUrl": "https://t.me/channel"},
        "officialWebsites": [{"name": "官网", "url": "http://www.example.com/path"},
                             {"name": "hidden", "url": "https://hidden.example.com", "showInMenu": false}]})");
    ContactLinksState state;
    state.start(env.context);
    QAbstractItemModelTester community(state.community(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester websites(state.websites(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const Json j = state.toJson();
    EXPECT_EQ(dumpCompact(j["community"]), dumpCompact(parseJson(std::string_view(R"([
        {"name": "TG", "address": "t.me/demo/", "url": "https://t.me/demo/", "brand": "telegram",
         "icon": "telegram.svg", "color": "#2AABEE"},
        {"name": "X", "address": "x.com/demo", "url": "x.com/demo", "brand": "x", "icon": "X_light.svg",
         "color": "#000000"},
        {"name": "Telegram 频道", "address": "t.me/channel", "url": "https://t.me/channel", "brand": "telegram",
         "icon": "telegram.svg", "color": "#2AABEE"}])"))));
    EXPECT_EQ(dumpCompact(j["websites"]), dumpCompact(parseJson(std::string_view(
                                              R"([{"name": "官网", "address": "www.example.com/path",
                                                   "url": "http://www.example.com/path"}])"))));
    EXPECT_EQ(j["empty"], false);

    state.setDark(true);
    // Row 1 is the "twitter" entry; its icon changes with the theme without a new start.
    EXPECT_EQ(state.toJson()["community"][1]["icon"], "X_dark.svg");

    // A scheme-less url goes to the launcher's check unchanged and is not opened.
    EXPECT_FALSE(state.open(QStringLiteral("x.com/demo")));
    EXPECT_TRUE(state.open(QStringLiteral("https://t.me/demo/")));
    EXPECT_EQ(env.launcher.launched(), QStringList({"https://t.me/demo/"}));
}

TEST(ContactLinks, OnlyWebMailAndTelegramLeaveTheApplication)
{
    // Nothing is configured, so the page is empty. open() judges the address it is given and does
    // not require it to be one of the rows.
    LinksEnv env("{}");
    ContactLinksState state;
    state.start(env.context);
    EXPECT_TRUE(state.toJson()["empty"].get<bool>());
    // The scheme decides: https, http, mailto and tg pass. Local files, scripts, bare paths,
    // unknown schemes and plain text are refused.
    const std::pair<const char *, bool> rows[] = {
        {"https://example.com", true},      {"http://example.com/a", true}, {"mailto:help@example.com", true},
        {"tg://resolve?domain=demo", true}, {"file:///etc/passwd", false},  {"javascript:alert(1)", false},
        {"/usr/share/app.desktop", false},  {"custom-scheme://x", false},   {"not a url", false},
    };
    for (const auto &[url, opens] : rows)
        EXPECT_EQ(state.open(QString::fromLatin1(url)), opens) << url;
    // The four accepted rows are the only ones recorded, so a refused address is not launched
    // behind a false result.
    EXPECT_EQ(env.launcher.launched().size(), 4);
}

TEST(ContactLinks, AConfigurationReloadShowsWhileThePageIsOpen)
{
    LinksEnv env("{}");
    ContactLinksState state;
    state.start(env.context);
    // The tester stays attached through both reloads and aborts if the rows change without
    // matching signals.
    QAbstractItemModelTester community(state.community(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Attached after start(), so the first fill is not counted and the signal below comes from the
    // reload.
    QSignalSpy changed(&state, &ContactLinksState::changed);
    ASSERT_TRUE(state.empty());
    env.appConfig.setConfig(AppConfig::fromJson(parseJson(std::string_view(R"({
        "community": [{"platform": "discord", "name": "DC", "url": "https://discord.gg/x"}]})")))
                                .config);
    // At least one signal is required; the exact number is left open, as a reload may report more
    // than once.
    EXPECT_GE(changed.count(), 1);
    EXPECT_FALSE(state.empty());
    EXPECT_EQ(state.toJson()["community"][0]["name"], "DC");
    // An empty configuration takes the row away again, so a reload replaces the old links and does
    // not add to them.
    env.appConfig.setConfig(AppConfig::fromJson(Json::object()).config);
    EXPECT_TRUE(state.empty());
}
