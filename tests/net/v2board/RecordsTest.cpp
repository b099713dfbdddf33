/*
 * Pins how the panel's JSON records are read, queried and written back, from users and plans to
 * coupons and checkout results. Most tests are tables: a short JSON text goes through j() and a
 * record's fromJson, and the members or derived values are compared with the row. Input that a
 * strict member refuses must end in PanelFormatError, while lenient members fall back to a default
 * instead. Several tests also send a record through toJson and fromJson and expect an equal
 * record. Rules that depend on time take kNow as an argument, so their results do not follow the
 * wall clock.
 */
#include "net/v2board/CheckoutResult.h"
#include "net/v2board/CouponInfo.h"
#include "net/v2board/OrderInfo.h"
#include "net/v2board/PanelConfig.h"
#include "net/v2board/PanelJson.h"
#include "net/v2board/PaymentMethod.h"
#include "net/v2board/Plan.h"
#include "net/v2board/SubscribeInfo.h"
#include "net/v2board/User.h"
#include "util/Log.h"

#include <gtest/gtest.h>

using namespace tamsel;

namespace {

// The literal is read up to its terminating zero. The view only borrows it, which is enough
// because parsing finishes before the function returns.
Json j(const char *text)
{
    return parseJson(std::string_view(text));
}

// The fixed "now" in Unix seconds. Expiry rows sit right at it: 1700000000 is the boundary itself
// and 1699999999 is one second past expiry.
constexpr qint64 kNow = 1'700'000'000;

}  // namespace

// A strict member accepts its own JSON type and nothing that merely looks like it. An optional
// member may be null, but a value of the wrong type makes the whole record unreadable.
TEST(PanelJsonTest, StrictMembersRefuseOtherTypes)
{
    struct Case {
        const char *json;
        bool valid;
    } cases[] = {
        {R"({"email":"a@b.c"})", true},
        {R"({"email":"a@b.c","id":null,"u":5})", true},
        {R"({})", false},                          // email is required
        {R"({"email":null})", false},              // null counts as missing
        {R"({"email":5})", false},                 // text must be a string
        {R"({"email":"a@b.c","id":"1"})", false},  // int must be an integer
        {R"({"email":"a@b.c","u":1.5})", false},   // a real is no integer
        {R"({"email":"a@b.c","token":true})", false},
        {R"([1,2])", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.valid, [&] {
            // Only PanelFormatError counts as a refusal. Another exception leaves the lambda and
            // fails the test, so a parse error in a row cannot pass for a refused record.
            try {
                User::fromJson(j(c.json));
                return true;
            } catch (const PanelFormatError &) {
                return false;
            }
        }()) << c.json;
}

TEST(PanelJsonTest, LenientBoolsOfTheConfigurations)
{
    struct Case {
        const char *value;
        bool expected;
    } cases[] = {{"\"True\"", true}, {"\"1\"", true}, {"1", true},     {"true", true}, {"2.5", true},
                 {"\"yes\"", false}, {"0", false},    {"null", false}, {"[1]", false}, {"\"0\"", false}};
    for (const Case &c : cases) {
        const Json value = j(c.value);
        // A JSON null is passed as a null pointer, the form used for an absent member. The null
        // row therefore covers the pointer check and not a Json value that holds null.
        EXPECT_EQ(c.expected, PanelJson::lenientBool(value.is_null() ? nullptr : &value)) << c.value;
    }
}

// Units step by 1024. A whole result drops its decimals and others keep two, so 1024 gives "1 KB"
// and 1536 / 1024 gives "1.50 KB". Negative counts read as zero, and PB is the last unit: 2^60
// bytes stay "1024 PB" and do not move on to a larger one.
TEST(PanelJsonTest, FormatBytes)
{
    const std::pair<qint64, const char *> cases[] = {
        {0, "0 B"},
        {-5, "0 B"},
        {1, "1 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1536, "1.50 KB"},
        {1024 * 1024, "1 MB"},
        {qint64(1) << 60, "1024 PB"},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(QString::fromUtf8(text), formatBytes(bytes)) << bytes;
}

TEST(UserTest, ReadsAndWritesEveryMember)
{
    // The flags come in three forms here: a number, a bool and a text. avatar is null, so
    // avatar_url supplies the picture, and extra is a key the record does not keep.
    const Json in = j(R"({"id":7,"email":"u@x.io","uuid":"abc","transfer_enable":1000,"u":100,"d":200,
        "plan_id":3,"expired_at":1800000000,"token":"t","subscribe_url":"https://s","balance":1250,
        "commission_balance":5,"discount":null,"invite_code":"ic","last_login_at":1,"created_at":2,
        "banned":1,"is_admin":true,"is_staff":"1","username":"n","avatar":null,"avatar_url":"https://a",
        "telegram_id":9,"remind_expire":1,"remind_traffic":0,"auto_renewal":false,"extra":{"x":1}})");
    const User user = User::fromJson(in);
    EXPECT_TRUE(user.banned);
    EXPECT_TRUE(user.isAdmin);
    EXPECT_FALSE(user.isStaff);  // "1" as a text is no bool
    EXPECT_EQ(QStringLiteral("https://a"), user.avatar);
    const Json out = user.toJson();
    // Keys are collected in iteration order, so the comparison below pins the order of the written
    // members as well as their names. Json must keep insertion order for this to hold.
    std::vector<std::string> keys;
    for (auto it = out.begin(); it != out.end(); ++it)
        keys.push_back(it.key());
    const std::vector<std::string> expected{"id",
                                            "email",
                                            "uuid",
                                            "transfer_enable",
                                            "u",
                                            "d",
                                            "plan_id",
                                            "expired_at",
                                            "token",
                                            "subscribe_url",
                                            "balance",
                                            "commission_balance",
                                            "discount",
                                            "invite_code",
                                            "last_login_at",
                                            "created_at",
                                            "banned",
                                            "is_admin",
                                            "is_staff",
                                            "username",
                                            "avatar",
                                            "telegram_id",
                                            "remind_expire",
                                            "remind_traffic",
                                            "auto_renewal"};
    EXPECT_EQ(expected, keys);
    // The fallback picture is written under avatar, and avatar_url is not among the written keys.
    // Reading the output again therefore needs no fallback.
    EXPECT_EQ("https://a", out["avatar"]);
    // An unset optional is written as null and not left out, which keeps the set of keys the same
    // whichever members are set.
    EXPECT_TRUE(out["discount"].is_null());
    EXPECT_EQ(user, User::fromJson(out));
    // usedTransfer is upload plus download: 100 + 200 = 300 B.
    EXPECT_EQ(QStringLiteral("User(id: 7, email: u@x.io, planId: 3, usedTransfer: 300 B)"), user.toString());
}

// Checks the values computed from quota, usage, plan and expiry, including the unlimited, overused
// and negative cases.
TEST(UserTest, DerivedValues)
{
    struct Case {
        const char *json;
        // Quota minus usage, never below zero: 100 - (60 + 50) gives 0. A negative counter is
        // taken as zero, so u = -60 and d = 50 leave 50 of 100, not 110.
        qint64 remaining;
        // Not the same as remaining > 0. Without transfer_enable the remaining amount is 0, yet
        // traffic is left, because a missing quota sets no limit.
        bool trafficLeft;
        // The second named by expired_at still belongs to the subscription, so expiry starts one
        // second later. A value of 0 or a missing one means no expiry.
        bool expired;
        // The first problem found wins, and a missing plan comes before expiry: the row with
        // expired_at 1 and no plan reports the missing plan. A plan_id of 0 counts as no plan.
        const char *problem;  // nullptr: none
        // Used share of the quota, capped at 1: 110 of 100 gives 1 and 50 of 100 gives 0.5.
        // Without a quota it is 0, which also avoids a division by zero.
        double ratio;
    } cases[] = {
        {R"({"email":"e","plan_id":1})", 0, true, false, nullptr, 0},
        {R"({"email":"e","plan_id":1,"transfer_enable":100,"u":60,"d":50})", 0, false, false,
         "您的流量已用完，请购买流量或续费", 1},
        {R"({"email":"e","plan_id":1,"transfer_enable":100,"u":-60,"d":50})", 50, true, false, nullptr, 0.5},
        {R"({"email":"e","plan_id":0,"expired_at":1800000000})", 0, true, false, "您还没有订阅套餐，请先购买套餐", 0},
        {R"({"email":"e","expired_at":1})", 0, true, true, "您还没有订阅套餐，请先购买套餐", 0},
        {R"({"email":"e","plan_id":2,"expired_at":1700000000})", 0, true, false, nullptr, 0},
        {R"({"email":"e","plan_id":2,"expired_at":1699999999})", 0, true, true, "您的套餐已过期，请续费", 0},
        {R"({"email":"e","plan_id":2,"expired_at":0})", 0, true, false, nullptr, 0},
    };
    for (const Case &c : cases) {
        const User u = User::fromJson(j(c.json));
        EXPECT_EQ(c.remaining, u.remainingTraffic()) << c.json;
        EXPECT_EQ(c.trafficLeft, u.hasTrafficLeft()) << c.json;
        EXPECT_EQ(c.expired, u.isExpired(kNow)) << c.json;
        // The null pointer has to become nullopt before the conversion. QString::fromUtf8(nullptr)
        // yields a null string, and an optional holding that is not equal to an empty optional.
        EXPECT_EQ(c.problem ? std::optional<QString>(QString::fromUtf8(c.problem)) : std::nullopt,
                  u.subscriptionProblem(kNow))
            << c.json;
        EXPECT_EQ(!c.problem, u.isSubscriptionUsable(kNow)) << c.json;
        EXPECT_DOUBLE_EQ(c.ratio, u.usageRatio()) << c.json;
    }
}

// Balances are in hundredths: 1250 is ¥12.50 and 5 is ¥0.05. Whole amounts lose their decimals,
// and an unset balance reads the same as zero.
TEST(UserTest, BalanceText)
{
    const std::pair<std::optional<qint64>, const char *> cases[] = {
        {std::nullopt, "¥0"}, {1250, "¥12.50"}, {1200, "¥12"}, {5, "¥0.05"}, {0, "¥0"}};
    for (const auto &[balance, text] : cases) {
        User u;
        u.balance = balance;
        EXPECT_EQ(QString::fromUtf8(text), u.balanceText());
    }
}

// auth_data wins over token, and a null auth_data counts as absent. With neither present the
// result is an empty text and not an error.
TEST(UserTest, AuthDataFallsBackToToken)
{
    const std::pair<const char *, const char *> cases[] = {
        {R"({"auth_data":"Bearer x","token":"t"})", "Bearer x"},
        {R"({"auth_data":null,"token":"t"})", "t"},
        {R"({"is_admin":0})", ""},
    };
    for (const auto &[json, expected] : cases)
        EXPECT_EQ(QString::fromUtf8(expected), AuthData::fromJson(j(json)).authData) << json;
    // A wrong type is not a reason to fall back: a numeric auth_data throws. The token is checked
    // even when auth_data already supplies the value, as the next line shows.
    EXPECT_THROW(AuthData::fromJson(j(R"({"auth_data":1})")), PanelFormatError);
    EXPECT_THROW(AuthData::fromJson(j(R"({"auth_data":"x","token":1})")), PanelFormatError);
}

TEST(PlanTest, Prices)
{
    struct Case {
        const char *json;
        // Fractions round to the nearest integer with halves away from zero, so 12.6 gives 13 and
        // -12.5 gives -13. A text in month_price is ignored without an error, which lets prices
        // fill the gap: "1000" next to a monthly 9.99 gives 999.
        std::optional<qint64> month;
        std::optional<qint64> year;
    } cases[] = {
        {R"({"id":1,"name":"p","month_price":1000})", 1000, std::nullopt},
        {R"({"id":1,"name":"p","prices":{"monthly":10,"yearly":"99.9"}})", 1000, 9990},
        {R"({"id":1,"name":"p","month_price":12.6,"year_price":-12.5})", 13, -13},
        {R"({"id":1,"name":"p","month_price":"1000"})", std::nullopt, std::nullopt},
        {R"({"id":1,"name":"p","month_price":"1000","prices":{"monthly":9.99,"yearly":"x"}})", 999, std::nullopt},
        {R"({"id":1,"name":"p","prices":null})", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        const Plan p = Plan::fromJson(j(c.json));
        EXPECT_EQ(c.month, p.monthPrice) << c.json;
        EXPECT_EQ(c.year, p.yearPrice) << c.json;
    }
    // Prices that cannot be read are merely left unset, but these shapes spoil the plan: prices as
    // a list, an id written as a real, a missing id or name, and content that is not text.
    for (const char *bad : {R"({"id":1,"name":"p","prices":[1]})", R"({"id":1.0,"name":"p"})", R"({"id":1})",
                            R"({"name":"p"})", R"({"id":1,"name":"p","content":3})"})
        EXPECT_THROW(Plan::fromJson(j(bad)), PanelFormatError) << bad;
}

TEST(PlanTest, PeriodsLowestPriceAndTransfer)
{
    // The JSON lists the year before the month, includes a price of 0 and has a reset price below
    // the others. These three details drive the next expectations.
    const Plan p = Plan::fromJson(j(R"({"id":4,"name":"Pro","year_price":9000,"month_price":1000,
        "onetime_price":0,"reset_price":500,"quarter_price":2500,"transfer_enable":2048})"));
    // Periods come in a fixed order whatever the order of the JSON keys. The zero onetime_price is
    // not offered, and reset_price is left out although it is positive.
    const QList<PlanPeriodPrice> expected{{"month_price", 1000}, {"quarter_price", 2500}, {"year_price", 9000}};
    EXPECT_EQ(expected, p.availablePeriods());
    // The minimum is taken over the offered periods, otherwise the reset price of 500 would win.
    EXPECT_EQ(1000, p.lowestPrice());
    // The quota of a plan is in GB, unlike the byte counts of a user. From 2048 GB it becomes 2048
    // / 1024 = 2.0 TB, while 100 stays in GB.
    EXPECT_EQ(QStringLiteral("2.0 TB"), p.transferText());
    EXPECT_EQ(QStringLiteral("Plan(id: 4, name: Pro, lowestPrice: 1000, transfer: 2.0 TB)"), p.toString());
    const Plan free = Plan::fromJson(j(R"({"id":5,"name":"Free","transfer_enable":100})"));
    // Without an offered period there is no lowest price. That differs from a price of 0 and shows
    // as null in toString.
    EXPECT_EQ(std::nullopt, free.lowestPrice());
    EXPECT_EQ(QStringLiteral("100 GB"), free.transferText());
    EXPECT_EQ(QStringLiteral("Plan(id: 5, name: Free, lowestPrice: null, transfer: 100 GB)"), free.toString());

    const Json out = p.toJson();
    EXPECT_EQ(18u, out.size());
    // The nested prices object is not written, since its values were already converted to
    // hundredths. Writing it back unconverted would make the next read multiply by 100 again.
    EXPECT_FALSE(out.contains("prices"));
    EXPECT_EQ(p, Plan::fromJson(out));
}

// Only the integer 0 and false hide a plan. The text "0", the real 0.0, null and a missing member
// leave it visible.
TEST(PlanTest, Show)
{
    const std::pair<const char *, bool> cases[] = {{"0", false},   {"false", false}, {"\"0\"", true},
                                                   {"null", true}, {"1", true},      {"0.0", true}};
    for (const auto &[value, shown] : cases) {
        // The value is spliced in as raw JSON, so each row keeps its own type: the quoted zero
        // arrives as a text and the bare one as a number.
        const std::string json = std::string(R"({"id":1,"name":"p","show":)") + value + "}";
        EXPECT_EQ(shown, Plan::fromJson(parseJson(json)).show) << value;
    }
    EXPECT_TRUE(Plan::fromJson(j(R"({"id":1,"name":"p"})")).show);
}

TEST(SubscribeInfoTest, GuardedPlan)
{
    // Must exist before the reads, because the messages checked below are logged while fromJson
    // runs.
    LogCapture logs;
    const SubscribeInfo none = SubscribeInfo::fromJson(j(R"({"plan":null,"allow_new_period":"1"})"));
    EXPECT_FALSE(none.plan);
    EXPECT_TRUE(none.allowNewPeriod);
    EXPECT_TRUE(logs.contains(QStringLiteral("[SubscribeInfo] 没有套餐信息: plan=null")));

    // A plan that does not read is dropped, the rest is kept.
    const SubscribeInfo broken =
        SubscribeInfo::fromJson(j(R"({"plan":{"id":"x","name":"p"},"subscribe_url":"https://s"})"));
    EXPECT_FALSE(broken.plan);
    EXPECT_EQ(QStringLiteral("https://s"), broken.subscribeUrl);

    // With month_price as the only price, the log line checked below counts one available cycle.
    const SubscribeInfo good = SubscribeInfo::fromJson(j(R"({"plan":{"id":1,"name":"p","month_price":1000}})"));
    ASSERT_TRUE(good.plan);
    EXPECT_TRUE(logs.contains(
        QStringLiteral("[SubscribeInfo] 解析后套餐: id=1, name=p, monthPrice=1000, availableCycles=1个")));

    // A plan object that cannot be read is dropped, but a plan that is not an object at all
    // throws, as do members of the wrong type outside the plan.
    for (const char *bad : {R"({"plan":"text"})", R"({"token":1})", R"({"expired_at":"1"})", R"({"reset_day":1.5})"})
        EXPECT_THROW(SubscribeInfo::fromJson(j(bad)), PanelFormatError) << bad;
}

// Only 1, "1" and true allow a new period. The text "true" does not, so this rule is narrower than
// the lenient bools of the configurations.
TEST(SubscribeInfoTest, AllowNewPeriod)
{
    const std::pair<const char *, bool> cases[] = {{"\"1\"", true},     {"1", true},  {"true", true},
                                                   {"\"true\"", false}, {"0", false}, {"null", false}};
    for (const auto &[value, allowed] : cases) {
        const std::string json = std::string(R"({"allow_new_period":)") + value + "}";
        EXPECT_EQ(allowed, SubscribeInfo::fromJson(parseJson(json)).allowNewPeriod) << value;
    }
}

TEST(PanelConfigTest, ReadsLeniently)
{
    const PanelConfig c = PanelConfig::fromJson(j(
        R"({"is_email_verify":"True","is_invite_force":0,"is_register":false,"email_whitelist_suffix":["QQ.com","gmail.com"]})"));
    EXPECT_TRUE(c.isEmailVerify);
    EXPECT_FALSE(c.isInviteForce);
    // is_register was false in the input, yet registration stays open: only the number 0 closes
    // it, and a missing member leaves it open too.
    EXPECT_TRUE(c.isRegister);
    // Suffixes are lowered on reading, so QQ.com is kept as qq.com.
    EXPECT_EQ(QStringList({"qq.com", "gmail.com"}), c.emailWhitelist);
    EXPECT_FALSE(PanelConfig::fromJson(j(R"({"is_register":0})")).isRegister);
    EXPECT_TRUE(PanelConfig::fromJson(j(R"({})")).isRegister);

    // The whitelist may arrive as the number 0 in place of a list. It reads as empty, and an empty
    // list is written as 0 again, so both directions use the same form.
    const PanelConfig empty = PanelConfig::fromJson(j(R"({"email_whitelist_suffix":0})"));
    EXPECT_TRUE(empty.emailWhitelist.isEmpty());
    EXPECT_EQ(Json(0), empty.toJson()["email_whitelist_suffix"]);
    EXPECT_EQ(9u, empty.toJson().size());
    EXPECT_EQ(c, PanelConfig::fromJson(c.toJson()));
    EXPECT_EQ(QStringLiteral("PanelConfig(isEmailVerify: true, isInviteForce: false, isRegister: true, appName: null, "
                             "emailWhitelist: 2 items)"),
              c.toString());
    // The leniency covers the flags and the whitelist, not the texts: a numeric app_name is still
    // an error.
    EXPECT_THROW(PanelConfig::fromJson(j(R"({"app_name":1})")), PanelFormatError);
}

// The limit is given in whole units and kept in hundredths, so "50.5" gives 5050 and 0.125 gives
// 12.5, rounded to 13. commission_withdraw_limit goes before withdraw_limit unless it is null. A
// value that is no number leaves the default of 10000.
TEST(PanelConfigTest, WithdrawLimit)
{
    const std::pair<const char *, qint64> cases[] = {
        {R"({"withdraw_min_amount":"50.5"})", 5050},
        {R"({"withdraw_limit":"abc"})", 10000},
        {R"({})", 10000},
        {R"({"commission_withdraw_limit":null,"withdraw_limit":20})", 2000},
        {R"({"commission_withdraw_limit":0.125,"withdraw_limit":20})", 13},
        {R"({"withdraw_limit":[1]})", 10000},
    };
    for (const auto &[json, limit] : cases)
        EXPECT_EQ(limit, UserCommConfig::fromJson(j(json)).withdrawLimit) << json;
}

TEST(PanelConfigTest, UserCommConfigMembers)
{
    // Mixes types within the lists and rates: a number among the methods becomes the text "3", a
    // rate may be a text or a number, and a text that is no number leaves its rate unset.
    const UserCommConfig c = UserCommConfig::fromJson(j(R"({"is_telegram":1,"withdraw_methods":["alipay",3],
        "currency":null,"commission_distribution_l1":"12.5","commission_distribution_l2":3,
        "commission_distribution_l3":"x"})"));
    EXPECT_TRUE(c.isTelegram);
    EXPECT_EQ(QStringList({"alipay", "3"}), c.withdrawMethods);
    EXPECT_EQ(QStringLiteral("CNY"), c.currency);
    EXPECT_EQ(12.5, c.commissionDistributionL1);
    EXPECT_EQ(3.0, c.commissionDistributionL2);
    EXPECT_EQ(std::nullopt, c.commissionDistributionL3);
    EXPECT_EQ(QStringLiteral("UserCommConfig(isTelegram: true, currency: CNY¥, withdrawMethods: [alipay, 3])"),
              c.toString());
    const Json out = c.toJson();
    EXPECT_EQ(11u, out.size());
    // The limit can be read from this key, but it is not written under it.
    EXPECT_FALSE(out.contains("commission_withdraw_limit"));
    // An empty object must equal a default-constructed record. A default changed in the struct but
    // not in the reader, or the other way round, fails here.
    EXPECT_EQ(UserCommConfig(), UserCommConfig::fromJson(j("{}")));
}

TEST(OrderTest, Readers)
{
    // A created order may be answered with the bare trade number. The record then holds only that
    // number, with status 0 and no plan, while an object is read member by member and a bare
    // number is refused.
    const OrderInfo fromText = OrderInfo::fromCreationReply(j(R"("2024abc")"));
    EXPECT_EQ(QStringLiteral("2024abc"), fromText.tradeNo);
    EXPECT_EQ(0, fromText.status);
    EXPECT_FALSE(fromText.planId);
    EXPECT_EQ(3, OrderInfo::fromCreationReply(j(R"({"trade_no":"t","status":3})")).status);
    EXPECT_THROW(OrderInfo::fromCreationReply(j("12")), PanelFormatError);

    const OrderDetail d = OrderDetail::fromJson(j(R"({"trade_no":"t","balance_amount":100,"period":"month_price",
        "plan":{"id":1,"name":"p"}})"));
    EXPECT_EQ(100, d.balanceAmount);
    // An order needs its trade_no, and its plan must be an object when present. Amounts and the
    // period are strict about their type as well.
    for (const char *bad : {R"({"trade_no":"t","plan":"x"})", R"({"trade_no":"t","period":1})",
                            R"({"trade_no":"t","discount_amount":"1"})", R"({"status":3})"})
        EXPECT_THROW(OrderDetail::fromJson(j(bad)), PanelFormatError) << bad;
}

// Type 1 takes off a fixed amount and type 2 a percentage; an unknown type leaves the price alone.
// The result stays between 0 and the price: 1500 off 1000 gives 0, and a value of -5 does not
// raise it.
TEST(CouponTest, Arithmetic)
{
    struct Case {
        qint64 type, value, price, discounted;
    } cases[] = {
        {1, 1500, 1000, 0}, {1, 300, 1000, 700}, {2, 15, 999, 849},   {2, 50, 1, 1},
        {2, 100, 999, 0},   {3, 50, 1000, 1000}, {1, -5, 1000, 1000},
    };
    for (const Case &c : cases) {
        CouponInfo coupon;
        coupon.type = c.type;
        coupon.value = c.value;
        // For percentages the remaining price is rounded, not the discount. 15% off 999 leaves
        // 849.15, so 849, and 50% off 1 leaves 0.5, which rounds up to 1.
        EXPECT_EQ(c.discounted, coupon.discountedPrice(c.price)) << c.type << " " << c.value << " " << c.price;
        // The discount is whatever the rounded price leaves over, so the two add up to the
        // original price. For 50% off 1 the discount is therefore 0.
        EXPECT_EQ(c.price - c.discounted, coupon.discountFor(c.price));
    }
}

TEST(CouponTest, ExpiringSoonAndReading)
{
    // "Soon" means within three days, 3 * 86400 = 259200 seconds, with that last second included.
    // A coupon ending exactly now is no longer "soon", and an end of 0 does not count either.
    const std::pair<qint64, bool> cases[] = {
        {kNow + 259200, true}, {kNow + 259201, false}, {kNow, false}, {kNow + 1, true}, {0, false}};
    for (const auto &[end, soon] : cases) {
        CouponInfo c;
        c.endedAt = end;
        EXPECT_EQ(soon, c.isExpiringSoon(kNow)) << end;
    }
    const CouponInfo c = CouponInfo::fromJson(j(R"({"id":1,"code":"X","limit_plan_ids":[1,"2"],"limit_period":"m"})"));
    // Plan ids may be numbers or texts and are kept as texts. limit_period behaves differently: a
    // value that is not a list is treated as no limit instead of being split or refused.
    EXPECT_EQ(QStringList({"1", "2"}), c.limitPlanIds);
    EXPECT_FALSE(c.limitPeriod);
    EXPECT_EQ(1, c.type);
    EXPECT_THROW(CouponInfo::fromJson(j(R"({"id":1,"code":"X","limit_use":"1"})")), PanelFormatError);
    EXPECT_THROW(CouponCheckResult::fromJson(j(R"({"name":1})")), PanelFormatError);
}

// The key pament is read as well as payment, and it gets the same type check: a number under it
// makes the record unreadable.
TEST(PaymentMethodTest, AcceptsMisspelledKey)
{
    for (const char *json : {R"({"id":1,"name":"A","payment":"x","icon":null})", R"({"id":1,"name":"A","pament":"x"})"})
        EXPECT_EQ(QStringLiteral("A"), PaymentMethod::fromJson(j(json)).name) << json;
    EXPECT_THROW(PaymentMethod::fromJson(j(R"({"id":1,"name":"A","pament":1})")), PanelFormatError);
    EXPECT_THROW(PaymentMethod::fromJson(j(R"({"id":1,"name":"A","icon":1})")), PanelFormatError);
}

TEST(CheckoutResultTest, Rules)
{
    struct Case {
        const char *json;
        // The type becomes a text whether it arrives as an integer or a string. A missing type is
        // filled in as "url" when data holds a web address, and a real such as 1.5 leaves it
        // unset.
        std::optional<QString> type;
        std::optional<QString> data;
        // The type decides, not the look of the data: 0 with a web address is no redirect, while 1
        // is one even when data is null.
        bool redirect;
        // Type -1 marks an order settled from the balance. Its data is the bool true, which is
        // kept as the text "true".
        bool paid;
    } cases[] = {
        {R"({"type":-1,"data":true})", "-1", "true", false, true},
        {R"({"data":"https://pay"})", "url", "https://pay", true, false},
        {R"({"type":0,"data":"https://pay"})", "0", "https://pay", false, false},
        {R"({"type":"redirect","data":"u"})", "redirect", "u", true, false},
        {R"({"type":1,"data":null})", "1", std::nullopt, true, false},
        {R"({"type":1.5})", std::nullopt, std::nullopt, false, false},
    };
    for (const Case &c : cases) {
        const CheckoutResult r = CheckoutResult::fromJson(j(c.json));
        EXPECT_EQ(c.type, r.type) << c.json;
        EXPECT_EQ(c.data, r.data) << c.json;
        EXPECT_EQ(c.redirect, r.isRedirect()) << c.json;
        EXPECT_EQ(c.paid, r.isPaidByBalance()) << c.json;
    }
}
