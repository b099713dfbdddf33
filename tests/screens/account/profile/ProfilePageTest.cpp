// The profile tab's holder beyond its cards: the quick links with their icons
// and their opening, the first-use tour, the customer-service entry, the menu
// subtitles and the pages the rows open.
#include "screens/account/profile/ProfileEnv.h"

#include "screens/account/profile/QuickLinksModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tamsel;
using testscreens::ProfileEnv;
using testscreens::scenario;

namespace {

// Overrides the panel type in the app config, while scenario() still describes a v2board panel.
const Json kV3board = Json::object({{"panelType", "v3board"}});

// A link with no icon fields set; tests add the ones they need.
QuickLink link(const QString &name, const QString &url = QStringLiteral("https://example.com/"))
{
    QuickLink l;
    l.name = name;
    l.url = url;
    return l;
}

// Only a null pointer means a missing field. An empty string stays a present but blank value,
// which the blank row of the icon table depends on.
std::optional<QString> opt(const char *text)
{
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

const char *kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 2 2"><rect width="2" height="2"/></svg>)";
// Has to differ from kSvg, so that a test can tell which of two markups was picked.
const char *kOtherSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4"><circle r="2" cx="2" cy="2"/></svg>)";

}  // namespace

// The chain is markup, then brand name, then default icon. For markup and brand, the field of the
// current brightness comes first and the other one stands in when it is missing. Markup of the
// other brightness still wins over a brand of the current one, as the fourth row shows in dark.
TEST(QuickLinksModel, TheIconChainInEachBrightness)
{
    struct Row {
        // The link's four icon fields; null leaves a field unset.
        const char *svgDark, *svgLight, *iconDark, *iconLight;
        // The kind expected in dark and in light mode.
        const char *dark, *light;
    };
    const Row rows[] = {
        {kSvg, nullptr, nullptr, nullptr, "svg:dark", "svg:dark"},
        {nullptr, kSvg, nullptr, nullptr, "svg:light", "svg:light"},
        {kSvg, kOtherSvg, nullptr, nullptr, "svg:dark", "svg:light"},
        // Markup wins over a brand name.
        {nullptr, kSvg, "telegram", nullptr, "svg:light", "svg:light"},
        {nullptr, nullptr, "telegram", nullptr, "brand:telegram", "brand:telegram"},
        {nullptr, nullptr, nullptr, "telegram", "brand:telegram", "brand:telegram"},
        {nullptr, nullptr, "X_dark", "X_light", "brand:X_dark", "brand:X_light"},
        // No such asset, or a name that would leave the folder: the default icon.
        {nullptr, nullptr, "tiktok", nullptr, "default:dark", "default:light"},
        {nullptr, nullptr, "../customer_service", nullptr, "default:dark", "default:light"},
        {nullptr, nullptr, nullptr, nullptr, "default:dark", "default:light"},
        // Blank fields count as missing.
        {"  ", nullptr, "", nullptr, "default:dark", "default:light"},
    };
    // Every row runs in both modes, because a fallback to the other brightness shows only in the
    // mode whose own field is missing.
    for (const bool dark : {true, false}) {
        for (const Row &row : rows) {
            SCOPED_TRACE(std::string(dark ? "dark " : "light ") + (row.iconDark ? row.iconDark : "-"));
            QuickLink l = link(QStringLiteral("A"));
            l.iconSvgDark = opt(row.svgDark);
            l.iconSvgLight = opt(row.svgLight);
            l.iconDark = opt(row.iconDark);
            l.iconLight = opt(row.iconLight);
            QuickLinksModel model;
            // Attached before the links are set, so the tester also watches the model's change
            // signals and aborts on a broken model contract.
            QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
            model.setLinks({l}, dark);
            const QuickLinksModel::Icon icon = model.iconOf(0);
            EXPECT_EQ(icon.kind.toStdString(), dark ? row.dark : row.light);
            const QString source = model.data(model.index(0), QuickLinksModel::IconSourceRole).toString();
            // Each row must yield an image, the defaults included, because the real asset folder
            // has the default icons.
            EXPECT_FALSE(source.isEmpty());
            if (icon.kind.startsWith(QStringLiteral("svg"))) {
                // The markup chosen travels in the image id.
                const QString id = source.section(u'/', 3);
                const QByteArray markup = QByteArray::fromBase64(id.toLatin1(), QByteArray::Base64UrlEncoding);
                // Taken from the kind and not from the mode: a link with only light markup gives
                // svg:light in dark mode too, and the light text must then be in the id.
                const bool darkMarkup = icon.kind == QStringLiteral("svg:dark");
                EXPECT_EQ(markup, QByteArray(darkMarkup ? (row.svgDark ? row.svgDark : "") : row.svgLight));
            }
            if (icon.kind.startsWith(QStringLiteral("default"))) {
                // Unlike a brand, the default icon follows the mode alone.
                EXPECT_TRUE(source.endsWith(dark ? QStringLiteral("default_link_dark.svg")
                                                 : QStringLiteral("default_link_light.svg")));
            }
        }
    }
}

// A temporary folder stands in for the assets so that the default icon can be absent first and
// added later.
TEST(QuickLinksModel, WithoutTheDefaultAssetTheGlyphShows)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The only asset at first, so "youtube" finds no file, and neither do the defaults.
    testutil::writeFile(folder.filePath(QStringLiteral("telegram.svg")), kSvg);
    QuickLink brand = link(QStringLiteral("TG"));
    brand.iconDark = QStringLiteral("telegram");
    QuickLink missing = link(QStringLiteral("YT"));
    missing.iconDark = QStringLiteral("youtube");
    QuickLinksModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Light mode with only dark names set, so the brand is also found through the other
    // brightness. The links go in before the folder, which means setAssetFolder() has to resolve
    // the icons of existing rows again.
    model.setLinks({brand, missing, link(QStringLiteral("none"))}, false);
    model.setAssetFolder(folder.path());
    EXPECT_EQ(model.iconOf(0).kind, QStringLiteral("brand:telegram"));
    // The fallback is the default icon, and there is none yet.
    EXPECT_TRUE(model.iconOf(0).fallback.isEmpty());
    EXPECT_EQ(model.iconOf(1).kind, QStringLiteral("glyph"));
    EXPECT_EQ(model.iconOf(2).kind, QStringLiteral("glyph"));
    // A glyph has no image, so the view gets an empty source.
    EXPECT_TRUE(model.data(model.index(2), QuickLinksModel::IconSourceRole).toString().isEmpty());

    // The default asset arrives: the brand keeps it as its fallback.
    testutil::writeFile(folder.filePath(QStringLiteral("default_link_light.svg")), kSvg);
    // The path is the same as before. The call must look at the folder again all the same, or the
    // new file would go unnoticed.
    model.setAssetFolder(folder.path());
    EXPECT_TRUE(model.iconOf(0).fallback.endsWith(QStringLiteral("default_link_light.svg")));
    // The link whose brand has no file moves from the glyph to the default icon.
    EXPECT_EQ(model.iconOf(1).kind, QStringLiteral("default:light"));
}

// An address must first pass the holder's own check of its scheme and form; only then is the
// launcher asked, and its refusal or exception gets a text of its own.
TEST(ProfileQuickLinks, OnlyWebMailAndTelegramAddressesOpenAndEachFailureShowsItsSnackBar)
{
    struct Row {
        const char *url;
        RecordingUrlLauncher::Answer answer;
        // Whether the launcher was reached at all, which is separate from whether it succeeded.
        bool launched;
        // Null when no snack bar is expected.
        const char *snackBar;
    };
    const Row rows[] = {
        {"https://example.com/a", RecordingUrlLauncher::Answer::opened, true, nullptr},
        {"mailto:help@example.com", RecordingUrlLauncher::Answer::opened, true, nullptr},
        {"tg://resolve?domain=demo", RecordingUrlLauncher::Answer::opened, true, nullptr},
        {"https://example.com/b", RecordingUrlLauncher::Answer::refused, true, "无法打开此链接"},
        {"https://example.com/c", RecordingUrlLauncher::Answer::throws, true, "打开链接失败"},
        {"file:///etc/passwd", RecordingUrlLauncher::Answer::opened, false, "无法打开此链接"},
        {"javascript:alert(1)", RecordingUrlLauncher::Answer::opened, false, "无法打开此链接"},
        {"vnd.youtube://watch", RecordingUrlLauncher::Answer::opened, false, "无法打开此链接"},
        {"http://[::1", RecordingUrlLauncher::Answer::opened, false, "无法打开此链接"},
        {"", RecordingUrlLauncher::Answer::opened, false, "无法打开此链接"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.url);
        ProfileEnv env(scenario(Json::object()));
        env.user.config.setQuickLinks({link(QStringLiteral("L"), QString::fromUtf8(row.url))});
        ProfileState &s = env.start();
        env.launcher.setAnswer(row.answer);
        QSignalSpy snacks(&s, &ProfileState::snackBarShown);
        s.openQuickLink(0);
        // The launcher records an address even when it then refuses or throws, and it must get the
        // text exactly as configured.
        EXPECT_EQ(env.launcher.launched(), row.launched ? QStringList{QString::fromUtf8(row.url)} : QStringList());
        EXPECT_EQ(s.snackBars(), row.snackBar ? QStringList{QString::fromUtf8(row.snackBar)} : QStringList());
        EXPECT_EQ(snacks.count(), row.snackBar ? 1 : 0);
        EXPECT_EQ(s.snackBar(), row.snackBar ? QString::fromUtf8(row.snackBar) : QString());
        // Clears the text on show but not the history in snackBars(), which the last check of the
        // loop still counts.
        s.hideSnackBar();
        EXPECT_TRUE(s.snackBar().isEmpty());
        // Nothing to tap beyond the list.
        s.openQuickLink(1);
        s.openQuickLink(-1);
        // Indexes 1 and -1 lie outside a list of one link; they must be ignored without adding a
        // message.
        EXPECT_EQ(s.snackBars().size(), row.snackBar ? 1 : 0);
    }
}

// The configuration changes after the holder has started, so the list cannot be a copy taken once
// at the start.
TEST(ProfileQuickLinks, TheListFollowsTheConfigurationAndTheBrightness)
{
    ProfileEnv env(scenario(Json::object()));
    ProfileState &s = env.start();
    EXPECT_EQ(s.quickLinks()->count(), 0);
    EXPECT_TRUE(s.toJson().at("quickLinks").empty());

    // A section that loads later shows when the tab builds again.
    QuickLink tg = link(QStringLiteral("TG"), QStringLiteral("https://t.me/demo"));
    tg.iconLight = QStringLiteral("telegram");
    env.user.config.setQuickLinks({tg});
    // The refresh makes the holder read the links again.
    testutil::runSync(s.refresh());
    ASSERT_EQ(s.quickLinks()->count(), 1);
    // The link has a light name only, so in dark mode the brand must come from the other
    // brightness.
    s.setDark(true);
    EXPECT_EQ(s.toJson().at("quickLinks"),
              parseJson(std::string_view(R"([{"name": "TG", "url": "https://t.me/demo", "icon": "brand:telegram"}])")));
}

// A step is queued when its entry exists and its stored flag is not set. The guide switch matters
// for the customer-service step alone: with it off, the quick links are still introduced.
TEST(ProfileTour, TheStepsFollowTheSwitchTheCustomerServiceAndTheFlags)
{
    struct Row {
        const char *name;
        bool showGuide;
        bool service;
        bool links;
        // The stored flags as an earlier run would have left them.
        bool serviceShown;
        bool linksShown;
        // The expected queue in order; customer service comes before the quick links.
        QStringList steps;
    };
    const Row rows[] = {
        {"both", true, true, true, false, false, {"customerService", "quickLinks"}},
        {"no service", true, false, true, false, false, {"quickLinks"}},
        {"switch off", false, true, true, false, false, {"quickLinks"}},
        {"no links", true, true, false, false, false, {"customerService"}},
        {"service seen", true, true, true, true, false, {"quickLinks"}},
        {"both seen", true, true, true, true, true, {}},
        {"nothing", true, false, false, false, false, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Json config = Json::object();
        if (row.service)
            config["customerService"] = Json::object(
                {{"crisp", Json::object({{"websiteId", "site-1"}})}, {"showFirstTimeGuide", row.showGuide}});
        else
            config["customerService"] = Json::object({{"showFirstTimeGuide", row.showGuide}});
        // The customer-service section goes in with the config, while links and flags are set on
        // the running environment. All of it is in place before start().
        ProfileEnv env(scenario(Json::object()), config);
        if (row.links)
            env.user.config.setQuickLinks({link(QStringLiteral("A"))});
        if (row.serviceShown)
            env.user.preferences.setValue(ProfileState::kCustomerServiceGuideKey, true);
        if (row.linksShown)
            env.user.preferences.setValue(ProfileState::kQuickLinksGuideKey, true);
        ProfileState &s = env.start();
        EXPECT_EQ(s.customerServiceShown(), row.service);
        // Makes the tour ready to show. Without it the steps would be queued but held back.
        s.firstFrameShown();
        EXPECT_TRUE(s.isTourReady());
        testutil::runSync(s.checkCustomerServiceGuide());
        EXPECT_EQ(s.tourSteps(), row.steps);
        // Stored as soon as queued; a flag once set stays.
        EXPECT_EQ(env.user.preferences.getBool(ProfileState::kCustomerServiceGuideKey).value_or(false),
                  row.serviceShown || row.steps.contains(QStringLiteral("customerService")));
        // A flag is true if it was stored before or if its step was queued now. In the "no links"
        // row it stays unset, so the step can still be shown once links exist.
        EXPECT_EQ(env.user.preferences.getBool(ProfileState::kQuickLinksGuideKey).value_or(false),
                  row.linksShown || row.steps.contains(QStringLiteral("quickLinks")));

        // A tap moves on; the last one ends the tour.
        for (const QString &step : row.steps) {
            EXPECT_EQ(s.tourStep(), step);
            // True for the final step only; with a single step that is the first one too.
            EXPECT_EQ(s.tourLastStep(), step == row.steps.last());
            s.nextTourStep();
        }
        // Holds for the rows without steps as well, where the tour never becomes active.
        EXPECT_TRUE(s.tourStep().isEmpty());
        EXPECT_EQ(s.toJson().at("tour").at("active"), false);
    }
}

// Two holders share one environment here. The first uses up its check on an empty page; the second
// shows that the limit belongs to the holder and not to the stored preferences.
TEST(ProfileTour, TheCheckRunsOncePerPageLifeAlsoWhenItFoundNothingAndNeedsTheFirstFrame)
{
    ProfileEnv env(scenario(Json::object()));
    ProfileState &s = env.start();
    // Zero timers run in order: this one runs after the check that the visit queued.
    const auto afterQueuedWork = [] {
        bool ran = false;
        // Waiting for this timer is the way to prove that nothing happened: once it has fired, an
        // earlier queued check has had its turn.
        QTimer::singleShot(0, [&ran] { ran = true; });
        return testutil::waitUntil([&ran] { return ran; });
    };
    // Nothing to show on the first visit...
    s.firstFrameShown();
    // Queues the check instead of running it, so its result can be read only after the event loop
    // has turned.
    s.pageVisible();
    // Must hold before links are added, or the first check might still find them.
    ASSERT_TRUE(afterQueuedWork());
    // ...then links arrive: later visits of this page do not check again.
    env.user.config.setQuickLinks({link(QStringLiteral("A"))});
    s.pageVisible();
    s.pageVisible();
    ASSERT_TRUE(afterQueuedWork());
    EXPECT_TRUE(s.tourSteps().isEmpty());
    // No value at all, as opposed to false: the flag was never written, so a later page can still
    // introduce the links.
    EXPECT_EQ(env.user.preferences.getBool(ProfileState::kQuickLinksGuideKey), std::nullopt);

    // Before the first frame the step is queued and stored but not shown.
    ProfileState early;
    // The links set above are still configured, so this holder does have a step to queue.
    early.start(env.context);
    QSignalSpy tours(&early, &ProfileState::tourRequested);
    // Calls the check directly and leaves out firstFrameShown(), the one thing that is being
    // withheld.
    testutil::runSync(early.checkCustomerServiceGuide());
    // The view is asked to show the tour by this signal, so none may be sent yet.
    EXPECT_EQ(tours.count(), 0);
    EXPECT_EQ(early.toJson().at("tour").at("ready"), false);
    EXPECT_EQ(env.user.preferences.getBool(ProfileState::kQuickLinksGuideKey), true);
    // Lets the version read begun by start() finish before this local holder goes out of scope.
    EXPECT_TRUE(testutil::waitUntil([&] { return !early.appVersion().isEmpty(); }));
}

// The entry depends on the configuration and the dot on the unread count. The dot therefore turns
// on even in the unconfigured pass, where the entry itself is not shown.
TEST(ProfileHeader, TheCustomerServiceEntryAndItsDotFollowTheConfigurationAndTheStream)
{
    for (const bool configured : {false, true}) {
        SCOPED_TRACE(configured);
        Json config = Json::object();
        if (configured)
            config["customerService"] = parseJson(std::string_view(R"({"crisp": {"websiteId": "site-1"}})"));
        ProfileEnv env(scenario(Json::object()), config);
        ProfileState &s = env.start();
        EXPECT_EQ(s.toJson().at("customerServiceShown"), configured);
        // Created after start(), so that changes made while loading are not counted.
        QSignalSpy changes(&s, &ProfileState::changed);
        EXPECT_EQ(s.toJson().at("unreadDot"), false);
        env.user.customerService.setUnreadCount(3);
        // At least one, because how many signals a single count change causes is not fixed.
        EXPECT_GE(changes.count(), 1);
        EXPECT_EQ(s.toJson().at("unreadDot"), true);
        // Going back to zero has to clear the dot again, not just stop it from being set.
        env.user.customerService.setUnreadCount(0);
        EXPECT_EQ(s.toJson().at("unreadDot"), false);
    }
}

// Both subtitles are put together from the features that are on, so each row pairs a set of
// switches with the exact text expected.
TEST(ProfileMenu, TheSubtitlesOfTheUserSettingsAndMoreOptionsRows)
{
    struct Row {
        const char *name;
        // JSON text for the config's features section; the telegram field is the same for its own
        // section.
        const char *features;
        Json user;
        const char *telegram;
        const char *userSettings;
        const char *moreOptions;
    };
    // Up to three names are listed in full. With four or more the first three are shown and the
    // ending stands for the rest: the second row has gift card, settings, about and account
    // deletion, so the last is left out. In the fourth row the stored telegram_id changes the
    // settings subtitle to the bound text.
    const Row rows[] = {
        {"three names", R"({"giftcard": false, "ticket": false, "deleteAccount": true})", Json::object(),
         R"({"binding": false})", "邮件通知", "设置、关于、注销账户"},
        {"four names", R"({"giftcard": true, "ticket": false, "deleteAccount": true})", Json::object(),
         R"({"binding": false})", "邮件通知", "礼品卡、设置、关于等"},
        {"all", R"({"giftcard": true, "ticket": true, "deleteAccount": true, "depositAmounts": [10]})", Json::object(),
         R"({"binding": true})", "邮件通知、Telegram", "礼品卡、充值、我的工单等"},
        {"bound", R"({"giftcard": false, "ticket": false, "deleteAccount": false})",
         Json::object({{"telegram_id", 12345}}), R"({"binding": true})", "Telegram 已绑定", "设置、关于"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Json config = kV3board;
        config["features"] = parseJson(std::string_view(row.features));
        config["telegram"] = parseJson(std::string_view(row.telegram));
        Json panel = scenario(row.user);
        // The panel offers Telegram in every row, so whether it appears in the subtitle depends on
        // the row's binding switch.
        panel["userConfig"] = Json::object({{"is_telegram", 1}});
        ProfileEnv env(panel, config);
        ProfileState &s = env.start();
        EXPECT_EQ(s.userSettingsSubtitle().toStdString(), row.userSettings);
        EXPECT_EQ(s.menuFeatureSubtitle().toStdString(), row.moreOptions);
        const Json menu = s.toJson().at("menu");
        // The row must be the last in the menu, and its JSON subtitle must agree with the getter
        // checked above.
        EXPECT_EQ(menu.back().at("row"), "moreOptions");
        EXPECT_EQ(menu.back().at("subtitle"), row.moreOptions);
    }
}

// All the taps go to one holder, so pushed() collects them in order and is compared once at the
// end.
TEST(ProfileMenu, TheRowsAndTheChipOpenTheirPagesByRoute)
{
    ProfileEnv env(scenario(Json::object()), kV3board);
    ProfileState &s = env.start();
    // "nosuch" matches no row and must push nothing.
    for (const char *row : {"orders", "trafficLog", "invite", "userSettings", "moreOptions", "nosuch"})
        s.tapMenuRow(QString::fromLatin1(row));
    s.tapCheckin();
    // Seven taps give six pages: five from the known rows and one from the check-in chip.
    EXPECT_EQ(s.pushed(), QStringList({"OrdersScreen", "TrafficLogScreen", "InviteScreen", "UserSettingsScreen",
                                       "MoreOptionsScreen", "CheckinScreen"}));
    EXPECT_EQ(s.toJson().at("pushed").size(), 6u);
}
