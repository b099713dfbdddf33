/*
 * Tests the runner in two ways. The first tests start it as a real process in an environment of
 * its own, wait until it listens, send it signals, and then check the exit status, the exit code
 * and the recorded events. The last two use SingleInstance and SignalBridge inside the test
 * process, where waitUntil keeps the event loop turning so that sockets and signals can be
 * delivered.
 */
#include "SignalBridge.h"
#include "SingleInstance.h"
#include "support/RunnerProcess.h"
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/types.h>

using namespace testutil;

TEST(Runner, ASecondStartWakesTheFirstAndEndsWithZero)
{
    Runner r;
    auto first = r.start();
    // The first has to be listening before the second starts; otherwise the two would race for the
    // claim and either could win.
    ASSERT_TRUE(waitUntil([&] { return r.listening(); }, 30s));

    auto second = r.start();
    ASSERT_TRUE(finishes(*second));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return r.events().contains("wake"); }, 10s));
    // Being woken must not end the first instance.
    EXPECT_EQ(first->state(), QProcess::Running);

    sendSignal(*first, SIGTERM);
    ASSERT_TRUE(finishes(*first));
    EXPECT_EQ(first->exitCode(), 0);
    // Only the first ran the exit path; the second never loaded the application.
    EXPECT_EQ(r.runnerEvents(), QStringList({"wake", "proxy-off"}));
}

TEST(Runner, ExitSignalsSwitchTheProxyOffAndEndWithZero)
{
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        Runner r;
        auto process = r.start();
        ASSERT_TRUE(waitUntil([&] { return r.listening(); }, 30s));
        sendSignal(*process, number);
        ASSERT_TRUE(finishes(*process));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0);
        EXPECT_EQ(r.runnerEvents(), QStringList({"proxy-off"}));
    }
}

TEST(Runner, StartClearsALeftOverProxyAndTheExitSwitchesItOff)
{
    Runner r;
    // Plays the settings left by a run that never cleaned up: the proxy is enabled and a server is
    // set.
    r.writeProxySettings(1, "127.0.0.1:6830");
    auto process = r.start();
    ASSERT_TRUE(waitUntil([&] { return r.listening(); }, 30s));
    // the start-up clean-up
    ASSERT_TRUE(waitUntil(
        [&] {
            // A missing or non-numeric value becomes -1, so only a stored 0 counts as switched
            // off.
            const QJsonObject values = r.proxySettings();
            return values.value("ProxyEnable").toObject().value("data").toInt(-1) == 0
                   && !values.contains("ProxyServer");
        },
        30s))
        << readFile(r.wincmdDir() + "/registry.json").toStdString();

    // the runner's switch-off comes first, then the connection's own, which also clears the server
    r.writeProxySettings(1, "127.0.0.1:7777");
    // The proxy was enabled again with another port after the start-up clean-up, so the 0 read
    // below can only come from the exit.
    sendSignal(*process, SIGTERM);
    ASSERT_TRUE(finishes(*process));
    EXPECT_EQ(process->exitCode(), 0);
    const QJsonObject values = r.proxySettings();
    EXPECT_EQ(values.value("ProxyEnable").toObject().value("data").toInt(-1), 0);
    EXPECT_FALSE(values.contains("ProxyServer"));
}

TEST(Runner, TheLockOfARunThatDiedDoesNotBlockTheNextStart)
{
    Runner r;
    auto dead = r.start();
    ASSERT_TRUE(waitUntil([&] { return r.listening(); }, 30s));
    // SIGKILL cannot be caught, so the process ends without any of its exit code running and its
    // lock gets no orderly release.
    sendSignal(*dead, SIGKILL);
    ASSERT_TRUE(finishes(*dead));
    // Must be false before the next start, or the wait below would be satisfied by the dead run.
    EXPECT_FALSE(r.listening());

    auto next = r.start();
    ASSERT_TRUE(waitUntil([&] { return r.listening(); }, 30s));
    sendSignal(*next, SIGTERM);
    ASSERT_TRUE(finishes(*next));
    EXPECT_EQ(next->exitCode(), 0);
}

TEST(Runner, ABrokenRootViewEndsWithOneAndIsReported)
{
    Runner r;
    // A broken installation of the style module that the root view imports.
    const QString broken = r.dir.path() + "/qml/QtQuick/Controls/Material";
    QDir().mkpath(broken);
    // The module is found, but the plugin it names does not exist, so the import fails while the
    // root view loads.
    writeFile(broken + "/qmldir", "module QtQuick.Controls.Material\nplugin nosuchstyleplugin\n");
    // Has to be set before the start, because a process receives its environment when it is
    // launched.
    r.env.insert("QML_IMPORT_PATH", r.dir.path() + "/qml");

    auto process = r.start();
    ASSERT_TRUE(finishes(*process));
    // NormalExit together with code 1 tells an orderly end with an error from a crash.
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process->exitCode(), 1);
    // The loop ended without the exit path: the last line of defence still ran.
    EXPECT_EQ(r.runnerEvents(), QStringList({"proxy-off"}));

    QStringList reports;
    // Searches all subfolders, so the test does not depend on where below the data folder the
    // reports are kept.
    QDirIterator it(r.dir.path() + "/data", {"crash_*.log"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        reports << QString::fromUtf8(readFile(it.next()));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].contains("Source:   GuardedZone")) << reports[0].toStdString();
    EXPECT_TRUE(reports[0].contains("Main.qml")) << reports[0].toStdString();
}

// --- The runner's parts in this process ---

TEST(SingleInstance, OnlyOneClaimWinsAndTheOtherWakesIt)
{
    QTemporaryDir dir;
    // Both instances share one folder, which is what makes their claims compete. The first stays
    // alive to the end of the test and so keeps its claim.
    tesmer::SingleInstance first(dir.path());
    ASSERT_EQ(first.claim(), tesmer::SingleInstance::Claim::First);
    ASSERT_TRUE(first.listen());
    QSignalSpy woken(&first, &tesmer::SingleInstance::wakeRequested);

    tesmer::SingleInstance second(dir.path());
    EXPECT_EQ(second.claim(), tesmer::SingleInstance::Claim::AlreadyRunning);

    // A stranger's line is not a wake request.
    QLocalSocket stranger;
    stranger.connectToServer(first.socketPath());
    ASSERT_TRUE(waitUntil([&] { return stranger.state() == QLocalSocket::ConnectedState; }));
    stranger.write("open the door\n");
    stranger.flush();
    // The instance hangs up once it has read a line, after any wake it raises for it.
    ASSERT_TRUE(waitUntil([&] { return stranger.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_EQ(woken.count(), 0);

    // sendWake blocks, so the answering side runs on its own thread's loop here.
    bool sent = false;
    std::unique_ptr<QThread> sender(
        QThread::create([&] { sent = tesmer::SingleInstance::sendWake(first.socketPath()); }));
    sender->start();
    EXPECT_TRUE(waitUntil([&] { return woken.count() == 1; }));
    // Joining the thread before sent is read makes sure that the value has been written and that
    // no two threads touch it at once.
    sender->wait();
    EXPECT_TRUE(sent);

    // Nobody listens at this path, so the call has to come back with false.
    EXPECT_FALSE(tesmer::SingleInstance::sendWake(dir.path() + "/nobody.socket", 200));
}

TEST(SignalBridge, ASignalArrivesThroughTheEventLoop)
{
    tesmer::SignalBridge bridge({SIGHUP});
    // Has to hold before the signal is raised: without a handler in place SIGHUP would end the
    // test program.
    ASSERT_TRUE(bridge.isActive());
    QSignalSpy received(&bridge, &tesmer::SignalBridge::received);
    ::raise(SIGHUP);
    // The handler only wrote to the pipe.
    EXPECT_EQ(received.count(), 0);
    // The signal number is read from the pipe only when the event loop runs, which waitUntil makes
    // happen.
    EXPECT_TRUE(waitUntil([&] { return received.count() == 1; }));
    EXPECT_EQ(received.at(0).at(0).toInt(), SIGHUP);
    EXPECT_EQ(tesmer::SignalBridge::signalName(SIGHUP), "SIGHUP");
}
