// The built program's exit signals while its UI thread is stuck: the proxy
// goes off on the signal's own thread and the process ends itself.

#include "support/RunnerProcess.h"
#include "support/TestUtil.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>

using namespace testutil;

namespace {

int proxyEnable(const Runner &r)
{
    return r.proxySettings().value("ProxyEnable").toObject().value("data").toInt(-1);
}

// A started program whose start-up has cleared the proxy left over before it; the proxy is then on again.
std::unique_ptr<QProcess> startWithProxyOn(Runner &r)
{
    r.env.insert("TAMSEL_TEST_STALL_ON_SIGUSR1", "1");
    r.writeProxySettings(1, "127.0.0.1:6830");
    auto process = r.start();
    EXPECT_TRUE(waitUntil([&] { return r.listening(); }, 30s));
    EXPECT_TRUE(waitUntil([&] { return proxyEnable(r) == 0; }, 30s))
        << readFile(r.wincmdDir() + "/registry.json").toStdString();
    r.writeProxySettings(1, "127.0.0.1:6830");
    return process;
}

}  // namespace

TEST(RunnerExit, AnExitSignalSwitchesTheProxyOffAndEndsTheProcessWhileTheUiThreadIsStuck)
{
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        Runner r;
        auto process = startWithProxyOn(r);
        sendSignal(*process, SIGUSR1);
        ASSERT_TRUE(waitUntil([&] { return r.events().contains("stalled"); }, 30s))
            << r.events().join(',').toStdString();

        QElapsedTimer sent;
        sent.start();
        sendSignal(*process, number);
        EXPECT_TRUE(waitUntil([&] { return proxyEnable(r) == 0; }, 1s))
            << readFile(r.wincmdDir() + "/registry.json").toStdString();
        ASSERT_TRUE(finishes(*process, 5000));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process->exitCode(), 0);
        // The loop had three seconds to end it, and never ran again.
        EXPECT_GE(sent.elapsed(), 3000);
        EXPECT_TRUE(r.events().contains("signal-proxy-off"));
        EXPECT_FALSE(r.events().contains("proxy-off"));
    }
}

TEST(RunnerExit, WithALiveLoopTheSignalsSwitchOffComesFirstAndTheOrderlyExitFollows)
{
    Runner r;
    auto process = startWithProxyOn(r);
    sendSignal(*process, SIGTERM);
    ASSERT_TRUE(finishes(*process));
    EXPECT_EQ(process->exitCode(), 0);
    QStringList offs = r.events();
    offs.removeIf([](const QString &e) { return !e.endsWith(u"proxy-off"); });
    EXPECT_EQ(offs, QStringList({"signal-proxy-off", "proxy-off"}));
    // The orderly exit's own switch-off also clears the server.
    EXPECT_EQ(proxyEnable(r), 0);
    EXPECT_FALSE(r.proxySettings().contains("ProxyServer"));
}
