/*
 * Runs one table of panel operations twice: against a fake panel, where the recorded request and
 * the result are compared, and with no server, where the error message and the log line are. Since
 * the operations return different record types, op wraps them into calls that end in the same
 * Outcome, and bodyShape reduces a request body to its keys and types. The rows share one panel
 * process and one registry in the first run, so earlier rows affect later ones. Two further tests
 * cover cached guest configuration, the refused password change and the default user
 * configuration.
 */
#include "net/ServiceEnv.h"
#include "net/v2board/AppEventBus.h"
#include "net/v2board/FakePanelProcess.h"
#include "net/v2board/MetronPasswordChange.h"
#include "net/v2board/PanelApiRegistry.h"
#include "net/v2board/PanelFakes.h"
#include "net/v2board/RegistryFixture.h"
#include "platform/PreferenceStore.h"
#include "storage/TokenService.h"
#include "util/Log.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace tamsel;
using testnet::FakePanelProcess;
using testnet::RegistryFixture;

namespace {

// What a row's call gave, whatever its record type.
struct Outcome {
    // Starts as a failure without message or data; outcome below fills all three from the typed
    // result.
    bool success = false;
    std::optional<QString> message;
    QString data;  // a short form of the record
};

template<typename T>
QString shortForm(const T &v)
{
    // The order of the branches matters: QString and Json have a size() too and would be reported
    // as a number of items if that check came first. A type that matches no branch gives the word
    // record, which says nothing about its content.
    if constexpr (std::is_same_v<T, bool>)
        return v ? QStringLiteral("true") : QStringLiteral("false");
    else if constexpr (std::is_same_v<T, QString>)
        return v;
    else if constexpr (std::is_same_v<T, Json>)
        return dumpCompactText(v);
    else if constexpr (requires { v.size(); })
        return QStringLiteral("%1 items").arg(v.size());
    else if constexpr (requires { v.toJson(); })
        return dumpCompactText(v.toJson());
    else
        return QStringLiteral("record");
}

template<typename T>
Outcome outcome(const ApiResult<T> &r)
{
    // Without data the short form is empty, so a row that expects some text in it fails as it
    // should.
    return {r.success, r.message, r.data ? shortForm(*r.data) : QString()};
}

using Call = std::function<QCoro::Task<Outcome>(PanelApiRegistry &)>;

// The record type has to be named at the call, as in op<User>, because it cannot be deduced from a
// lambda through std::function.
template<typename T>
Call op(std::function<QCoro::Task<ApiResult<T>>(PanelApiRegistry &)> start)
{
    // The captured function lives in this lambda object and not in the coroutine frame, so the
    // Call must outlive the task it returns. The loops below keep to that: the rows stay alive
    // while runSync finishes the task.
    return [start](PanelApiRegistry &r) -> QCoro::Task<Outcome> {
        const ApiResult<T> result = co_await start(r);
        co_return outcome(result);
    };
}

// The body's keys with their JSON types; a form body's values are texts.
QString bodyShape(const QString &body)
{
    // No body gives "-", which keeps it apart from an empty JSON object, shown as {}.
    if (body.isEmpty())
        return QStringLiteral("-");
    Json shape = Json::object();
    // A body of {"plan_id":2,"period":"month_price"} becomes {"plan_id":"int","period":"String"}.
    // Values are dropped, so a row pins down names and types but not what was sent. A body that is
    // not a JSON object is read as a form.
    if (const std::optional<Json> json = tryParseJson(body.toStdString()); json && json->is_object()) {
        for (const auto &[k, v] : json->items())
            shape[k] = jsonTypeName(v).toStdString();
        return dumpCompactText(shape);
    }
    // The list of items is returned by value, so the loop does not depend on the temporary query
    // object. A key that occurs twice shows up once in the shape.
    for (const auto &[k, v] : QUrlQuery(body).queryItems())
        shape[k.toStdString()] = "String";
    return dumpCompactText(shape);
}

// One operation with its expectations for both runs: the fields from method to contains are
// checked against the panel, the last two with the server gone.
struct Row {
    const char *name;
    Call call;
    const char *method;
    const char *target;  // as sent, with the query
    // Compared as text, so the order of the keys counts as well as their names.
    const char *body;    // keys and types; "-" for no body
    // Whether the request must carry an Authorization header. It is false for the passport and
    // guest paths and true for the user paths, and an unexpected header fails the row just like an
    // absent one.
    bool auth;
    // Success of the call as a whole. A refused lucky check-in is still true here, with the
    // refusal inside its record.
    bool success;
    const char *message;   // null: none
    const char *contains;  // in the record's short form; null: not checked
    const char *gone;      // the message with the server gone; null: success
    const char *goneLog;   // logged with the error; null: none
};

// Rows depend on those before them: checkin uses up the day, which is why luckyCheckin after it is
// refused, and orders and tickets are counted before the rows that create new ones. Put a new row
// where its changes do not disturb these expectations.
std::vector<Row> rows()
{
    using R = PanelApiRegistry;
    // Several operations appear twice to show how optional input shapes the body: an empty coupon
    // or empty codes leave their keys out, while given ones add them. Keep both forms when a
    // request gains a field.
    return {
        {"UserApi.getUserInfo", op<User>([](R &r) { return r.userApi().getUserInfo(); }), "GET", "/api/v1/user/info",
         "-", true, true, nullptr, R"("email":"demo@example.com")", "网络错误，请稍后重试",
         "[UserApi] 获取用户信息异常: "},
        {"UserApi.getSubscribeInfo", op<SubscribeInfo>([](R &r) { return r.userApi().getSubscribeInfo(); }), "GET",
         "/api/v1/user/getSubscribe", "-", true, true, nullptr, "标准版", "网络错误，请稍后重试",
         "[UserApi] 获取订阅信息异常: "},
        {"UserApi.getUserSubscription", op<UserSubscription>([](R &r) { return r.userApi().getUserSubscription(); }),
         "GET", "/api/v1/user/getSubscribe", "-", true, true, nullptr, nullptr, "网络错误，请稍后重试",
         "[UserApi] 获取订阅信息异常: "},
        {"UserApi.getCommConfig", op<UserCommConfig>([](R &r) { return r.userApi().getCommConfig(); }), "GET",
         "/api/v1/user/comm/config", "-", true, true, nullptr, R"("is_telegram":true)", nullptr,
         "[UserApi] 获取用户配置失败: "},
        {"UserApi.login", op<AuthData>([](R &r) { return r.userApi().login("demo@example.com", "demo-pass"); }), "POST",
         "/api/v1/passport/auth/login", R"({"email":"String","password":"String"})", false, true, nullptr, nullptr,
         "网络错误，请稍后重试", "[UserApi] 登录异常: "},
        {"UserApi.register, empty codes left out",
         op<AuthData>([](R &r) { return r.userApi().registerAccount("new@example.com", "", "", "password1"); }), "POST",
         "/api/v1/passport/auth/register", R"({"email":"String","password":"String"})", false, true, nullptr, nullptr,
         "网络错误，请稍后重试", "[UserApi] 注册异常: "},
        {"UserApi.register with codes",
         op<AuthData>([](R &r) { return r.userApi().registerAccount("demo@example.com", "123456", "INV1", "pw"); }),
         "POST", "/api/v1/passport/auth/register",
         R"({"email":"String","password":"String","invite_code":"String","email_code":"String"})", false, false,
         "密码必须大于8个字符", nullptr, "网络错误，请稍后重试", "[UserApi] 注册异常: "},
        {"UserApi.forgetPassword",
         op<bool>([](R &r) { return r.userApi().forgetPassword("demo@example.com", "123456", "new-pass"); }), "POST",
         "/api/v1/passport/auth/forget", R"({"email":"String","password":"String","email_code":"String"})", false, true,
         nullptr, "true", "网络错误，请稍后重试", "[UserApi] 重置密码异常: "},
        {"UserApi.changePassword, wrong old password",
         op<bool>([](R &r) { return r.userApi().changePassword("next-pass", "nope"); }), "POST",
         "/api/v1/user/changePassword", R"({"old_password":"String","new_password":"String"})", true, false,
         "旧密码有误", nullptr, "网络错误，请稍后重试", "[UserApi] 修改密码异常: "},
        {"UserApi.checkin", op<CheckinResult>([](R &r) { return r.userApi().checkin(); }), "POST",
         "/api/v1/user/checkin", R"({"type":"int"})", true, true, nullptr, R"("traffic":1073741824)",
         "网络错误，请稍后重试", "[UserApi] 签到异常: "},
        {"UserApi.luckyCheckin, refused the same day",
         op<CheckinResult>([](R &r) { return r.userApi().luckyCheckin("GB", 0.5); }), "POST", "/api/v1/user/checkin",
         R"({"type":"int","input":"String"})", true, true, nullptr, R"({"success":false,"traffic":0,)",
         "网络错误，请稍后重试", "[UserApi] 运气签到异常: "},
        {"UserApi.newPeriod", op<bool>([](R &r) { return r.userApi().newPeriod(); }), "POST", "/api/v1/user/newPeriod",
         "{}", true, true, nullptr, "true", "网络错误，请稍后重试", "[UserApi] 流量续期异常: "},
        {"UserApi.getTelegramBotInfo", op<Json>([](R &r) { return r.userApi().getTelegramBotInfo(); }), "GET",
         "/api/v1/user/telegram/getBotInfo", "-", true, true, nullptr, R"({"username":"demo_bot"})",
         "网络错误，请稍后重试", "[UserApi] 获取Bot信息异常: "},
        {"UserApi.unbindTelegram is a GET", op<bool>([](R &r) { return r.userApi().unbindTelegram(); }), "GET",
         "/api/v1/user/unbindTelegram", "-", true, true, nullptr, "true", "网络错误，请稍后重试",
         "[UserApi] 解绑异常: "},
        {"UserApi.updateSettings",
         op<bool>([](R &r) { return r.userApi().updateSettings(parseJson(QByteArray(R"({"remind_expire":0})"))); }),
         "POST", "/api/v1/user/update", R"({"remind_expire":"int"})", true, true, nullptr, "true",
         "网络错误，请稍后重试", "[UserApi] 更新设置异常: "},
        {"UserApi.redeemGiftcard", op<GiftCardResult>([](R &r) { return r.userApi().redeemGiftcard("GIFT10"); }),
         "POST", "/api/v1/user/redeemgiftcard", R"({"giftcard":"String"})", true, true, nullptr, "余额增加 ¥10.00",
         "网络错误，请稍后重试", "[UserApi] 礼品卡兑换异常: "},
        {"UserApi.redeemGiftcardByCode",
         op<GiftCardResult>([](R &r) { return r.userApi().redeemGiftcardByCode("GIFT10"); }), "POST",
         "/api/v1/user/giftcard/redeem", R"({"code":"String"})", true, true, nullptr, R"(兑换成功\nbalance: 1000)",
         "网络错误，请稍后重试", "[UserApi] 礼品卡兑换异常: "},
        {"UserApi.deleteAccount", op<bool>([](R &r) { return r.userApi().deleteAccount(); }), "POST",
         "/api/v1/user/deleteAccount", "{}", true, true, nullptr, "true", "网络错误，请稍后重试",
         "[UserApi] 删除账户异常: "},
        {"PlanApi.fetchPlans, hidden plans left out", op<QList<Plan>>([](R &r) { return r.planApi().fetchPlans(); }),
         "GET", "/api/v1/user/plan/fetch", "-", true, true, nullptr, "1 items", "获取套餐列表失败，请稍后重试",
         nullptr},
        {"PlanApi.fetchCoupons", op<QList<CouponInfo>>([](R &r) { return r.planApi().fetchCoupons(); }), "GET",
         "/api/v1/user/coupon/fetch", "-", true, true, nullptr, "1 items", "获取优惠券列表失败，请稍后重试", nullptr},
        {"PlanApi.getPaymentMethods", op<QList<PaymentMethod>>([](R &r) { return r.planApi().getPaymentMethods(); }),
         "GET", "/api/v1/user/order/getPaymentMethod", "-", true, true, nullptr, "1 items",
         "获取支付方式失败，请稍后重试", nullptr},
        {"PlanApi.fetchOrders", op<QList<OrderInfo>>([](R &r) { return r.planApi().fetchOrders(); }), "GET",
         "/api/v1/user/order/fetch", "-", true, true, nullptr, "1 items", "获取订单列表失败，请稍后重试", nullptr},
        {"PlanApi.getOrderDetail", op<OrderDetail>([](R &r) { return r.planApi().getOrderDetail("T100"); }), "GET",
         "/api/v1/user/order/detail?trade_no=T100", "-", true, true, nullptr, R"("tradeNo":"T100")",
         "获取订单详情失败，请稍后重试", nullptr},
        {"PlanApi.createOrder, empty coupon left out",
         op<OrderInfo>([](R &r) { return r.planApi().createOrder("", "month_price", 2); }), "POST",
         "/api/v1/user/order/save", R"({"plan_id":"int","period":"String"})", true, true, nullptr,
         R"("tradeNo":"T1001")", "创建订单失败，请稍后重试", nullptr},
        {"PlanApi.createOrder with coupon",
         op<OrderInfo>([](R &r) { return r.planApi().createOrder("SAVE15", "month_price", 2); }), "POST",
         "/api/v1/user/order/save", R"({"plan_id":"int","period":"String","coupon_code":"String"})", true, true,
         nullptr, nullptr, "创建订单失败，请稍后重试", nullptr},
        {"PlanApi.createDepositOrder", op<OrderInfo>([](R &r) { return r.planApi().createDepositOrder(5000); }), "POST",
         "/api/v1/user/order/save", R"({"plan_id":"int","period":"String","deposit_amount":"int"})", true, true,
         nullptr, nullptr, "创建充值订单失败，请稍后重试", nullptr},
        {"PlanApi.cancelOrder", op<bool>([](R &r) { return r.planApi().cancelOrder("T100"); }), "POST",
         "/api/v1/user/order/cancel", R"({"trade_no":"String"})", true, true, nullptr, "true",
         "取消订单失败，请稍后重试", nullptr},
        {"PlanApi.checkout", op<CheckoutResult>([](R &r) { return r.planApi().checkout("1", "T100"); }), "POST",
         "/api/v1/user/order/checkout", R"({"trade_no":"String","method":"String"})", true, true, nullptr, nullptr,
         "结算订单失败，请稍后重试", "[PlanApi.checkout] Error: "},
        {"PlanApi.checkCoupon", op<CouponCheckResult>([](R &r) { return r.planApi().checkCoupon("SAVE15", 2); }),
         "POST", "/api/v1/user/coupon/check", R"({"code":"String","plan_id":"int"})", true, true, nullptr,
         R"("value":15)", "检查优惠码失败，请稍后重试", nullptr},
        {"GuestApi.getGuestConfig", op<PanelConfig>([](R &r) { return r.guestApi().getGuestConfig(); }), "GET",
         "/api/v1/guest/comm/config", "-", false, true, nullptr, "demo", "获取面板配置失败，请稍后重试", nullptr},
        {"GuestApi.sendEmailVerify", op<bool>([](R &r) { return r.guestApi().sendEmailVerify("demo@example.com"); }),
         "POST", "/api/v1/passport/comm/sendEmailVerify", R"({"email":"String"})", false, true, nullptr, "true",
         "发送验证码失败，请稍后重试", nullptr},
        {"StatApi.getTrafficLog, one day",
         op<QList<TrafficLogRecord>>([](R &r) { return r.statApi().getTrafficLog(); }), "GET",
         "/api/v1/user/stat/getTrafficLog", "-", true, true, nullptr, "1 items", "获取流量统计失败，请稍后重试",
         "[StatApi] Error: "},
        {"InviteApi.fetch", op<InviteInfo>([](R &r) { return r.inviteApi().fetch(); }), "GET",
         "/api/v1/user/invite/fetch", "-", true, true, nullptr, R"("usedCount":7)", "获取邀请信息失败，请稍后重试",
         "[InviteApi.fetch] Error: "},
        {"InviteApi.generate", op<QString>([](R &r) { return r.inviteApi().generate(); }), "GET",
         "/api/v1/user/invite/save", "-", true, true, nullptr, "true", "生成邀请码失败，请稍后重试",
         "[InviteApi.generate] Error: "},
        {"InviteApi.transfer", op<bool>([](R &r) { return r.inviteApi().transfer(300); }), "POST",
         "/api/v1/user/transfer", R"({"transfer_amount":"int"})", true, true, nullptr, "true", "划转失败，请稍后重试",
         "[InviteApi.transfer] Error: "},
        {"InviteApi.withdraw", op<bool>([](R &r) { return r.inviteApi().withdraw("a@alipay", "支付宝"); }), "POST",
         "/api/v1/user/ticket/withdraw", R"({"withdraw_method":"String","withdraw_account":"String"})", true, true,
         nullptr, "true", "提现失败，请稍后重试", "[InviteApi.withdraw] Error: "},
        {"TicketApi.fetch", op<QList<TicketInfo>>([](R &r) { return r.ticketApi().fetch(); }), "GET",
         "/api/v1/user/ticket/fetch", "-", true, true, nullptr, "2 items", "获取工单列表失败，请稍后重试",
         "[TicketApi.fetch] Error: "},
        {"TicketApi.getDetail", op<TicketDetail>([](R &r) { return r.ticketApi().getDetail(1); }), "GET",
         "/api/v1/user/ticket/fetch?id=1", "-", true, true, nullptr, R"("isMe":false)", "获取工单详情失败，请稍后重试",
         "[TicketApi.getDetail] Error: "},
        {"TicketApi.create, data true", op<TicketInfo>([](R &r) { return r.ticketApi().create(1, "连不上", "求助"); }),
         "POST", "/api/v1/user/ticket/save", R"({"subject":"String","message":"String","level":"int"})", true, true,
         nullptr, R"({"id":null,"subject":"求助","message":"连不上")", "创建工单失败，请稍后重试",
         "[TicketApi.create] Error: "},
        {"TicketApi.reply", op<bool>([](R &r) { return r.ticketApi().reply("好的", 1); }), "POST",
         "/api/v1/user/ticket/reply", R"({"id":"int","message":"String"})", true, true, nullptr, "true",
         "回复工单失败，请稍后重试", "[TicketApi.reply] Error: "},
        {"TicketApi.close", op<bool>([](R &r) { return r.ticketApi().close(1); }), "POST", "/api/v1/user/ticket/close",
         R"({"id":"int"})", true, true, nullptr, "true", "关闭工单失败，请稍后重试", "[TicketApi.close] Error: "},
        // The page reader gets the reply's data, the list: total counts the page.
        {"NoticeApi.fetchNotices", op<NoticeList>([](R &r) { return r.noticeApi().fetchNotices(1, false); }), "GET",
         "/api/v1/user/notice/fetch?current=1&pageSize=5", "-", true, true, nullptr, R"("total":5)",
         "获取公告失败，请稍后重试", "[NoticeApi] fetchNotices error: "},
    };
}

}  // namespace

TEST(ClientsTest, EveryOperationAgainstThePanel)
{
    FakePanelProcess panel(QStringLiteral(FAKEPANEL_DEMO_SCENARIO), {});
    // Stops at once if the process did not start, since otherwise the whole table would fail with
    // network errors.
    ASSERT_TRUE(panel.url().startsWith("http://127.0.0.1:"));
    // One registry serves the whole table, so what a client remembers from one row is still there
    // in the next.
    RegistryFixture f(panel.url());
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.name);
        // Taken anew for each row, because the panel keeps the records of the earlier ones.
        const qsizetype before = panel.records().size();
        const Outcome out = testutil::runSync(row.call(f.registry));
        // A named copy, because the reference to its last element is used until the end of the
        // pass.
        const QList<Json> seen = panel.records();
        // Exactly one request per operation, so a silent retry or an extra lookup fails here. It
        // also means the guest configuration can have just one row, as a second fetch is answered
        // without a request.
        ASSERT_EQ(before + 1, seen.size());
        const Json &r = seen.back();
        EXPECT_EQ(row.method, r["method"].get<std::string>());
        EXPECT_EQ(row.target, r["target"].get<std::string>());
        EXPECT_EQ(QString::fromUtf8(row.body), bodyShape(QString::fromStdString(r["body"].get<std::string>())));
        EXPECT_EQ(row.auth, testnet::recordedHeader(r, QStringLiteral("Authorization")).has_value());
        EXPECT_EQ(row.success, out.success) << out.message.value_or(QString()).toStdString();
        // Compared as optionals, so a message that comes along with a success fails the row too.
        EXPECT_EQ(row.message ? std::optional<QString>(QString::fromUtf8(row.message)) : std::nullopt, out.message);
        // Null skips the check, for failures and for records whose short form says nothing useful.
        if (row.contains) {
            EXPECT_TRUE(out.data.contains(QString::fromUtf8(row.contains))) << out.data.toStdString();
        }
    }
}

TEST(ClientsTest, EveryOperationWithTheServerGone)
{
    // No address is given, so the calls run without a server behind them.
    RegistryFixture f(std::nullopt);
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.name);
        // Opened inside the loop so that a line from an earlier row cannot satisfy a later one:
        // getSubscribeInfo and getUserSubscription log the same text.
        LogCapture logs;
        const Outcome out = testutil::runSync(row.call(f.registry));
        // The one row without a message here is getCommConfig, which must succeed even with no
        // server.
        EXPECT_EQ(row.gone == nullptr, out.success);
        if (row.gone) {
            EXPECT_EQ(QString::fromUtf8(row.gone), out.message);
        }
        // Null means that the row makes no claim about the log, not that nothing may be logged.
        if (row.goneLog) {
            EXPECT_TRUE(logs.contains(QString::fromUtf8(row.goneLog)));
        }
    }
}

TEST(ClientsTest, GuestConfigIsFetchedOnce)
{
    FakePanelProcess panel(QStringLiteral(FAKEPANEL_DEMO_SCENARIO), {});
    RegistryFixture f(panel.url());
    // Both passes must succeed with the same description, so the second answer has to be as
    // complete as the first.
    for (int i = 0; i < 2; ++i) {
        const auto r = testutil::runSync(f.registry.guestApi().getGuestConfig());
        ASSERT_TRUE(r.success);
        EXPECT_EQ(QStringLiteral("demo"), r.data->appDescription);
    }
    // The list has one entry per request for this path, so a single entry proves that the second
    // call did not reach the panel.
    EXPECT_EQ(QStringList{""}, panel.basesOf(QStringLiteral("api/v1/guest/comm/config")));
}

TEST(ClientsTest, PasswordChangeOnSSPanelMetronAndTheDefaultUserConfig)
{
    FakePanelProcess panel(QStringLiteral(FAKEPANEL_DEMO_SCENARIO), {});
    RegistryFixture f(panel.url());
    // Changed after the registry was built, so the client has to look at the panel type when it is
    // called and not when it is created.
    f.settings.type = PanelType::sspanelMetron;
    // The new password comes first and the old one second.
    const ApiResult<bool> r = testutil::runSync(f.registry.userApi().changePassword("new", "old"));
    EXPECT_FALSE(r.success);
    EXPECT_EQ(QStringLiteral("修改密码失败"), r.message);
    // The refusal is local: nothing was sent to the panel.
    EXPECT_TRUE(panel.records().isEmpty());

    // With the network down the user configuration is the default one, as a success.
    RegistryFixture gone(std::nullopt);
    const ApiResult<UserCommConfig> config = testutil::runSync(gone.registry.userApi().getCommConfig());
    // Has to hold before the data is dereferenced below.
    ASSERT_TRUE(config.success);
    EXPECT_EQ(UserCommConfig{}, *config.data);
    // Comparing with a default-constructed configuration would follow a change of the defaults
    // unnoticed, so two of them are pinned by value.
    EXPECT_EQ(10000, config.data->withdrawLimit);
    EXPECT_EQ(QStringLiteral("¥"), config.data->currencySymbol);
}
