/*
 * Checks how a method channel's call ends for its caller: with no handler, with an answer from
 * another thread, with two answers, and with a reply that is let go unanswered. runSync drives the
 * task that invokeMethod returns until it gives a MethodCallAnswer, while a scripted handler
 * decides what happens to the shared reply it is handed.
 */
#include "platform/HandledMethodChannel.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <thread>

using namespace testutil;
using tamsel::Json;
using tamsel::MethodCallAnswer;
using tamsel::MethodReply;

namespace {

// Does with each call's reply what the test asks.
struct ScriptedHandler final : tamsel::MethodCallHandler {
    // Must be set before a call arrives, since calling an empty std::function throws.
    std::function<void(std::shared_ptr<MethodReply>)> onCall;
    void handleMethodCall(const QString &, const Json &, std::shared_ptr<MethodReply> reply) override
    {
        // Moved on so that the handler keeps no reference of its own: in the "dropped" case the
        // callback's parameter ends unused, and that release must answer the caller.
        onCall(std::move(reply));
    }
};

}  // namespace

TEST(HandledMethodChannel, NoHandlerReportsEveryCallUnhandled)
{
    // A null handler still gives a usable channel with its name.
    const std::unique_ptr<tamsel::MethodChannel> channel = tamsel::makeMethodChannel(QStringLiteral("x/y"), nullptr);
    EXPECT_EQ(channel->name(), QStringLiteral("x/y"));
    EXPECT_EQ(runSync(channel->invokeMethod(QStringLiteral("tcpPing"), Json::object())).kind,
              MethodCallAnswer::Kind::notImplemented);
}

TEST(HandledMethodChannel, AnswersFromAnyThreadReachTheCaller)
{
    // Declared before the cases because one lambda holds a reference to it.
    std::thread worker;
    ScriptedHandler handler;
    const struct {
        const char *name;
        std::function<void(std::shared_ptr<MethodReply>)> onCall;
        MethodCallAnswer::Kind kind;
        Json value;
    } cases[] = {
        {"at once", [](auto reply) { reply->answer(MethodCallAnswer::ofValue(7)); }, MethodCallAnswer::Kind::value, 7},
        {"another thread",
         [&worker](auto reply) { worker = std::thread([reply] { reply->answer(MethodCallAnswer::ofValue(12)); }); },
         MethodCallAnswer::Kind::value, 12},
        // Only the first answer counts.
        {"twice",
         [](auto reply) {
             reply->answer(MethodCallAnswer::ofError(QStringLiteral("E"), QStringLiteral("first")));
             reply->answer(MethodCallAnswer::ofValue(1));
         },
         MethodCallAnswer::Kind::error, nullptr},
        // Released without an answer: the caller is not left waiting.
        {"dropped", [](auto) {}, MethodCallAnswer::Kind::empty, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        handler.onCall = c.onCall;
        tamsel::HandledMethodChannel channel(QStringLiteral("x/y"), handler);
        const MethodCallAnswer answer = runSync(channel.invokeMethod(QStringLiteral("m"), Json::object()), 5s);
        // Joined before the next case or the end of the test: destroying or overwriting a joinable
        // std::thread terminates the program.
        if (worker.joinable())
            worker.join();
        EXPECT_EQ(answer.kind, c.kind);
        EXPECT_EQ(answer.value, c.value);
    }
}
