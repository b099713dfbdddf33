// What the customer-service pages are built from: the Crisp address, the
// bridge data of the custom page, its user_info rows and the template.
#include "support/CustomerServiceData.h"

#include "support/TestUtil.h"

#include <QByteArray>

#include <gtest/gtest.h>

using namespace tamsel;

namespace {

// Checks the pure functions that prepare data for the customer-service pages: URL encoding, the
// Crisp address, the base64url bridge, the user_info object with its masked form for the log, and
// the script put into the page template. The helpers build a user from JSON and turn a bridge
// string back into JSON. No service, network or clock takes part; the current time is passed in as
// a number, so results can be compared exactly.
User user(const char *json)
{
    return User::fromJson(parseJson(std::string_view(json)));
}

Json decodeBridge(const QString &bridge)
{
    // Strict decoding: with this flag a character outside the base64url alphabet makes the result
    // false, where Qt would otherwise skip it and hide a wrong alphabet.
    const auto decoded = QByteArray::fromBase64Encoding(
        bridge.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    EXPECT_TRUE(decoded);
    return parseJson(*decoded);
}

}  // namespace

TEST(CustomerServiceData, UriComponentEncodesAsTheBrowserDoes)
{
    // Letters, digits and -_.!~*'() pass unchanged, as with encodeURIComponent. Other characters
    // are escaped byte by byte in UTF-8, so the two characters of 用户 become six escapes.
    const std::pair<const char *, const char *> rows[] = {
        {"abcXYZ019-_.!~*'()", "abcXYZ019-_.!~*'()"},
        {"a b@c.com", "a%20b%40c.com"},
        {"用户", "%E7%94%A8%E6%88%B7"},
        {"&=?/#+", "%26%3D%3F%2F%23%2B"},
    };
    for (const auto &[in, out] : rows)
        EXPECT_EQ(CustomerServiceData::uriComponent(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(CustomerServiceData, CrispAddressCarriesTheUserEncoded)
{
    const QString embed = QStringLiteral("https://chat.example.com/chat/embed/");
    struct Row {
        const char *name;
        std::optional<User> user;
        const char *url;
    };
    const Row rows[] = {
        {"signed out: the id alone", std::nullopt, "https://chat.example.com/chat/embed/?website_id=site 1"},
        {"no username: the e-mail's name, blanks and @ encoded", user(R"({"email": "a b@x.com"})"),
         "https://chat.example.com/chat/embed/?website_id=site 1&user_email=a%20b%40x.com&user_nickname=a%20b"},
        {"a username wins", user(R"({"email": "a@x.com", "username": "李雷"})"),
         "https://chat.example.com/chat/embed/?website_id=site "
         "1&user_email=a%40x.com&user_nickname=%E6%9D%8E%E9%9B%B7"},
        {"no e-mail, no nickname", user(R"({"email": ""})"), "https://chat.example.com/chat/embed/?website_id=site 1"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(CustomerServiceData::crispChatUrl(embed, QStringLiteral("site 1"), row.user),
                  QString::fromUtf8(row.url))
            << row.name;
    // The log form takes no user argument, so its result ends after the website id.
    EXPECT_EQ(CustomerServiceData::crispUrlForLog(embed, QStringLiteral("x")),
              QStringLiteral("https://chat.example.com/chat/embed/?website_id=x"));
}

TEST(CustomerServiceData, BridgeDataIsPaddedBase64UrlOfTheKeysInOrder)
{
    // Lengths that need two, one and no "=".
    for (const char *script : {"a", "ab", "abc", "<script>x()</script>?>>"}) {
        SCOPED_TRACE(script);
        const QString bridge = CustomerServiceData::bridgeData(QString::fromUtf8(script), true, std::nullopt);
        // Padded base64 has a length divisible by 4, whatever the script's length.
        EXPECT_EQ(bridge.size() % 4, 0);
        EXPECT_FALSE(bridge.contains(u'+') || bridge.contains(u'/'));
        const Json j = decodeBridge(bridge);
        std::vector<std::string> keys;
        // Collects the keys in the order they were written. That order is not alphabetical, so the
        // Json type must keep insertion order for this to hold.
        for (const auto &[k, v] : j.items())
            keys.push_back(k);
        EXPECT_EQ(keys, (std::vector<std::string>{"script_code", "is_dark", "user_info"}));
        EXPECT_EQ(j["script_code"], script);
        EXPECT_EQ(j["is_dark"], true);
        EXPECT_TRUE(j["user_info"].is_null());
    }
    // Blanks around the script stay.
    EXPECT_EQ(
        decodeBridge(CustomerServiceData::bridgeData(QStringLiteral("  s  "), false, Json::object()))["script_code"],
        "  s  ");
}

TEST(CustomerServiceData, UserInfoRows)
{
    // A fixed time: the second row's expired_at of 1600000000 lies before it, which makes its
    // status 过期.
    const qint64 now = 1700000000;
    struct Row {
        const char *name;
        const char *user;
        std::optional<QString> plan;
        const char *expected;
    };
    // Balances are in hundredths: 1234 gives ¥12.34, 1200 drops the zero decimals to ¥12, and a
    // missing one gives ¥0. A GB is 1073741824 bytes, so 1610612736 down is 1.50 GB, and the u of
    // -5 does not change that. The user_id falls back from uuid to id to e-mail, and an expired_at
    // that is 0 or absent reads 未订阅.
    const Row rows[] = {
        {"uuid, balance 1234, one GB used, no limit",
         R"({"id": 7, "uuid": "u-1", "email": "a@x.com", "u": 1073741824, "transfer_enable": 0, "balance": 1234,
             "expired_at": 0})",
         QStringLiteral("标准版"),
         R"({"user_id": "u-1", "email": "a@x.com", "user_name": "a", "plan_name": "标准版", "balance": "¥12.34",
             "expires": "未订阅", "traffic": "1.00 GB / 0.00 GB", "status": "正常"})"},
        {"the id without uuid, balance 1200, expired",
         R"({"id": 7, "email": "b@x.com", "username": "B", "balance": 1200, "expired_at": 1600000000,
             "transfer_enable": 107374182400, "u": -5, "d": 1610612736})",
         std::nullopt,
         R"({"user_id": "7", "email": "b@x.com", "user_name": "B", "plan_name": null, "balance": "¥12",
             "expires": "2020-09-13", "traffic": "1.50 GB / 100.00 GB", "status": "过期"})"},
        {"only the e-mail, no balance, banned", R"({"email": "nobody", "banned": true})", std::nullopt,
         R"({"user_id": "nobody", "email": "nobody", "user_name": "nobody", "plan_name": null, "balance": "¥0",
             "expires": "未订阅", "traffic": "0.00 GB / 0.00 GB", "status": "封禁"})"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Json info = CustomerServiceData::userInfo(user(row.user), row.plan, now);
        const Json expected = parseJson(std::string_view(row.expected));
        // Comparing the dumped text checks the order of the keys too, not just their values.
        EXPECT_EQ(dumpCompact(info), dumpCompact(expected));
    }
}

TEST(CustomerServiceData, TheLogLineHidesTheIdAndTheAddress)
{
    const Json info =
        CustomerServiceData::userInfo(user(R"({"uuid": "secret-uuid", "email": "alice@x.com"})"), std::nullopt, 0);
    const std::string shown = dumpCompact(CustomerServiceData::userInfoForLog(info));
    EXPECT_EQ(shown.find("secret-uuid"), std::string::npos);
    // The user_name derived from this e-mail is also "alice", so the search includes the @ to find
    // the address alone. The masked form keeps the first letter and the domain.
    EXPECT_EQ(shown.find("alice@"), std::string::npos);
    EXPECT_NE(shown.find("[REDACTED]"), std::string::npos);
    EXPECT_NE(shown.find("a***@x.com"), std::string::npos);
}

TEST(CustomerServiceData, TheBridgeGoesBeforeTheFirstHeadEndOnly)
{
    // The template has two real head ends and an escaped one between them. The script goes before
    // the first, and the rest stays as it was.
    const auto html = CustomerServiceData::injectBridge(QStringLiteral("<head></head><p>&lt;/head&gt;</p></head>"),
                                                        QStringLiteral("QUJD"));
    ASSERT_TRUE(html);
    EXPECT_EQ(*html, QStringLiteral("<head><script>window.BRIDGE_DATA = \"QUJD\";</script></head>"
                                    "<p>&lt;/head&gt;</p></head>"));
    // Without a head end there is no place for the bridge, and the caller gets nullopt instead of
    // an unchanged page.
    EXPECT_EQ(CustomerServiceData::injectBridge(QStringLiteral("<html><body></body></html>"), QStringLiteral("x")),
              std::nullopt);
}
