// ui_snapshot on the more-options page, the proxy settings and the custom rules
// editor, reached as a person does over a signed-in data folder, under Xvfb.

#include "SnapshotHarness.h"

using tamsel::Json;

namespace {

// Signs in once per test against a panel of its own, so rules or settings stored by one test do
// not reach another.
class OptionsSnapshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testutil::VirtualDisplay::available())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(snapshottest::display().isRunning());
        panelConfig = dir.filePath(QStringLiteral("panel.json"));
        // The raw strings are joined around the panel's address, which gives urls a single entry.
        testutil::writeFile(panelConfig, R"({"i18n": {"enabled": true, "supportedLocales": ["zh_CN", "ar"]},
                                             "apiSettings": {"urls": [")"
                                             + panel.base(QStringLiteral("a")).toUtf8() + R"("]}})");
        data = dir.filePath(QStringLiteral("data"));
        // No macro is needed around this last call: gtest looks for fatal failures after SetUp and
        // then leaves out the test body.
        snapshottest::signInWithCli(panelConfig, data);
    }

    // One run over the signed-in folder; the line, or a test failure.
    Json run(const QString &page, const QStringList &more, int expectedExit = 0)
    {
        // The picture is named after the page, so a second run on one page writes to the same
        // path.
        const snapshottest::Result result = snapshottest::snapshot(
            QStringList{page, "--out", dir.filePath(page + ".png"), "--config", panelConfig, "--data", data} + more);
        EXPECT_EQ(result.exitCode, expectedExit) << result.out.toStdString() << result.err.toStdString();
        return result.line();
    }

    QTemporaryDir dir;
    // Started while the fixture is built, before SetUp, so its address is ready when the config is
    // written.
    testnet::FakePanelProcess panel{QStringLiteral(FAKEPANEL_SCENARIO), {}};
    QString panelConfig;
    QString data;
};

}  // namespace

TEST_F(OptionsSnapshot, ThePagesOpenByTheirRowsInLightAndDarkInChineseAndArabic)
{
    const struct {
        const char *locale, *mode;
    } variants[] = {{"zh_CN", "light"}, {"ar", "dark"}};
    for (const auto &v : variants) {
        for (const char *page : {"more-options", "settings", "custom-rules"}) {
            SCOPED_TRACE(std::string(page) + " " + v.locale + " " + v.mode);
            const Json line = run(QString::fromLatin1(page), {"--locale", v.locale, "--mode", v.mode});
            // The empty default makes a line without a screen fail the comparison rather than
            // throw.
            EXPECT_EQ(line.value("screen", ""), page);
            EXPECT_EQ(line.value("dark", false), std::string(v.mode) == "dark");
        }
    }
}

TEST_F(OptionsSnapshot, TheEditorAddsARuleThroughItsSheetsAndBackShowsTheNewSummary)
{
    // Each selector is tapped before its choice, because the choice lies in the sheet that the
    // selector opens.
    const Json line = run("custom-rules", {"--tap", "customRules.typeSelector", "--tap", "customRules.type.IP-CIDR",
                                           "--tap", "customRules.policySelector", "--tap", "customRules.policy.DIRECT",
                                           "--fill", "customRules.value=10.0.0.0/8", "--tap", "customRules.addRule"});
    ASSERT_TRUE(line.contains("customRules")) << line.dump();
    const Json &rules = line["customRules"];
    ASSERT_EQ(rules["local"].size(), 1u);
    EXPECT_EQ(rules["local"][0]["line"], "IP-CIDR,10.0.0.0/8,DIRECT");
    EXPECT_EQ(rules["local"][0]["color"], "#2196F3");
    EXPECT_EQ(rules["merged"], 1);
    EXPECT_EQ(rules["changedAt"].size(), 1u);

    // The rule is stored: the settings row counts it once the editor is left.
    const Json back = run("custom-rules", {"--back"});
    EXPECT_EQ(back.value("screen", ""), "settings");
    EXPECT_EQ(back["settings"]["rulesSummary"], "已配置 1 条规则");
}

TEST_F(OptionsSnapshot, ThePortDialogKeepsARefusedTextAndTheCacheDialogCancels)
{
    // A refused port must neither close the dialog nor lose what was typed, so the text, the toast
    // and the open dialog are checked in turn.
    const Json port = run("settings", {"--tap", "settings.portRow", "--fill", "settings.portField=1023", "--tap",
                                       "settings.portConfirm"});
    EXPECT_EQ(port["settings"]["portText"], "1023");
    EXPECT_EQ(port["toast"], tamsel::parseJson(std::string(R"({"kind": "error", "text": "端口无效"})")));
    bool open = false;
    for (const Json &d : port["dialogs"])
        open = open || d["name"] == "settings.port";
    EXPECT_TRUE(open);

    const Json cache =
        run("more-options", {"--tap", "moreOptions.row.clearCache", "--tap", "moreOptions.clearCache.cancel"});
    EXPECT_EQ(cache.value("screen", ""), "more-options");
    EXPECT_TRUE(cache["dialogs"].empty());
    // With the dialog gone there is no confirm button to report on, so the value is null.
    EXPECT_EQ(cache["moreOptions"]["confirmEnabled"], nullptr);
}
