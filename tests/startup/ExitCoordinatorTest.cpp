/*
 * Runs the exit coordinator over callbacks that write their names into one list, so that the order
 * of the clean-up and the exit code can be compared directly. The step that stops the core can be
 * made to hang or to throw, which shows how overlapping requests and failures are treated.
 */
#include "desktop/ExitCoordinator.h"
#include "support/TestUtil.h"
#include "util/Completion.h"
#include "util/Log.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tamsel;
using namespace testutil;

namespace {

struct ExitHarness {
    QStringList calls;
    QList<int> quits;
    bool holdCore = false;
    bool coreFails = false;
    Completion<bool> coreStopped;
    // The callbacks capture this, so a harness has to stay where it was built. Coming after
    // coreStopped, the coordinator is also destroyed before it.
    ExitCoordinator exit{{[this] { calls << "proxy-off"; }, [this] { return stopCore(); }, [this] { calls << "flush"; },
                          [this](int code) {
                              calls << "quit";
                              quits << code;
                          }}};

    // Records "stop-core" on entry but "core-stopped" only on success, so a failed or held stop
    // can be told from a finished one.
    QCoro::Task<> stopCore()
    {
        calls << "stop-core";
        if (coreFails)
            throw std::runtime_error("core did not answer");
        if (holdCore) {
            auto stopped = coreStopped.wait();
            co_await stopped;
        }
        calls << "core-stopped";
    }
};

}  // namespace

TEST(ExitCoordinator, SwitchesTheProxyOffStopsTheCoreThenEndsWithZero)
{
    ExitHarness h;
    LogCapture log;
    runSync(h.exit.requestExit("tray"));
    EXPECT_EQ(h.calls, QStringList({"proxy-off", "stop-core", "core-stopped", "flush", "quit"}));
    EXPECT_EQ(h.quits, QList<int>({0}));
    EXPECT_TRUE(h.exit.hasCleanedUp());
    EXPECT_TRUE(log.contains("[Main] 🚪 退出应用: tray"));

    // The process is on its way out: a later request does nothing more.
    runSync(h.exit.requestExit("SIGTERM"));
    EXPECT_EQ(h.quits.size(), 1);
}

TEST(ExitCoordinator, ASecondRequestWaitsForTheFirstCleanUp)
{
    ExitHarness h;
    h.holdCore = true;
    // Both requests run as far as they can when called. The first is then suspended in stopCore,
    // and the second finds an exit already under way.
    auto first = h.exit.requestExit("SIGTERM");
    auto second = h.exit.requestExit("SIGINT");
    EXPECT_TRUE(h.exit.isExiting());
    EXPECT_TRUE(h.quits.isEmpty());

    // Only the completion matters here, since stopCore ignores the value.
    h.coreStopped.complete(true);
    runSync(std::move(second));
    runSync(std::move(first));
    EXPECT_EQ(h.calls.count("proxy-off"), 1);
    EXPECT_EQ(h.calls.count("stop-core"), 1);
    EXPECT_EQ(h.quits, QList<int>({0}));
}

TEST(ExitCoordinator, AFailingCoreStopIsLoggedAndTheExitGoesOn)
{
    ExitHarness h;
    h.coreFails = true;
    LogCapture log;
    runSync(h.exit.requestExit("SIGHUP"));
    EXPECT_EQ(h.quits, QList<int>({0}));
    EXPECT_TRUE(log.contains("[Main] 退出清理失败: core did not answer"));
}
