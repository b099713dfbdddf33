/*
 * Tests how VPN state calls from the native side reach a callback through CoreService. The fake
 * channel keeps the handler that the service installs, and call() plays the native side by passing
 * it a method and an argument. The returned Answer tells success, a refusal by CoreError and a
 * missing handler apart.
 */
#include "core/CoreService.h"
#include "core/CoreChannel.h"
#include "core/CoreError.h"
#include "util/Log.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace tamsel;

namespace {

// The native side of the channel: it calls whatever handler is installed.
class FakeCoreChannel final : public CoreChannel {
public:
    struct Answer {
        bool missingHandler = false;
        std::optional<QString> error;  // empty: success
    };

    void setCallHandler(CallHandler handler) override { m_handler = std::move(handler); }

    // Only CoreError is turned into an answer; any other exception leaves this function and fails
    // the test.
    Answer call(const QString &method, const Json &arguments)
    {
        if (!m_handler)
            return {true, std::nullopt};
        try {
            m_handler(method, arguments);
            return {};
        } catch (const CoreError &e) {
            return {false, e.message()};
        }
    }

private:
    CallHandler m_handler;
};

}  // namespace

TEST(CoreService, PassesTheNativeStateToTheCallback)
{
    FakeCoreChannel channel;
    CoreService service(channel);
    // The handler does not depend on init(): the other tests never call it and their calls still
    // arrive.
    EXPECT_TRUE(service.init());
    std::vector<bool> states;
    service.setStateCallback([&](bool running) { states.push_back(running); });

    const struct {
        Json argument;
        QString log;
    } cases[] = {
        {true, "[CoreService] 收到 native VPN 状态变化: 运行中"},
        {false, "[CoreService] 收到 native VPN 状态变化: 已停止"},
    };
    for (const auto &c : cases) {
        LogCapture logs;
        const auto answer = channel.call(QStringLiteral("onVpnStateChanged"), c.argument);
        EXPECT_FALSE(answer.missingHandler);
        EXPECT_FALSE(answer.error);
        EXPECT_EQ(logs.lines(), QStringList{c.log});
    }
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
}

TEST(CoreService, RefusesAStateThatIsNoBoolean)
{
    FakeCoreChannel channel;
    CoreService service(channel);
    int calls = 0;
    service.setStateCallback([&](bool) { ++calls; });
    // Json("true") is a string and Json() is null. Neither these nor 1 may be converted to a
    // boolean; each is refused before the state is logged or the callback runs.
    for (const Json &argument : {Json("true"), Json(1), Json(), Json::object({{"running", true}})}) {
        LogCapture logs;
        const auto answer = channel.call(QStringLiteral("onVpnStateChanged"), argument);
        EXPECT_TRUE(answer.error) << argument.dump();
        EXPECT_FALSE(logs.contains(QStringLiteral("收到 native VPN 状态变化"))) << argument.dump();
    }
    EXPECT_EQ(calls, 0);
}

TEST(CoreService, AnswersOtherMethodsAndWorksWithoutCallback)
{
    // Declared outside the inner block so that it outlives the service and can be called once more
    // afterwards.
    FakeCoreChannel channel;
    {
        CoreService service(channel);
        LogCapture logs;
        // An unknown method is logged and answered without an error, unlike a bad argument.
        EXPECT_FALSE(channel.call(QStringLiteral("somethingElse"), Json(true)).error);
        EXPECT_FALSE(channel.call(QStringLiteral("onVpnStateChanged"), Json(true)).error) << "no callback set";
        EXPECT_EQ(logs.lines(), (QStringList{"[CoreService] 未处理的 native 方法调用: somethingElse",
                                             "[CoreService] 收到 native VPN 状态变化: 运行中"}));
        EXPECT_EQ(CoreService::kChannelName, QStringLiteral("qorv.tesmer.app/core"));
    }
    EXPECT_TRUE(channel.call(QStringLiteral("onVpnStateChanged"), Json(true)).missingHandler)
        << "a service that is gone leaves no handler behind";
}
