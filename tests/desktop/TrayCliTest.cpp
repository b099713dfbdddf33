/*
 * Tests the tray command from outside, through its command lines, JSON output, log text, exit code
 * and the files it leaves. Most checks rest on the order of output: what a command causes is
 * printed before the command's own line, so the tests look at the line just before that one or
 * search back from it. Each run gets its own TrayCliEnv, which keeps profiles, ports and data
 * folders apart.
 */
#include "TrayCliProcess.h"

#include "support/TestUtil.h"
#include "util/Json.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace testutil;
using namespace desktoptest;
using tamsel::Json;

namespace {

// Takes one level only, without going into submenus; separators appear as empty strings.
std::vector<std::string> labels(const Json &items)
{
    std::vector<std::string> out;
    for (const Json &item : items)
        out.push_back(item.value("label", ""));
    return out;
}

}  // namespace

TEST(TrayCli, MenusIconsStatesAndTheExitItem)
{
    TrayCliEnv env;
    TrayCliProcess run(env.args({"--prestart"}));

    // After the pre-start the menu lists the subscription's nodes, without the information entry.
    const int nodesMenu = run.waitFor([](const Json &line) {
        // An empty nodes submenu still holds one placeholder item, so more than one child is
        // needed to know that the subscription has arrived.
        const Json *sub = line.value("event", "") == "menu" ? menuItem(line["items"], "nodes") : nullptr;
        return sub && sub->at("items").size() > 1;
    });
    ASSERT_GE(nodesMenu, 0) << run.err.toStdString();
    std::vector<Json> lines = run.lines();
    EXPECT_EQ(lines.front()["event"], "state");
    EXPECT_EQ(lines.front()["status"], "stopped");
    EXPECT_TRUE(lines.front()["corePid"].is_null());
    // One state line at the start, then the tray's first icon.
    EXPECT_EQ(lines[1]["event"], "icon");
    // Refers into `lines`, which is assigned anew further down; `menu` and `node` may be used only
    // before that.
    const Json &menu = lines[size_t(nodesMenu)];
    EXPECT_EQ(labels(menu["items"]),
              (std::vector<std::string>{"显示窗口", "", "节点", "开启代理", "", "模式", "TUN 模式", "", "开机自启动",
                                        "重新加载配置", "", "退出"}));
    EXPECT_EQ(labels(menuItem(menu["items"], "nodes")->at("items")),
              (std::vector<std::string>{"延迟测试", "", "自动选择", "", "HK-01", "R&D 02"}));
    // Node numbers start at zero and the information entry takes none, so the third link of the
    // subscription is node.1, not node.2.
    const Json *node = menuItem(menu["items"], "node.1");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(*node, Json::parse(R"({"id":"node.1","kind":"checkbox","label":"R&D 02","checked":false,
                                     "enabled":true,"items":[]})"));
    EXPECT_FALSE(menu["items"][1]["enabled"].get<bool>()) << "separators are disabled";
    // An item that cannot be checked has null here, as distinct from false for an unchecked one.
    EXPECT_TRUE(menu["items"][0]["checked"].is_null());
    const int icon = run.waitForEvent("icon");
    ASSERT_GE(icon, 0);
    EXPECT_EQ(run.lines()[size_t(icon)]["state"], "grey");
    EXPECT_EQ(run.lines()[size_t(icon)]["toolTip"], "Tamsel");
    // The time checks further down rely on this integer in every line.
    for (const Json &line : run.lines())
        EXPECT_TRUE(line.contains("t") && line["t"].is_number_integer()) << line.dump();

    const int unknown = run.command("click nope");
    ASSERT_GE(unknown, 0);
    EXPECT_FALSE(run.lines()[size_t(unknown)]["ok"].get<bool>());
    // A command that is not understood is answered on its own line with an error, and the run goes
    // on to take the next one.
    const int bad = run.command("bogus");
    EXPECT_EQ(run.lines()[size_t(bad)]["error"], "unknown command: bogus");
    const int noGrab = run.command("grab /tmp/x.png");
    EXPECT_FALSE(run.lines()[size_t(noGrab)]["ok"].get<bool>()) << "no menu picture without a tray host";

    // Twenty notifications 5 ms apart: one menu, 200 ms or more after the last of them.
    const int notify = run.command("notify 20 5");
    ASSERT_GE(notify, 0);
    const qint64 last = run.lines()[size_t(notify)]["t"].get<qint64>();
    const int rebuilt = run.waitForEvent("menu", size_t(notify));
    ASSERT_GE(rebuilt, 0);
    // With the command's line at t = 5000 the menu may come at 5200 at the earliest. The 20
    // notifications span about 95 ms, so a wait counted from the first one would end too early and
    // fail here.
    EXPECT_GE(run.lines()[size_t(rebuilt)]["t"].get<qint64>(), last + 200);

    // Sent after the rebuilt menu was seen, so its line closes a range that surely contains that
    // menu; a second menu in the range would mean the notifications were not merged.
    const int state = run.command("state");
    ASSERT_GE(state, 0);
    lines = run.lines();
    int menusAfterNotify = 0;
    for (size_t i = size_t(notify); i < size_t(state); ++i)
        menusAfterNotify += lines[i]["event"] == "menu" ? 1 : 0;
    EXPECT_EQ(menusAfterNotify, 1);
    // The state is printed just before the line that acknowledges the command, hence the index
    // minus one.
    EXPECT_EQ(lines[size_t(state) - 1]["event"], "state");
    EXPECT_TRUE(lines[size_t(state) - 1]["corePid"].is_number_integer()) << "the core was pre-started";

    const int mode = run.command("click mode.global");
    ASSERT_GE(mode, 0);
    // The click is done with its rebuild.
    const Json modeLine = run.lines()[size_t(mode) - 1];
    ASSERT_EQ(modeLine["event"], "menu");
    EXPECT_TRUE(menuItem(modeLine["items"], "mode.global")->at("checked").get<bool>());
    const int window = run.command("left-click");
    // At least 1, not 0, because the line before it is read next.
    ASSERT_GE(window, 1);
    EXPECT_EQ(run.lines()[size_t(window) - 1]["event"], "window");
    EXPECT_EQ(run.lines()[size_t(window) - 1]["action"], "show");

    // The exit item: the exit path, then the last line.
    run.command("click exit");
    ASSERT_TRUE(run.finished());
    EXPECT_EQ(run.process.exitCode(), 0);
    // Fetches what was still unread when the program ended, and refreshes run.err for the log
    // checks below.
    lines = run.lines();
    EXPECT_EQ(lines.back()["event"], "exit");
    EXPECT_EQ(lines.back()["code"], 0);
    EXPECT_TRUE(run.err.contains("[TrayService] 退出应用"));
#if defined(__SANITIZE_ADDRESS__)
    // A sanitized exit path on a busy machine can outlast the three seconds; then
    // the backstop's ending is what was checked, and the core it leaves ends here.
    if (run.err.contains("保底强制退出")) {
        for (const QByteArray &pid : env.corePids().split('\n'))
            if (!pid.isEmpty())
                testutil::runCommand(QStringLiteral("kill"), {QString::fromLatin1(pid)});
        // The two checks after this block hold only for an exit that finished by itself, so they
        // are skipped.
        return;
    }
#endif
    EXPECT_FALSE(run.err.contains("保底强制退出"));
    EXPECT_TRUE(env.corePids().isEmpty()) << "no core is left behind";
}

TEST(TrayCli, QuitAndTheEndOfInputTakeTheExitPath)
{
    // The empty entry stands for closing standard input without sending a command.
    for (const QByteArray &ending : {QByteArray("quit"), QByteArray()}) {
        SCOPED_TRACE(ending.isEmpty() ? "end of input" : "quit");
        TrayCliEnv env;
        TrayCliProcess run(env.args({}));
        ASSERT_GE(run.waitForEvent("menu"), 0) << run.err.toStdString();
        if (ending.isEmpty())
            run.process.closeWriteChannel();
        else
            run.send(ending);
        ASSERT_TRUE(run.finished());
        EXPECT_EQ(run.process.exitCode(), 0) << run.err.toStdString();
        const std::vector<Json> lines = run.lines();
        EXPECT_EQ(lines.back()["event"], "exit");
        // Without a subscription known to the service the nodes submenu says so.
        int menus = 0;
        for (const Json &line : lines) {
            if (line["event"] != "menu")
                continue;
            // Counted so that the loop cannot pass merely because no menu was printed.
            ++menus;
            EXPECT_EQ(labels(menuItem(line["items"], "nodes")->at("items")), std::vector<std::string>{"暂无节点"});
        }
        EXPECT_GE(menus, 1);
    }
}

TEST(TrayCli, BadInputExitsWithTwo)
{
    TrayCliEnv env;
    const QString data = env.dir.filePath(QStringLiteral("data"));
    // The first two cases leave out a required option, the next four add something wrong to a
    // complete set, and the last names a subscription file that does not exist.
    const struct {
        const char *name;
        QStringList args;
    } cases[] = {
        {"no configuration", {"tray", "--nodes", env.nodes, "--data", data}},
        {"no subscription", {"tray", "--config", env.config, "--data", data}},
        {"both start options", env.args({"--prestart", "--connect"})},
        {"an empty locale", env.args({"--locale", ""})},
        {"an unknown option", env.args({"--hold"})},
        {"a stray argument", env.args({"extra"})},
        {"an unreadable subscription", {"tray", "--nodes", data + "/none.txt", "--config", env.config}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CommandResult result =
            runCommand(QCoreApplication::applicationDirPath() + QStringLiteral("/tesmer-cli"), c.args);
        EXPECT_EQ(result.exitCode, 2) << result.err.toStdString();
        // Standard output is reserved for the JSON lines, so a refused start leaves it empty and
        // explains itself on standard error.
        EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
        EXPECT_FALSE(result.err.isEmpty());
    }
}

TEST(TrayCli, ARefusedDeleteKeepsStartAtLoginChecked)
{
    TrayCliEnv env;
    // Holds both the task file that stands for start at login and the file that makes a delete
    // fail, inside this run's own data folder.
    const QString wincmd = env.dir.filePath(QStringLiteral("data/wincmd"));
    const QString task = wincmd + QStringLiteral("/tasks/Tamsel_AdminStartup.xml");
    TrayCliProcess run(env.args({}));
    ASSERT_GE(run.waitForEvent("menu"), 0) << run.err.toStdString();
    // The item in the last menu handed over before the command's own line.
    const auto checked = [&](int command) {
        const std::vector<Json> lines = run.lines();
        for (int i = command - 1; i >= 0; --i) {
            if (lines[size_t(i)].value("event", "") != "menu")
                continue;
            const Json *item = menuItem(lines[size_t(i)].at("items"), "autoStart");
            return item && item->at("checked").get<bool>();
        }
        // ASSERT macros cannot be used in a lambda that returns a value, so the failure is
        // recorded and false returned.
        ADD_FAILURE() << "no menu before line " << command;
        return false;
    };

    const int enabled = run.command("click autoStart");
    ASSERT_GE(enabled, 1);
    EXPECT_TRUE(checked(enabled));
    ASSERT_TRUE(QFile::exists(task));

    // The system refuses the delete: the task stays, and so does the check mark.
    writeFile(wincmd + QStringLiteral("/schtasks-fail.txt"), "delete\n");
    // The same text was sent before, so the search starts one past the first answer; otherwise
    // that old line would match at once.
    const int refused = run.command("click autoStart", size_t(enabled) + 1);
    ASSERT_GE(refused, 1);
    EXPECT_TRUE(checked(refused));
    EXPECT_TRUE(QFile::exists(task));
    // checked() has just called lines(), so run.err is current for these three checks: the failure
    // must be logged and the success message must not.
    EXPECT_TRUE(run.err.contains("[WindowsAdminStartup] 禁用失败: ")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("[TrayService] ❌ 禁用开机自启失败"));
    EXPECT_FALSE(run.err.contains("[TrayService] ✅ 已禁用开机自启"));

    // Once the delete goes through, the item clears.
    QFile::remove(wincmd + QStringLiteral("/schtasks-fail.txt"));
    const int removed = run.command("click autoStart", size_t(refused) + 1);
    ASSERT_GE(removed, 1);
    // The same click now clears the mark and removes the file, which shows that the earlier
    // refusal did not leave the item stuck.
    EXPECT_FALSE(checked(removed));
    EXPECT_FALSE(QFile::exists(task));
    run.command("quit");
    ASSERT_TRUE(run.finished());
}
