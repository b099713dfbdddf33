// ui_snapshot's notices page over tesmer-fakepanel: the pop-ups of a signed-in
// data folder come up once and are read at the next run, the panel lists the
// notices and opens one, a rich notice shows its sanitised HTML; PNGs of the
// open panel, a pop-up list and a rich notice in light and dark, Chinese and English.

#include "ui/SnapshotHarness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace snapshottest;
using tamsel::Json;

namespace {

// The id goes into the title as well, so id 3 becomes 公告 3, the text the tests look for. The tags
// decide which notices pop up, and createdAt decides their order.
Json notice(int id, qint64 createdAt, Json tags, const char *content = "正文")
{
    return Json::object({{"id", id},
                         {"title", QStringLiteral("公告 %1").arg(id).toStdString()},
                         {"content", content},
                         {"tags", std::move(tags)},
                         {"show", 1},
                         {"created_at", createdAt}});
}

class NoticesSnapshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here, or a failed assertion below, also keeps the test body from running.
        if (!testutil::VirtualDisplay::available())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(display().isRunning());
        ASSERT_TRUE(dir.isValid());
    }

    // The basic v2board scenario with these notices and no routes of its own.
    Json scenario(Json notices) const
    {
        QFile file(QStringLiteral(FAKEPANEL_SCENARIO));
        // ASSERT returns without a value and so does not compile in a function that returns one;
        // hence EXPECT here and in the helpers below.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        Json s = tamsel::parseJson(file.readAll().toStdString());
        s["routes"] = Json::array();
        s["notices"] = std::move(notices);
        return s;
    }

    // Takes extra by value, so the caller's object stays as it was. The panel's address and the
    // two locales are written over whatever extra held under those keys.
    QString writeConfig(const testnet::FakePanelProcess &panel, const QString &name, Json extra) const
    {
        extra["apiSettings"]["urls"] = Json::array({panel.base(QStringLiteral("a")).toStdString()});
        extra["i18n"] = tamsel::parseJson(std::string(R"({"enabled": true, "supportedLocales": ["zh_CN", "en_US"]})"));
        const QString path = dir.filePath(name + QStringLiteral(".json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The destructor closes the file on return, so the text is written out before the tool is
        // given the path.
        file.write(QByteArray::fromStdString(extra.dump()));
        return path;
    }

    // A wrong exit code is recorded as a failure but does not stop the caller, which still gets
    // the printed line and checks it itself.
    Json run(const QStringList &arguments, const QString &shot)
    {
        QStringList all{QStringLiteral("notices"), QStringLiteral("--out"), dir.filePath(shot + ".png")};
        const Result r = snapshot(all + arguments);
        EXPECT_TRUE(r.endedWith(0)) << r.out.toStdString() << r.err.toStdString();
        return r.line();
    }

    // gtest builds a new fixture for each test, so config, data and pictures start in an empty
    // folder that is removed at the end.
    QTemporaryDir dir;
};

QStringList dialogNames(const Json &line)
{
    QStringList out;
    for (const Json &d : line.at("dialogs"))
        out << QString::fromStdString(d.at("name").get<std::string>());
    return out;
}

}  // namespace

TEST_F(NoticesSnapshot, PopUpsOnceThenThePanelAndARichNotice)
{
    const char *rich =
        "## 标题\n\n**粗体** ~~旧~~ :tada: [链接](https://example.com/a)\n\n| a | b |\n|---|---|\n| 1 | 2 |"
        "\n\n`代码`\n\n---\n\n<script>alert(1)</script>";
    // Notices 1 and 3 carry the pop-up tag 弹窗 and notice 2 does not. The times fall from 1 to 3,
    // so notice 1 is the newest.
    testnet::FakePanelProcess panel(scenario(Json::array({notice(1, 1760000300, Json::array({"弹窗", "重要"}), rich),
                                                          notice(2, 1760000200, Json::array({"活动"})),
                                                          notice(3, 1760000100, Json::array({"弹窗"}))})),
                                    {});
    const QString config = writeConfig(panel, QStringLiteral("panel"), Json::object());
    const QString data = dir.filePath(QStringLiteral("data"));
    // A fatal failure inside a helper returns from the helper alone; this macro passes the stop on
    // to the test.
    ASSERT_NO_FATAL_FAILURE(signInWithCli(config, data));
    const QStringList base{QStringLiteral("--config"), config, QStringLiteral("--data"), data};

    struct Look {
        const char *name;
        QStringList arguments;
    } looks[] = {
        {"light-zh", {"--locale", "zh_CN", "--mode", "light"}},
        {"dark-en", {"--locale", "en_US", "--mode", "dark"}},
    };
    // The first run: the pop-up list, newest first, moved on by a tap outside.
    const Json first = run(base + looks[0].arguments + QStringList{"--tap-outside"}, "popup-light-zh");
    ASSERT_TRUE(first.at("noticeDialog").is_object()) << first.dump();
    // The list holds notices 1 and 3. It starts on the newer, 1, and the tap moves it to 3, the
    // second of two.
    EXPECT_EQ("公告 3 (2/2)", first.at("noticeDialog").at("title"));
    EXPECT_EQ("close", first.at("noticeDialog").at("button"));
    EXPECT_TRUE(dialogNames(first).contains("notices.dialog"));
    const Json &rows = first.at("notices").at("rows");
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ(1, rows[0].at("id"));
    EXPECT_EQ(true, rows[0].at("important"));
    const Json &bell = first.at("notices").at("bell");
    EXPECT_EQ(24, bell.at("width"));
    EXPECT_GT(bell.at("x").get<double>(), first.at("width").get<double>() / 2);

    // These runs depend on the first one, which left the pop-ups marked as read in the same data
    // folder.
    for (const Look &look : looks) {
        SCOPED_TRACE(look.name);
        // The read ids stay in the data folder: no pop-up again; the panel lists all three.
        const Json open =
            run(base + look.arguments + QStringList{"--tap", "notices.bell"}, QStringLiteral("panel-") + look.name);
        EXPECT_TRUE(open.at("noticeDialog").is_null()) << open.dump();
        ASSERT_TRUE(open.at("notices").at("panel").is_object()) << open.dump();
        EXPECT_EQ(320, open.at("notices").at("panel").at("width"));
        EXPECT_EQ(false, open.at("notices").at("rows")[0].at("unread"));
        // Position 1 is notice 2, which does not pop up and is opened only after this loop, so it
        // is still unread in both looks.
        EXPECT_EQ(true, open.at("notices").at("rows")[1].at("unread"));

        // The row's name ends in the notice id, not the position: notices.row.1 opens 公告 1, which
        // sits at position 0.
        const Json shown = run(base + look.arguments + QStringList{"--tap", "notices.bell", "--tap", "notices.row.1"},
                               QStringLiteral("rich-") + look.name);
        ASSERT_TRUE(shown.at("noticeDialog").is_object()) << shown.dump();
        const Json &d = shown.at("noticeDialog");
        EXPECT_EQ("公告 1", d.at("title"));
        // Notice 1 has two tags, but the pop-up tag is not shown as a chip.
        EXPECT_EQ(Json::array({Json::object({{"text", "重要"}, {"role", "error"}})}), d.at("chips"));
        const std::string html = d.at("html").get<std::string>();
        EXPECT_NE(std::string::npos, html.find("<table>"));
        // Looking for the bare word also catches a tag that was escaped rather than removed.
        EXPECT_EQ(std::string::npos, html.find("script"));
        EXPECT_TRUE(shown.at("notices").at("panel").is_null());
        EXPECT_GT(d.at("card").at("width").get<double>(), 0);
    }
    // A tap outside the single notice closes it.
    const Json closed =
        run(base + QStringList{"--tap", "notices.bell", "--tap", "notices.row.2", "--tap-outside"}, "closed");
    EXPECT_TRUE(closed.at("noticeDialog").is_null()) << closed.dump();
}

TEST_F(NoticesSnapshot, ConfiguredNoticesWithThePanelSwitchedOff)
{
    testnet::FakePanelProcess panel(scenario(Json::array({notice(1, 1760000000, Json::array())})), {});
    Json extra = Json::object();
    extra["notices"] = tamsel::parseJson(std::string(
        R"({"fetchFromPanel": false, "popupOnce": false, "items": [{"id": 5, "title": "配置公告", "content": "内容", "popup": true}]})"));
    const QString config = writeConfig(panel, QStringLiteral("configured"), extra);
    const QString data = dir.filePath(QStringLiteral("configured"));
    ASSERT_NO_FATAL_FAILURE(signInWithCli(config, data));
    // popupOnce is false, so the second run over the same folder has to show the dialog again.
    for (int runIndex = 0; runIndex < 2; ++runIndex) {
        const Json line = run({"--config", config, "--data", data}, QStringLiteral("configured-%1").arg(runIndex));
        ASSERT_TRUE(line.at("noticeDialog").is_object()) << line.dump();
        EXPECT_EQ("配置公告", line.at("noticeDialog").at("title"));
        EXPECT_EQ(1u, line.at("notices").at("rows").size());
        // The configured id 5 comes out raised by 100000, well apart from the panel's own notice
        // 1.
        EXPECT_EQ(100005, line.at("notices").at("rows")[0].at("id"));
    }
    // The panel does hold a notice, so the single row above and the zero here show that it was not
    // asked for it.
    EXPECT_EQ(0, int(panel.basesOf(QStringLiteral("api/v1/user/notice/fetch")).size()));
}
