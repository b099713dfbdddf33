/*
 * Pins the JSON form of a node, the naming helpers, the rule for placeholder nodes and the three
 * ways to build a Subscription. One sample node feeds both the node's own JSON test and the
 * subscription test, so changing it affects both. The tests share no mutable state, and the time
 * is passed in as a fixed value, which makes the expiry dates repeatable.
 */
#include "connection/ProxyNode.h"
#include "connection/Subscription.h"

#include "support/TestUtil.h"

#include <gtest/gtest.h>

using namespace tamsel;

namespace {

// cipher is left unset on purpose of the JSON test, which expects it as an empty text rather than
// a missing key.
ProxyNode sampleNode()
{
    ProxyNode node;
    node.id = QStringLiteral("0");
    node.name = QStringLiteral("🇭🇰 香港");
    node.type = QStringLiteral("vless");
    node.server = QStringLiteral("h.example");
    node.port = 443;
    node.uuid = QStringLiteral("u-1");
    // Added in non-alphabetical order and with three kinds of value, a text, a boolean and a
    // number, so that sorting or converting them would show in the output.
    node.additionalParams["network"] = "ws";
    node.additionalParams["skip-cert-verify"] = true;
    node.additionalParams["alterId"] = 0;
    return node;
}

}  // namespace

TEST(ProxyNode, ToJsonKeepsKeyOrderAndKinds)
{
    EXPECT_EQ(dumpCompact(sampleNode().toJson()),
              R"({"id":"0","name":"🇭🇰 香港","type":"vless","server":"h.example","port":443,"uuid":"u-1","cipher":"",)"
              R"("additionalParams":{"network":"ws","skip-cert-verify":true,"alterId":0}})");
}

TEST(ProxyNode, NamesOfDefaultAndAutomaticNodes)
{
    // The index counts from zero and the shown number from one: 0 gives 节点1 and 41 gives 节点42.
    EXPECT_EQ(defaultNodeName(0), QStringLiteral("节点1"));
    EXPECT_EQ(defaultNodeName(41), QStringLiteral("节点42"));
    EXPECT_TRUE(isAutoSelectName(QStringLiteral("自动选择")));
    EXPECT_TRUE(isAutoSelectName(QStringLiteral("⚡ 自动选择 (延迟最低)")));
    EXPECT_FALSE(isAutoSelectName(QStringLiteral("自动")));
    EXPECT_FALSE(isAutoSelectName(QString()));
}

TEST(ProxyNode, PlaceholderNodes)
{
    const struct {
        const char *server;
        // Held as Json because a port may be an integer or a text. A text must be a number as a
        // whole, so "443" passes and "443/tcp" does not.
        Json port;
        bool placeholder;
    } cases[] = {
        {"h.example", 443, false},
        {"h.example", "443", false},
        {"h.example", Json::parse("443"), false},  // an unsigned integer from JSON text
        {"", 443, true},
        {"h.example", nullptr, true},  // absent
        {"h.example", 0, true},
        {"h.example", "0", true},
        {"h.example", "abc", true},
        {"h.example", "443/tcp", true},
        {"h.example", "", true},
        {"h.example", 443.0, true},  // neither integer nor text: absent
        {"h.example", true, true},
        {"0.0.0.0", 443, true},
        {"0.0.0.0", "8080", true},
        {"127.0.0.1", 1, true},
        {"LocalHost", 1, true},
        {"::1", 1, true},
        {"::", 1, true},
        {"127.0.0.2", 1, false},
        {"0.0.0.0.example", 1, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isPlaceholderNode(QString::fromUtf8(c.server), c.port), c.placeholder)
            << c.server << " " << c.port.dump();
}

TEST(Subscription, TheThreeKindsAndTheirJson)
{
    const QDateTime now(QDate(2024, 2, 1), QTime(12, 30, 5, 250));
    const QMap<QString, QString> headers{{QStringLiteral("X-Token"), QStringLiteral("t")}};

    const Subscription real = Subscription::real({sampleNode()}, now, QStringLiteral("https://s.example/sub"), headers);
    EXPECT_EQ(real.id, QStringLiteral("sub_real"));
    EXPECT_EQ(real.name, QStringLiteral("我的订阅"));
    EXPECT_EQ(real.expireDate, now.addDays(30));
    EXPECT_EQ(real.trafficUsed, 0);
    // Too large for 32 bits, so the field needs a wider integer type.
    EXPECT_EQ(real.trafficLimit, 100000000000);
    EXPECT_TRUE(real.isActive);
    EXPECT_EQ(real.fetchUrl, QStringLiteral("https://s.example/sub"));
    EXPECT_EQ(real.headers, headers);
    EXPECT_EQ(real.nodes.size(), 1);

    const Subscription cached = Subscription::cached({sampleNode()}, now, QStringLiteral("u"), {});
    EXPECT_EQ(cached.id, QStringLiteral("sub_cached"));
    EXPECT_EQ(cached.name, QStringLiteral("我的订阅（缓存）"));
    EXPECT_EQ(cached.expireDate, now.addDays(30));
    EXPECT_EQ(cached.trafficLimit, 100000000000);
    EXPECT_TRUE(cached.isActive);
    EXPECT_EQ(cached.fetchUrl, QStringLiteral("u"));
    // An empty address is stored as no address, the same as when none is given.
    EXPECT_EQ(Subscription::cached({}, now, QString(), {}).fetchUrl, std::nullopt);
    EXPECT_EQ(Subscription::cached({}, now, std::nullopt, {}).fetchUrl, std::nullopt);

    const Subscription empty = Subscription::empty(now);
    EXPECT_EQ(empty.id, QStringLiteral("sub_empty"));
    EXPECT_EQ(empty.name, QStringLiteral("暂无订阅"));
    EXPECT_TRUE(empty.nodes.isEmpty());
    // Unlike the other two kinds, this one gets no 30 days and expires at the given moment.
    EXPECT_EQ(empty.expireDate, now);
    EXPECT_EQ(empty.trafficLimit, 0);
    EXPECT_FALSE(empty.isActive);
    EXPECT_EQ(empty.fetchUrl, std::nullopt);
    EXPECT_TRUE(empty.headers.isEmpty());

    // 2024 is a leap year, so 30 days after 1 February is 2 March; the milliseconds are kept.
    Json expected = parseJson(std::string_view(R"({"id":"sub_real","name":"我的订阅","nodes":[],)"
                                               R"("expireDate":"2024-03-02T12:30:05.250","trafficUsed":0,)"
                                               R"("trafficLimit":100000000000,"isActive":true})"));
    expected["nodes"].push_back(sampleNode().toJson());
    // Comparing the dumped texts checks key order too, and shows that the fetch address and
    // headers stay out of the JSON.
    EXPECT_EQ(dumpCompact(real.toJson()), dumpCompact(expected));
}
