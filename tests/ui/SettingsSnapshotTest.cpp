// ui_snapshot on the user-settings, about and update pages, signed in with
// tesmer-cli against tesmer-fakepanel: light and dark, Chinese and English.

#include "SnapshotHarness.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

namespace {

using namespace snapshottest;

// Takes the shared scenario and changes only what these pages show: a user with no Telegram
// account bound, Telegram switched on, a bot name, and a subscription whose address the copied
// command must carry.
tamsel::Json scenario()
{
    QFile f(QStringLiteral(FAKEPANEL_SCENARIO));
    // An EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    tamsel::Json s = tamsel::parseJson(f.readAll().toStdString());
    s["user"]["telegram_id"] = 0;
    s["userConfig"]["is_telegram"] = 1;
    s["botInfo"] = tamsel::Json{{"username", "tamsel_bot"}};
    s["subscription"] = tamsel::parseJson(std::string(R"({"email": "demo@example.com", "uuid": "u-1",
        "transfer_enable": 10737418240, "u": 0, "d": 0, "plan_id": 2, "expired_at": 4102444800, "token": "t",
        "subscribe_url": "https://sub.example.com/s?token=t"})"));
    return s;
}

// The test reads the mode by position, as the fourth element, so the order inside each variant
// matters.
const QList<QStringList> kVariants{
    QStringList{"--locale", "zh_CN", "--mode", "light"}, QStringList{"--locale", "zh_CN", "--mode", "dark"},
    QStringList{"--locale", "en_US", "--mode", "light"}, QStringList{"--locale", "en_US", "--mode", "dark"}};

}  // namespace

TEST_F(SnapshotTool, TheUserSettingsAboutAndUpdatePagesInLightAndDarkInChineseAndEnglish)
{
    testnet::FakePanelProcess panel(scenario());
    ASSERT_TRUE(panel.url().startsWith("http://127.0.0.1:")) << panel.url().toStdString();
    const QString panelConfig = writePanelConfig(
        panel, R"("panelType": "v3board", "i18n": {"enabled": true, "supportedLocales": ["zh_CN", "en_US"]}, )");
    const QString data = dir.filePath(QStringLiteral("settings"));
    // A fatal failure inside the helper ends only the helper; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(signInWithCli(panelConfig, data));
    // The settings and about runs share the signed-in folder. The update run is given neither it
    // nor the panel's configuration.
    const QStringList base{"--data", data, "--config", panelConfig};

    // An offer whose host refuses the connection: the retry is on the dialog.
    const QString offerConfig = dir.filePath(QStringLiteral("offer.json"));
    QFile offer(offerConfig);
    ASSERT_TRUE(offer.open(QIODevice::WriteOnly));
    offer.write(R"({"i18n": {"enabled": true, "supportedLocales": ["zh_CN", "en_US"]},
        "updateInfo": {"latestVersion": "9.0.0", "releaseNotes": "faster start\n\n  fixes  \n",
                       "downloads": {"windows": "https://127.0.0.1:9/Tamsel-Setup.exe"}}})");
    // Closing writes out the buffered text before the tool, a process of its own, reads the file.
    offer.close();

    for (const QStringList &variant : kVariants) {
        SCOPED_TRACE(variant.join(u' ').toStdString());
        // Part of each picture's name, for example "--locale-zh_CN---mode-dark", so no variant
        // overwrites another's picture.
        const QString tag = variant.join(u'-');
        const bool dark = variant[3] == u"dark";

        const QString settingsPng = png(QStringLiteral("user-settings-") + tag);
        const Result settings = snapshot(
            QStringList{"user-settings", "--out", settingsPng, "--tap", "userSettings.copyCommand"} + base + variant);
        ASSERT_TRUE(settings.endedWith(0)) << settings.out.toStdString() << settings.err.toStdString();
        const tamsel::Json s = settings.line();
        EXPECT_EQ(s.at("screen"), "user-settings");
        EXPECT_EQ(s.at("dark"), dark);
        // The clipboard holds the full command with the subscription address, while the page shows
        // it shortened to "/bind ...".
        EXPECT_EQ(s.at("clipboard"), "/bind https://sub.example.com/s?token=t");
        const tamsel::Json &telegram = s.at("userSettings").at("telegram");
        EXPECT_EQ(telegram.at("bot"), "@tamsel_bot");
        EXPECT_EQ(telegram.at("command"), "/bind ...");
        EXPECT_EQ(s.at("userSettings").at("rows").size(), 3u);
        // QImage is null when the file is absent or cannot be decoded, so this checks that a real
        // picture was written.
        EXPECT_FALSE(QImage(settingsPng).isNull());

        const QString aboutPng = png(QStringLiteral("about-") + tag);
        const Result about = snapshot(QStringList{"about", "--out", aboutPng} + base + variant);
        ASSERT_TRUE(about.endedWith(0)) << about.out.toStdString() << about.err.toStdString();
        const tamsel::Json a = about.line();
        EXPECT_EQ(a.at("screen"), "about");
        // No core runs: the built-in version stands in.
        EXPECT_EQ(a.at("about").at("coreVersion"), "v1.19.24");
        EXPECT_EQ(a.at("about").at("exportCard"), false);
        EXPECT_FALSE(QImage(aboutPng).isNull());

        const QString updatePng = png(QStringLiteral("update-") + tag);
        const Result update = snapshot(
            QStringList{"update", "--out", updatePng, "--config", offerConfig, "--tap", "update.download"} + variant);
        ASSERT_TRUE(update.endedWith(0)) << update.out.toStdString() << update.err.toStdString();
        const tamsel::Json u = update.line();
        // Fatal, because the next line takes the first element.
        ASSERT_EQ(u.at("dialogs").size(), 1u);
        EXPECT_EQ(u.at("dialogs")[0].at("name"), "update");
        EXPECT_EQ(u.at("update").at("status"), "error");
        // The notes are split at line ends, trimmed and rid of blank lines: "faster start\n\n
        // fixes  \n" gives two entries.
        EXPECT_EQ(u.at("update").at("notes"), tamsel::parseJson(std::string(R"(["faster start", "fixes"])")));
        // After the failed download the button is still offered next to the close button.
        EXPECT_EQ(u.at("update").at("actions"),
                  tamsel::parseJson(std::string(R"(["update.close", "update.download"])")));
        EXPECT_FALSE(QImage(updatePng).isNull());
    }
}

TEST_F(SnapshotTool, ASaveAnswerAndACancelTogetherAreBadArguments)
{
    // Each option is well formed by itself, so only the pair can be the cause of exit code 2, and
    // the message must name --save-to.
    const Result run =
        snapshot({"about", "--out", png(QStringLiteral("bad")), "--save-to", dir.filePath("x.txt"), "--save-cancel"});
    EXPECT_TRUE(run.endedWith(2));
    EXPECT_TRUE(run.err.contains("--save-to")) << run.err.toStdString();
}
