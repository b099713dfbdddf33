/*
 * Checks the state object behind the connection code: the values a new one holds, and how
 * setStatus stores a status and then runs the callback given at construction. The callback reads
 * the status back from the same object, so a notification sent before the store would record the
 * old value and fail the comparison. An object built without a callback must accept the same
 * calls.
 */
#include "connection/ProxyServiceState.h"
#include "connection/ProxyState.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tamsel;

TEST(ProxyServiceState, FreshStateIsStoppedWithTheAutomaticChoice)
{
    const ProxyServiceState state;
    EXPECT_EQ(state.status(), ProxyStateRecord::stopped());
    EXPECT_EQ(state.subscription, nullptr);
    EXPECT_EQ(state.selectedNode, QStringLiteral("自动选择"));
    EXPECT_EQ(state.modeLabel, QStringLiteral("智能"));
    EXPECT_FALSE(state.tunEnabled);
    EXPECT_TRUE(state.tunInterfaceName.isEmpty());
    EXPECT_FALSE(state.tunSwitching);
    EXPECT_FALSE(state.ipv6Enabled);
    EXPECT_FALSE(state.coreReady);
    EXPECT_FALSE(state.reconnecting);
    EXPECT_FALSE(state.coreInitCompleter.isRunning());
}

TEST(ProxyServiceState, EverySetStatusNotifiesOnceAfterStoring)
{
    std::vector<ProxyState> seen;
    // The callback needs the object it is handed to, so it goes through this pointer. The pointer
    // must be set before the first setStatus, or the callback would dereference null.
    ProxyServiceState *observed = nullptr;
    ProxyServiceState state([&] { seen.push_back(observed->status().state()); });
    observed = &state;

    // Repeats included: a status set to what it already is still notifies.
    const ProxyStateRecord steps[] = {
        ProxyStateRecord::stopped(), ProxyStateRecord(ProxyState::starting), ProxyStateRecord::running(),
        ProxyStateRecord::running(), ProxyStateRecord(ProxyState::stopping), ProxyStateRecord::error(),
        ProxyStateRecord::error(),
    };
    std::vector<ProxyState> expected;
    for (const ProxyStateRecord &step : steps) {
        state.setStatus(step);
        expected.push_back(step.state());
        EXPECT_EQ(state.status(), step);
    }
    EXPECT_EQ(seen, expected);
}

TEST(ProxyServiceState, WithoutANotificationSetStatusStillStores)
{
    ProxyServiceState state;
    state.setStatus(ProxyStateRecord::running());
    state.notify();
    EXPECT_EQ(state.status().state(), ProxyState::running);
}
