// The system's tray: tesmer-cli tray --tray-host on a virtual X server of the
// test's own, with trayer as the tray host.

#include "TrayCliProcess.h"
#include "XServer.h"

#include "support/TestUtil.h"
#include "util/Json.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace testutil;
using namespace desktoptest;
using tamsel::Json;

namespace {

// Builds an environment for child processes only; the test's own environment stays as it was.
QProcessEnvironment displayEnv(const XServer &x)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    x.addTo(env);
    return env;
}

}  // namespace

TEST(TrayHostCli, TheSystemTrayShowsTheMenuAsPlainText)
{
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    if (trayer.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "trayer or Xvfb is not installed";
    XServer x;
    ASSERT_TRUE(x.isRunning());
    TrayCliEnv env;

    // No tray host yet: the run ends at once with 1.
    {
        // Has to come before trayer is started. The block ends this run before the later one uses
        // the same profile, data folder and ports.
        TrayCliProcess run(env.args({"--tray-host"}), displayEnv(x));
        ASSERT_TRUE(run.finished());
        EXPECT_EQ(run.process.exitCode(), 1);
        EXPECT_EQ(run.lines().back()["event"], "exit");
        EXPECT_EQ(run.lines().back()["code"], 1);
        EXPECT_TRUE(run.err.contains("no tray host")) << run.err.toStdString();
    }

    QProcess host;
    host.setProcessEnvironment(displayEnv(x));
    host.start(trayer, {"--edge", "top", "--width", "10", "--height", "24"});
    ASSERT_TRUE(host.waitForStarted());
    // A started process is not yet a tray: under the system tray protocol a host announces itself
    // by owning this selection. Without the wait, the next run could find no host and end with 1
    // like the one above.
    ASSERT_TRUE(waitUntil([&] { return x.hasSelectionOwner("_NET_SYSTEM_TRAY_S0"); }, 20s));

    TrayCliProcess run(env.args({"--tray-host", "--prestart"}), displayEnv(x));
    const int nodesMenu = run.waitFor([](const Json &line) {
        // Node items appear only once the pre-start has delivered the subscription, so this skips
        // the earlier menus.
        const Json *node = line.value("event", "") == "menu" ? menuItem(line["items"], "node.1") : nullptr;
        return node != nullptr;
    });
    ASSERT_GE(nodesMenu, 0) << run.err.toStdString();
    // Copied, because lines() returns a temporary vector and a reference into it would not outlive
    // this statement.
    const Json menu = run.lines()[size_t(nodesMenu)];
    // The action shows the name as it is: the "&" is doubled, not a shortcut mark.
    EXPECT_EQ(menuItem(menu["items"], "node.1")->at("label"), "R&D 02");
    EXPECT_EQ(menuItem(menu["items"], "node.1")->at("text"), "R&&D 02");
    EXPECT_EQ(menuItem(menu["items"], "nodes")->at("text"), "节点");
    // A separator has no name, but it still has an identifier and an empty text.
    EXPECT_EQ(menuItem(menu["items"], "sep.1")->at("text"), "");

    const int popup = run.command("right-click");
    ASSERT_GE(popup, 1);
    EXPECT_EQ(run.lines()[size_t(popup) - 1]["event"], "popup");

    // The menu as the tray shows it, read after the command at `from` on.
    const auto menuState = [&](size_t from) {
        // `from` has to lie beyond the previous menu-state answer, since the command text is the
        // same each time and the old line would match again.
        const int state = run.command("menu-state", from);
        EXPECT_GE(state, 1);
        // The state is on the line before the answer. If the wait failed, `state` is -1 and there
        // is no such line, so an empty object is returned instead.
        return state >= 1 ? run.lines()[size_t(state) - 1] : Json::object();
    };
    Json state = menuState(size_t(popup));
    EXPECT_EQ(state["event"], "menu-state");
    EXPECT_TRUE(state["open"].get<bool>());
    EXPECT_FALSE(state["held"].get<bool>());

    // Rebuilds while the menu is open, as every stored delay result and a language change give:
    // the open menu stays under the pointer, the newest waits until it closes.
    const int notified = run.command("notify 3 5", size_t(popup));
    // Searching from the notify answer leaves out the menus printed before it, which were not
    // held.
    const int rebuilt = run.waitForEvent("menu", size_t(notified));
    ASSERT_GE(rebuilt, 0);
    EXPECT_TRUE(run.lines()[size_t(rebuilt)]["held"].get<bool>());
    const int english = run.command("locale en", size_t(rebuilt));
    ASSERT_GE(english, 1);
    // The new menu is already built in English while the old one is still open, so this line and
    // the menu on screen differ.
    EXPECT_EQ(menuItem(run.lines()[size_t(english) - 1]["items"], "show")->at("text"), "Show Window");
    EXPECT_TRUE(run.lines()[size_t(english) - 1]["held"].get<bool>());
    state = menuState(size_t(english));
    EXPECT_TRUE(state["open"].get<bool>());
    EXPECT_TRUE(state["held"].get<bool>());
    // Still the Chinese text from before the language change: the open menu has not been touched.
    EXPECT_EQ(state["texts"][0], "显示窗口");

    const int closed = run.command("close-menu", size_t(english));
    ASSERT_GE(closed, 0);
    // Closing puts the waiting menu in place: nothing is held any more, and the first text changes
    // to the English one.
    state = menuState(size_t(closed));
    EXPECT_FALSE(state["open"].get<bool>());
    EXPECT_FALSE(state["held"].get<bool>());
    EXPECT_EQ(state["texts"][0], "Show Window");

    const QString whole = env.dir.filePath(QStringLiteral("menu.png"));
    const QString nodes = env.dir.filePath(QStringLiteral("nodes.png"));
    const int grabbed = run.command(("grab " + whole).toUtf8());
    ASSERT_GE(grabbed, 0);
    EXPECT_TRUE(run.lines()[size_t(grabbed)]["ok"].get<bool>()) << run.lines()[size_t(grabbed)].dump();
    // A second word after the path picks a submenu by its identifier; without it the whole menu is
    // grabbed.
    const int grabbedNodes = run.command(("grab " + nodes + " nodes").toUtf8());
    EXPECT_TRUE(run.lines()[size_t(grabbedNodes)]["ok"].get<bool>());
    // Names the same file as the grab before it, whose picture still has to load below after this
    // refusal.
    const int noSuch = run.command(("grab " + nodes + " node.0").toUtf8());
    EXPECT_FALSE(run.lines()[size_t(noSuch)]["ok"].get<bool>()) << "a node is no submenu";
    const QImage menuImage(whole);
    const QImage nodesImage(nodes);
    EXPECT_FALSE(menuImage.isNull());
    EXPECT_FALSE(nodesImage.isNull());
    // A loose bound, because exact heights depend on font and style: if the nodes picture is 120
    // pixels high, the whole menu has to be more than 60.
    EXPECT_GT(menuImage.height(), nodesImage.height() / 2);

    run.command("quit");
    ASSERT_TRUE(run.finished());
    EXPECT_EQ(run.process.exitCode(), 0) << run.err.toStdString();
    EXPECT_EQ(run.lines().back()["event"], "exit");
    // Checked after the program has ended, so a core that was pre-started and then left running
    // would show up here.
    EXPECT_TRUE(env.corePids().isEmpty());
    // trayer is stopped last, so the tray host is there for the whole of the run above.
    host.terminate();
    host.waitForFinished(5000);
}
