// The profile tab and the change-password page through ui_snapshot, against
// tesmer-fakepanel: the tour, the quick links dragged and opened, the header,
// the form's rules and the success dialog that ends on the sign-in page.

#include "SnapshotHarness.h"

#include <QImage>

#include <algorithm>

namespace {

using namespace snapshottest;

// Expected values go through the parser too, so they are compared as data and their spacing does
// not matter.
tamsel::Json json(const char *text)
{
    return tamsel::parseJson(std::string(text));
}

// The demo account at 85 % of its traffic.
tamsel::Json usageScenario()
{
    // Used traffic is u plus d, 850 + 0 of 1000, which gives the 85% of the warning. The expiry
    // lies in the year 2100, so the account does not run out. The password is the one that the
    // change-password runs type as the current one.
    return json(R"({"family": "v2board", "bases": [{"path": "/a"}],
        "accounts": [{"email": "demo@example.com", "password": "demo-pass", "token": "tok-demo",
                      "authData": "Bearer demo-auth"}],
        "user": {"id": 7, "email": "demo@example.com", "username": "Demo", "transfer_enable": 1000, "u": 850, "d": 0,
                 "plan_id": 2, "expired_at": 4102444800, "balance": 1250, "banned": 0}})");
}

// Ten links: a brand icon, inline markup, a name without an asset, none at all.
std::string tenLinks()
{
    std::string out = "[";
    for (int i = 0; i < 10; ++i) {
        if (i)
            out += ", ";
        // Leaves the object open, so that an icon field can follow before the closing brace. For i
        // = 3 it adds the name L3 and an address ending in /3.
        out += R"({"name": "L)" + std::to_string(i) + R"(", "url": "https://example.com/)" + std::to_string(i) + "\"";
        if (i == 0)
            out += R"(, "iconDark": "telegram")";
        // The markup uses single quotes, which need no escaping inside the JSON string.
        if (i == 1)
            out +=
                R"(, "iconSvgLight": "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 2 2'><rect width='2' height='2' fill='#e91e63'/></svg>")";
        if (i == 2)
            out += R"(, "iconLight": "tiktok")";
        out += "}";
    }
    // An address the application does not hand on.
    out += R"(, {"name": "file", "url": "file:///etc/hosts"}])";
    // With this last one the list has eleven entries, the number the tour test expects.
    return out;
}

}  // namespace

TEST_F(SnapshotTool, TheProfileTabsTourQuickLinksAndHeader)
{
    testnet::FakePanelProcess panel(usageScenario());
    // Both tour steps depend on this config: the customer service entry gives the first and the
    // links give the second.
    const std::string more = R"("i18n": {"enabled": true, "supportedLocales": ["zh_CN", "en_US", "ar"]},
        "customerService": {"custom": "<p>support</p>"}, "quickLinks": )"
                             + tenLinks() + ", ";
    const QString panelConfig = writePanelConfig(panel, more.c_str());

    // A fresh preference store each time: the tour shows its first step, then the second.
    for (const char *locale : {"zh_CN", "en_US"}) {
        for (const char *mode : {"light", "dark"}) {
            SCOPED_TRACE(std::string(locale) + " " + mode);
            const QString prefs = dir.filePath(QStringLiteral("tour-%1-%2").arg(locale, mode));
            ASSERT_NO_FATAL_FAILURE(signInWithCli(panelConfig, prefs));
            const QString file = png(QStringLiteral("profile-tour-%1-%2").arg(locale, mode));
            // The run waits until the tour reports its first step, so the picture is not taken too
            // early.
            const Result r = snapshot({"profile", "--out", file, "--data", prefs, "--config", panelConfig, "--locale",
                                       locale, "--mode", mode, "--until", "profile.tour.step=customerService"});
            ASSERT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.toStdString();
            EXPECT_FALSE(QImage(file).isNull());
            const tamsel::Json profile = r.line().at("profile");
            EXPECT_EQ(profile.at("tour"), json(R"({"ready": true, "active": true,
                "steps": ["customerService", "quickLinks"], "step": "customerService"})"));
            EXPECT_EQ(profile.at("customerServiceShown"), true);
            EXPECT_EQ(profile.at("unreadDot"), false);
            EXPECT_EQ(profile.at("quickLinksHeight"), 70);
            // The file link is listed like the others; it is turned away when tapped, not when
            // loaded.
            ASSERT_EQ(profile.at("quickLinks").size(), 11u);
            const bool dark = std::string(mode) == "dark";
            EXPECT_EQ(profile.at("quickLinks").at(0).at("icon"), "brand:telegram");
            // Only a light markup icon was given, and it serves the dark mode too.
            EXPECT_EQ(profile.at("quickLinks").at(1).at("icon"), "svg:light");
            // A name that finds no asset falls back to the default icon, which does follow the
            // mode.
            EXPECT_EQ(profile.at("quickLinks").at(2).at("icon"), dark ? "default:dark" : "default:light");
            EXPECT_EQ(profile.at("warning").at("text"), "85%");
            // rfind from position 0 can match only at the start, so this tests the prefix and
            // leaves the version number open.
            EXPECT_EQ(profile.at("versionLine").get<std::string>().rfind("Tamsel v", 0), 0u);
        }
    }

    // The second step, then the end; the flags are stored, so the next run shows none.
    const QString once = dir.filePath(QStringLiteral("tour-once"));
    ASSERT_NO_FATAL_FAILURE(signInWithCli(panelConfig, once));
    const QString stepFile = png(QStringLiteral("profile-tour-links-zh_CN-light"));
    // The wait comes before the tap, because the next button belongs to the tour and must be on
    // screen to be tapped.
    const Result second = snapshot({"profile", "--out", stepFile, "--data", once, "--config", panelConfig, "--until",
                                    "profile.tour.step=customerService", "--tap", "profile.tour.next"});
    ASSERT_TRUE(second.endedWith(0)) << second.out.toStdString() << second.err.toStdString();
    EXPECT_EQ(second.line().at("profile").at("tour").at("step"), "quickLinks");
    const Result ended = snapshot(
        {"profile", "--out", png(QStringLiteral("profile-tour-end")), "--data", once, "--config", panelConfig});
    ASSERT_TRUE(ended.endedWith(0)) << ended.out.toStdString() << ended.err.toStdString();
    // The run before stopped on the second step without tapping it away, and still neither step
    // returns. So the second flag is stored once its step has been shown.
    EXPECT_EQ(ended.line().at("profile").at("tour"),
              json(R"({"ready": true, "active": false, "steps": [], "step": null})"));
}

TEST_F(SnapshotTool, TheQuickLinksDragWithTheMouseAndOpenThroughTheLauncher)
{
    testnet::FakePanelProcess panel(usageScenario());
    const std::string more = R"("quickLinks": )" + tenLinks() + ", ";
    const QString panelConfig = writePanelConfig(panel, more.c_str());
    const QString data = dir.filePath(QStringLiteral("links-data"));
    ASSERT_NO_FATAL_FAILURE(signInWithCli(panelConfig, data));
    // Marks both guides as seen, so the tour does not start over the strip that is dragged and
    // tapped.
    const QStringList noTour = {"--pref", "customer_service_guide_shown=true", "--pref",
                                "quick_links_guide_shown=true"};

    // The last links lie beyond the window until the strip is dragged.
    QStringList dragged = {"profile",  "--out",    png(QStringLiteral("links-dragged")), "--data", data,
                           "--config", panelConfig};
    // Dragging 900 to the left brings the end of the strip into view, where L9 and the file link
    // after it are tapped.
    dragged << noTour << QStringList{"--drag", "profile.quickLinks.list=-900,0", "--tap", "profile.quickLink.L9",
                                     "--tap",  "profile.quickLink.file"};
    const Result r = snapshot(dragged);
    ASSERT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.toStdString();
    const tamsel::Json line = r.line();
    // Two links were tapped but one reached the launcher; the file address was turned away before
    // it and gave the snack bar checked next.
    EXPECT_EQ(line.at("launched"), json(R"(["https://example.com/9"])"));
    EXPECT_EQ(line.at("profile").at("snackBars"), json(R"(["无法打开此链接"])"));
    EXPECT_EQ(line.at("profile").at("tour").at("active"), false);

    // The launcher's two other answers.
    struct Answer {
        const char *launcher;
        const char *snackBars;
    };
    // A launcher that answers false gives the same message as a refused address, and one that
    // throws gives another. L0 needs no drag, as it is first in the strip.
    for (const Answer &a : {Answer{"false", R"(["无法打开此链接"])"}, Answer{"throw", R"(["打开链接失败"])"}}) {
        SCOPED_TRACE(a.launcher);
        QStringList args = {"profile",   "--out",      png(QStringLiteral("links-%1").arg(a.launcher)),
                            "--data",    data,         "--config",
                            panelConfig, "--launcher", a.launcher};
        args << noTour << QStringList{"--tap", "profile.quickLink.L0"};
        const Result answered = snapshot(args);
        ASSERT_TRUE(answered.endedWith(0)) << answered.out.toStdString() << answered.err.toStdString();
        EXPECT_EQ(answered.line().at("profile").at("snackBars"), json(a.snackBars));
    }
}

TEST_F(SnapshotTool, WithoutQuickLinksOrCustomerServiceTheProfileLeavesNoGap)
{
    testnet::FakePanelProcess panel(usageScenario());
    // Called without a fragment, so the config names no quick links and no customer service.
    const QString panelConfig = writePanelConfig(panel);
    const QString data = dir.filePath(QStringLiteral("plain-data"));
    ASSERT_NO_FATAL_FAILURE(signInWithCli(panelConfig, data));
    const Result r = snapshot({"profile", "--out", png(QStringLiteral("profile-plain")), "--data", data, "--config",
                               panelConfig, "--tap", "profile.menu.orders"});
    ASSERT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.toStdString();
    const tamsel::Json profile = r.line().at("profile");
    EXPECT_EQ(profile.at("quickLinks"), json("[]"));
    // Zero, against 70 in the tour test, shows that the strip takes no room rather than standing
    // empty.
    EXPECT_EQ(profile.at("quickLinksHeight"), 0);
    EXPECT_EQ(profile.at("customerServiceShown"), false);
    // The tour flags are not set here, so the list is empty because there is nothing to point at.
    EXPECT_EQ(profile.at("tour").at("steps"), json("[]"));
    EXPECT_EQ(profile.at("pushed"), json(R"(["OrdersScreen"])"));
}

// The runs share one data folder and one panel. The mismatch and short-password runs leave the
// password as it is; the successful change comes last because it replaces demo-pass and ends
// signed out.
TEST_F(SnapshotTool, TheChangePasswordPageShowsTheMismatchAndEndsOnTheSignIn)
{
    testnet::FakePanelProcess panel(usageScenario());
    const QString panelConfig =
        writePanelConfig(panel, R"("i18n": {"enabled": true, "supportedLocales": ["zh_CN", "en_US", "ar"]}, )");
    const QString data = dir.filePath(QStringLiteral("password-data"));
    ASSERT_NO_FATAL_FAILURE(signInWithCli(panelConfig, data));

    for (const char *locale : {"zh_CN", "en_US", "ar"}) {
        for (const char *mode : {"light", "dark"}) {
            SCOPED_TRACE(std::string(locale) + " " + mode);
            const QString file = png(QStringLiteral("change-password-mismatch-%1-%2").arg(locale, mode));
            // The confirmation ends in a space, which is not trimmed and makes it differ from the
            // new password. It also lets the checks on the visible texts tell the two fields
            // apart, which equal texts would not.
            const Result r = snapshot({"change-password", "--out", file, "--data", data, "--config", panelConfig,
                                       "--locale", locale, "--mode", mode, "--fill", "changePassword.current=demo-pass",
                                       "--fill", "changePassword.new=new-pass-1", "--fill",
                                       "changePassword.confirm=new-pass-1 ", "--tap", "changePassword.toggleNew"});
            ASSERT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.toStdString();
            EXPECT_FALSE(QImage(file).isNull());
            const tamsel::Json line = r.line();
            EXPECT_EQ(line.at("screen"), "change-password");
            const tamsel::Json &form = line.at("changePassword");
            EXPECT_EQ(form.at("valid"), false);
            EXPECT_EQ(form.at("submitEnabled"), false);
            EXPECT_TRUE(form.at("mismatch").is_string());
            // The tapped toggle belongs to the new password, so the confirmation stays hidden.
            EXPECT_EQ(form.at("obscureNew"), false);
            EXPECT_EQ(form.at("obscureConfirm"), true);
            // demo-pass has 9 characters, new-pass-1 has 10, and the trailing space makes 11.
            EXPECT_EQ(form.at("lengths"), json(R"({"current": 9, "new": 10, "confirm": 11})"));
            // The visible texts hold the shown password, not the masked ones.
            const tamsel::Json &texts = line.at("texts");
            // Matches whole entries, so new-pass-1 is not confused with the confirmation that has
            // the extra space.
            const auto listed = [&](const char *text) {
                return std::find(texts.begin(), texts.end(), text) != texts.end();
            };
            EXPECT_TRUE(listed("new-pass-1"));
            EXPECT_FALSE(listed("demo-pass"));
            EXPECT_FALSE(listed("new-pass-1 "));
        }
    }

    // A disabled submit is reported, never clicked through.
    const Result disabled =
        snapshot({"change-password", "--out", png(QStringLiteral("change-password-short")), "--data", data, "--config",
                  panelConfig, "--fill", "changePassword.current=demo-pass", "--fill", "changePassword.new=1234567",
                  "--fill", "changePassword.confirm=1234567", "--tap", "changePassword.submit"});
    // Both fields hold the same seven characters, so a mismatch is ruled out and the length is
    // what keeps the button disabled. The tool ends with 1 and gives the reason in its line.
    EXPECT_TRUE(disabled.endedWith(1)) << disabled.out.toStdString();
    EXPECT_NE(disabled.line().value("error", std::string()).find("disabled"), std::string::npos);

    // The success dialog stays through a tap outside; its button ends on the sign-in page alone.
    const Result changed =
        snapshot({"change-password", "--out", png(QStringLiteral("change-password-done")), "--data", data, "--config",
                  panelConfig, "--fill", "changePassword.current=demo-pass", "--fill", "changePassword.new=new-pass-1",
                  "--fill", "changePassword.confirm=new-pass-1", "--tap", "changePassword.submit", "--tap-outside",
                  "--tap", "changePassword.successDialog.button"});
    ASSERT_TRUE(changed.endedWith(0)) << changed.out.toStdString() << changed.err.toStdString();
    const tamsel::Json line = changed.line();
    EXPECT_EQ(line.at("screen"), "login");
    // Depth 1 means that no page lies under the sign-in page, so there is nothing of the old
    // session to go back to.
    EXPECT_EQ(line.at("depth"), 1);
    EXPECT_EQ(line.at("user"), nullptr);
}
