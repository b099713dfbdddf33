/*
 * Runs panel account actions from the command line: one client operation picked by name from a
 * table, or a verb with fixed behaviour such as check-in or gift card redemption. Each entry
 * function checks its arguments, throwing CliError on bad ones, then passes runVerb a factory that
 * returns a Verb for the session, and the verb's task yields an Outcome with JSON and a success
 * flag. Plain client calls go through record() or records(), which pick the JSON writer and
 * derived values by record type. The action verbs build their Outcome by hand and give the
 * services callbacks that act on the same session.
 */
#include "cli/PanelAccountCommands.h"

#include "cli/CliOptions.h"
#include "cli/PanelSession.h"
#include "net/metron/SSPanelMetronUserApi.h"
#include "net/v2board/GiftCardResult.h"
#include "net/v2board/InviteInfo.h"
#include "net/v2board/Notice.h"
#include "net/v2board/TicketInfo.h"
#include "net/v2board/TrafficLogRecord.h"

#include <map>
#include <memory>
#include <stdexcept>

namespace tamsel::cli {

using namespace panelcli;

namespace {

// Each of these names is used twice, to declare the option to the parser and to read it back, so
// both places have to agree.
const QString kPage = QStringLiteral("--page");
const QString kForce = QStringLiteral("--force");
const QString kLucky = QStringLiteral("--lucky");
const QString kUnit = QStringLiteral("--unit");
const QString kValue = QStringLiteral("--value");
const QString kCode = QStringLiteral("--code");

// Selects how readValues converts an argument's text and which map of Values receives it.
enum class Kind { text, integer, number, boolean, object };

// The kind defaults to text, so {"email"} in the table is a complete text argument, while
// {"planId", Kind::integer} asks for a conversion.
struct Arg {
    const char *name;
    Kind kind = Kind::text;
};

// The arguments of one call, checked against the operation's list.
struct Values {
    // One map per kind. An argument is stored in the map of its declared kind and in no other.
    std::map<QString, QString> texts;
    std::map<QString, qint64> integers;
    std::map<QString, double> numbers;
    std::map<QString, bool> flags;
    std::map<QString, Json> objects;

    // These getters use at(), which throws std::out_of_range for a name that is not in that map. A
    // table entry must therefore read each argument under the name and kind it declares: reading
    // "planId" with text() would throw, because readValues stored it among the integers.
    QString text(const char *n) const { return texts.at(QString::fromLatin1(n)); }
    qint64 integer(const char *n) const { return integers.at(QString::fromLatin1(n)); }
    double number(const char *n) const { return numbers.at(QString::fromLatin1(n)); }
    bool flag(const char *n) const { return flags.at(QString::fromLatin1(n)); }
    Json object(const char *n) const { return objects.at(QString::fromLatin1(n)); }
};

template<typename T>
using Write = std::function<Json(const T &)>;
template<typename T>
using Derive = std::function<Json(const T &, qint64 now)>;

// Awaits one client call and turns its result into an Outcome. The task, writer and deriver are
// taken by value, so they are moved or copied into the coroutine frame and survive the suspension;
// the session is a reference and must outlive the returned task.
template<typename T>
QCoro::Task<Outcome> runOne(PanelSession &s, QCoro::Task<ApiResult<T>> task, Write<T> write, Derive<T> derive)
{
    const ApiResult<T> r = co_await std::move(task);
    // Read after the await, so values that depend on time, such as whether a coupon expires soon,
    // are judged at the moment the reply is in.
    const qint64 now = s.clock.now().toSecsSinceEpoch();
    // Stays empty when the type has no deriver. Wrapping an empty derive would give a function
    // that looks callable but throws std::bad_function_call when it is used.
    Write<T> bound;
    if (derive)
        bound = [derive, now](const T &v) { return derive(v, now); };
    co_return outcome<T>(r, write, bound);
}

// The general case relies on the record's own toJson(). The specialisations below cover types that
// are converted another way, and a new record type without a toJson() member needs one as well, or
// record() does not compile for it.
template<typename T>
Json asJson(const T &v)
{
    return v.toJson();
}
template<>
Json asJson<bool>(const bool &v)
{
    return Json(v);
}
template<>
Json asJson<Json>(const Json &v)
{
    return v;
}
template<>
Json asJson<QString>(const QString &v)
{
    return text(v);
}
template<>
Json asJson<AuthData>(const AuthData &v)
{
    return authDataJson(v);
}
template<>
Json asJson<SubscribeInfo>(const SubscribeInfo &v)
{
    return subscribeInfoJson(v);
}
template<>
Json asJson<UserSubscription>(const UserSubscription &v)
{
    return userSubscriptionJson(v);
}

// Starts from an explicit array, so an empty list is written as [] and not as null. Elements go
// through asJson<T>, which makes the specialisations apply inside lists too.
template<typename T>
Json listJson(const QList<T> &list)
{
    Json out = Json::array();
    for (const T &v : list)
        out.push_back(asJson<T>(v));
    return out;
}

// The derived values of the records that have them; none for the others.
template<typename T>
Derive<T> derivedOf()
{
    // The choice has to be made with if constexpr: a lambda taking a User cannot become a
    // Derive<bool>, so an ordinary if would fail to compile for the other types. The last branch
    // returns an empty function, which runOne tests for.
    if constexpr (std::is_same_v<T, User>)
        return [](const User &u, qint64 now) { return userDerived(u, now); };
    else if constexpr (std::is_same_v<T, SubscribeInfo>)
        return [](const SubscribeInfo &v, qint64) { return subscribeInfoDerived(v); };
    else if constexpr (std::is_same_v<T, UserSubscription>)
        return [](const UserSubscription &v, qint64 now) { return userSubscriptionDerived(v, now); };
    else if constexpr (std::is_same_v<T, UserCommConfig>)
        return [](const UserCommConfig &v, qint64) { return userCommConfigDerived(v); };
    else if constexpr (std::is_same_v<T, PanelConfig>)
        return [](const PanelConfig &v, qint64) { return panelConfigDerived(v); };
    else if constexpr (std::is_same_v<T, CheckoutResult>)
        return [](const CheckoutResult &v, qint64) { return checkoutDerived(v); };
    else if constexpr (std::is_same_v<T, QList<Plan>>)
        return [](const QList<Plan> &v, qint64) { return eachOf<Plan>(planDerived)(v); };
    else if constexpr (std::is_same_v<T, QList<CouponInfo>>)
        return [](const QList<CouponInfo> &v, qint64 now) {
            // The function given to eachOf receives just the coupon, so the time is captured here
            // instead of being passed along.
            return eachOf<CouponInfo>([now](const CouponInfo &c) {
                Json d = Json::object();
                d["isExpiringSoon"] = c.isExpiringSoon(now);
                return d;
            })(v);
        };
    else
        return {};
}

// For calls that return a single value. T is deduced from the task, so a table entry needs no type
// of its own, and the writer and deriver follow from it.
template<typename T>
QCoro::Task<Outcome> record(PanelSession &s, QCoro::Task<ApiResult<T>> task)
{
    return runOne<T>(s, std::move(task), asJson<T>, derivedOf<T>());
}

// For calls that return a list. T is the element type here, which selects listJson as the writer;
// record() would look for toJson() on the QList itself. The deriver is looked up for the whole
// list, so plans and coupons get derived values while other lists get none.
template<typename T>
QCoro::Task<Outcome> records(PanelSession &s, QCoro::Task<ApiResult<QList<T>>> task)
{
    return runOne<QList<T>>(s, std::move(task), listJson<T>, derivedOf<QList<T>>());
}

using Runner = std::function<QCoro::Task<Outcome>(PanelSession &, const Values &)>;

// The argument list drives the checks in readValues, and run may assume that they have passed:
// each listed argument is present and converted.
struct Operation {
    QList<Arg> args;
    Runner run;
};

// Every operation of the client table, named as the clients name them.
const std::map<QString, Operation> &operations()
{
    using V = const Values &;
    using S = PanelSession &;
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The order of arguments inside an entry has no effect, since they are matched by
    // name; what counts is that the names and kinds agree with the getters used in the lambda
    // beside them.
    static const std::map<QString, Operation> table = {
        {"UserApi.getUserInfo", {{}, [](S s, V) { return record(s, s.userApi.getUserInfo()); }}},
        {"UserApi.getSubscribeInfo", {{}, [](S s, V) { return record(s, s.userApi.getSubscribeInfo()); }}},
        {"UserApi.getUserSubscription", {{}, [](S s, V) { return record(s, s.userApi.getUserSubscription()); }}},
        {"UserApi.getCommConfig", {{}, [](S s, V) { return record(s, s.userApi.getCommConfig()); }}},
        {"UserApi.login",
         {{{"email"}, {"password"}},
          [](S s, V v) { return record(s, s.userApi.login(v.text("email"), v.text("password"))); }}},
        {"UserApi.register",
         {{{"email"}, {"emailCode"}, {"inviteCode"}, {"password"}},
          [](S s, V v) {
              // The operation is called "register", which is a C++ keyword, so the method behind
              // it has a different name.
              return record(s, s.userApi.registerAccount(v.text("email"), v.text("emailCode"), v.text("inviteCode"),
                                                         v.text("password")));
          }}},
        {"UserApi.forgetPassword",
         {{{"email"}, {"emailCode"}, {"password"}},
          [](S s, V v) {
              return record(s, s.userApi.forgetPassword(v.text("email"), v.text("emailCode"), v.text("password")));
          }}},
        {"UserApi.changePassword",
         {{{"newPassword"}, {"oldPassword"}},
          [](S s, V v) { return record(s, s.userApi.changePassword(v.text("newPassword"), v.text("oldPassword"))); }}},
        {"UserApi.checkin", {{}, [](S s, V) { return record(s, s.userApi.checkin()); }}},
        {"UserApi.luckyCheckin",
         {{{"unit"}, {"value", Kind::number}},
          [](S s, V v) { return record(s, s.userApi.luckyCheckin(v.text("unit"), v.number("value"))); }}},
        {"UserApi.newPeriod", {{}, [](S s, V) { return record(s, s.userApi.newPeriod()); }}},
        {"UserApi.getTelegramBotInfo", {{}, [](S s, V) { return record(s, s.userApi.getTelegramBotInfo()); }}},
        {"UserApi.unbindTelegram", {{}, [](S s, V) { return record(s, s.userApi.unbindTelegram()); }}},
        {"UserApi.updateSettings",
         {{{"settings", Kind::object}},
          [](S s, V v) { return record(s, s.userApi.updateSettings(v.object("settings"))); }}},
        {"UserApi.redeemGiftcard",
         {{{"code"}}, [](S s, V v) { return record(s, s.userApi.redeemGiftcard(v.text("code"))); }}},
        {"UserApi.redeemGiftcardByCode",
         {{{"code"}}, [](S s, V v) { return record(s, s.userApi.redeemGiftcardByCode(v.text("code"))); }}},
        {"UserApi.deleteAccount", {{}, [](S s, V) { return record(s, s.userApi.deleteAccount()); }}},
        {"PlanApi.fetchPlans", {{}, [](S s, V) { return records(s, s.planApi.fetchPlans()); }}},
        {"PlanApi.fetchCoupons", {{}, [](S s, V) { return records(s, s.planApi.fetchCoupons()); }}},
        {"PlanApi.getPaymentMethods", {{}, [](S s, V) { return records(s, s.planApi.getPaymentMethods()); }}},
        {"PlanApi.fetchOrders", {{}, [](S s, V) { return records(s, s.planApi.fetchOrders()); }}},
        {"PlanApi.getOrderDetail",
         {{{"tradeNo"}}, [](S s, V v) { return record(s, s.planApi.getOrderDetail(v.text("tradeNo"))); }}},
        {"PlanApi.createOrder",
         {{{"couponCode"}, {"period"}, {"planId", Kind::integer}},
          [](S s, V v) {
              return record(s, s.planApi.createOrder(v.text("couponCode"), v.text("period"), v.integer("planId")));
          }}},
        {"PlanApi.createDepositOrder",
         {{{"amount", Kind::integer}},
          [](S s, V v) { return record(s, s.planApi.createDepositOrder(v.integer("amount"))); }}},
        {"PlanApi.cancelOrder",
         {{{"tradeNo"}}, [](S s, V v) { return record(s, s.planApi.cancelOrder(v.text("tradeNo"))); }}},
        {"PlanApi.checkout",
         {{{"method"}, {"tradeNo"}},
          [](S s, V v) { return record(s, s.planApi.checkout(v.text("method"), v.text("tradeNo"))); }}},
        {"PlanApi.checkCoupon",
         {{{"code"}, {"planId", Kind::integer}},
          [](S s, V v) { return record(s, s.planApi.checkCoupon(v.text("code"), v.integer("planId"))); }}},
        {"GuestApi.getGuestConfig", {{}, [](S s, V) { return record(s, s.registry.guestApi().getGuestConfig()); }}},
        {"GuestApi.sendEmailVerify",
         {{{"email"}}, [](S s, V v) { return record(s, s.registry.guestApi().sendEmailVerify(v.text("email"))); }}},
        {"StatApi.getTrafficLog", {{}, [](S s, V) { return records(s, s.registry.statApi().getTrafficLog()); }}},
        {"InviteApi.fetch", {{}, [](S s, V) { return record(s, s.registry.inviteApi().fetch()); }}},
        {"InviteApi.generate", {{}, [](S s, V) { return record(s, s.registry.inviteApi().generate()); }}},
        {"InviteApi.transfer",
         {{{"amount", Kind::integer}},
          [](S s, V v) { return record(s, s.registry.inviteApi().transfer(v.integer("amount"))); }}},
        {"InviteApi.withdraw",
         {{{"account"}, {"method"}},
          [](S s, V v) { return record(s, s.registry.inviteApi().withdraw(v.text("account"), v.text("method"))); }}},
        {"TicketApi.fetch", {{}, [](S s, V) { return records(s, s.registry.ticketApi().fetch()); }}},
        {"TicketApi.getDetail",
         {{{"id", Kind::integer}},
          [](S s, V v) { return record(s, s.registry.ticketApi().getDetail(v.integer("id"))); }}},
        {"TicketApi.create",
         {{{"level", Kind::integer}, {"message"}, {"subject"}},
          [](S s, V v) {
              return record(s, s.registry.ticketApi().create(v.integer("level"), v.text("message"), v.text("subject")));
          }}},
        {"TicketApi.reply",
         {{{"message"}, {"id", Kind::integer}},
          [](S s, V v) { return record(s, s.registry.ticketApi().reply(v.text("message"), v.integer("id"))); }}},
        {"TicketApi.close",
         {{{"id", Kind::integer}}, [](S s, V v) { return record(s, s.registry.ticketApi().close(v.integer("id"))); }}},
        {"NoticeApi.fetchNotices",
         {{{"page", Kind::integer}, {"force", Kind::boolean}},
          [](S s, V v) {
              return record(s, s.registry.noticeApi().fetchNotices(int(v.integer("page")), v.flag("force")));
          }}},
    };
    return table;
}

// Works in three passes: split the NAME=VALUE pairs, refuse names the operation does not list,
// then convert each listed argument. Unknown names are reported before missing ones, so a misspelt
// name is shown as such and not as the absence of the right one.
Values readValues(const Operation &op, const QStringList &given, const QString &usage)
{
    std::map<QString, QString> raw;
    for (const QString &a : given) {
        const qsizetype eq = a.indexOf(u'=');
        // Covers both a missing "=" (index -1) and an empty name (index 0).
        if (eq <= 0)
            throw CliError(QStringLiteral("arguments are NAME=VALUE, got ") + a + QStringLiteral("; ") + usage);
        // Splits at the first "=", so "code=a=b" gives the name "code" and the value "a=b". When a
        // name is given twice, the last value wins.
        raw[a.left(eq)] = a.mid(eq + 1);
    }
    Values v;
    for (const auto &[name, value] : raw) {
        const auto found = std::find_if(op.args.begin(), op.args.end(),
                                        [&](const Arg &arg) { return name == QLatin1String(arg.name); });
        if (found == op.args.end())
            throw CliError(QStringLiteral("unknown argument ") + name + QStringLiteral("; ") + usage);
    }
    // Each listed argument is required, even one that may be blank: an order without a coupon
    // still needs "couponCode=", which is stored as an empty text.
    for (const Arg &arg : op.args) {
        const QString name = QString::fromLatin1(arg.name);
        const auto it = raw.find(name);
        if (it == raw.end())
            throw CliError(QStringLiteral("missing argument ") + name + QStringLiteral("; ") + usage);
        const QString &value = it->second;
        // Text needs no conversion and leaves this true, so the check after the switch cannot fail
        // for it.
        bool ok = true;
        switch (arg.kind) {
        case Kind::text:
            v.texts[name] = value;
            break;
        case Kind::integer:
            v.integers[name] = value.toLongLong(&ok);
            break;
        case Kind::number:
            v.numbers[name] = value.toDouble(&ok);
            break;
        case Kind::boolean:
            // Accepts exactly these two spellings; "1" or "True" is refused instead of being read
            // as false.
            ok = value == u"true" || value == u"false";
            v.flags[name] = value == u"true";
            break;
        case Kind::object: {
            // Malformed JSON and valid JSON of another shape, such as [1], are refused alike.
            const std::optional<Json> json = tryParseJson(value.toStdString());
            ok = json && json->is_object();
            if (ok)
                v.objects[name] = *json;
            break;
        }
        }
        if (!ok) {
            // Text arguments cannot get here, so the last branch stands for the object kind alone.
            const char *wanted = arg.kind == Kind::integer   ? "a whole number"
                                 : arg.kind == Kind::number  ? "a number"
                                 : arg.kind == Kind::boolean ? "true or false"
                                                             : "a JSON object";
            throw CliError(name + QStringLiteral(" must be ") + QLatin1String(wanted) + QStringLiteral("; ") + usage);
        }
    }
    return v;
}

// The first positional is the operation's name and the rest are its NAME=VALUE pairs. Both are
// checked before runVerb is called, so an unknown operation or a bad argument throws without a
// request being made.
int callVerb(const QStringList &args)
{
    const QString usage =
        QStringLiteral("usage: panel call OPERATION [NAME=VALUE]... [--config FILE] [--data DIR] [--repeat N]");
    const CliOptions options = parseOptions(args, {}, usage);
    if (options.positional().isEmpty())
        throw CliError(usage);
    const QString name = options.positional().front();
    const auto found = operations().find(name);
    if (found == operations().end())
        throw CliError(QStringLiteral("unknown operation ") + name + QStringLiteral("; ") + usage);
    const Operation op = found->second;
    const Values values = readValues(op, options.positional().mid(1), usage);
    // Both closures hold their own copies of the operation and its values, so the verb does not
    // depend on the outer closure staying alive.
    return runVerb(options, true, [op, values](PanelSession &) -> Verb {
        return [op, values](PanelSession &s) { return op.run(s, values); };
    });
}

// The refresh callback: the user reloaded, raising when that fails.
QCoro::Task<> reloadUser(PanelSession &s)
{
    // The user data itself is dropped here; the callers need to know whether the reload worked.
    // The callback's task carries no value, so failure has to travel as an exception, with the
    // panel's message when there is one and a fixed text otherwise.
    const ApiResult<User> r = co_await s.userApi.getUserInfo();
    if (!r.success)
        throw std::runtime_error(r.message.value_or(QStringLiteral("获取用户信息失败")).toStdString());
}

// The signed-out callback: the credentials cleared.
QCoro::Task<> signedOut(PanelSession &s, std::shared_ptr<bool> ran)
{
    *ran = true;
    // The flag is set before this await, so it records that the callback was reached even if
    // clearing the credentials throws. It is held through a shared pointer taken by value, which
    // keeps it alive for as long as this coroutine.
    co_await s.tokens.clearCredentials();
}

// The Metron user as AuthService.fetchUser converts it.
QCoro::Task<Outcome> metronUser(PanelSession &s)
{
    // A local of the coroutine, so it lives in the frame and is still there when the call resumes.
    SSPanelMetronUserApi api(s.services);
    const SSPanelMetronResult<SSPanelMetronUserInfo> r = co_await api.getUserInfo();
    // This reply is an SSPanelMetronResult and not an ApiResult, so it cannot go through runOne,
    // and the success, data and message fields are written by hand. Missing data becomes null.
    Json j = Json::object();
    j["success"] = r.success;
    j["data"] = r.data ? r.data->toUserInfo().toJson() : Json();
    j["message"] = optionalText(r.message);
    co_return Outcome{j, Json(), r.success};
}

// The link the subscription fetch downloads: a mirror's or the panel's; null exits 1.
QCoro::Task<Outcome> metronSubscribeUrl(PanelSession &s)
{
    const std::optional<QString> url = co_await s.metronSubscription.getSubscribeUrl();
    co_return Outcome{optionalText(url), Json(), url.has_value()};
}

// Serves both "panel user" and "panel subscribe", which differ in the flag, the usage text and the
// call made. Neither accepts positional arguments.
int userVerb(const QStringList &args, bool subscription)
{
    const QString usage = subscription
                              ? QStringLiteral("usage: panel subscribe [--config FILE] [--data DIR] [--repeat N]")
                              : QStringLiteral("usage: panel user [--config FILE] [--data DIR] [--repeat N]");
    const CliOptions options = parseOptions(args, {}, usage);
    options.expectPositional(0, 0);
    // The panel's type is known from the session, so the call is chosen inside the verb and not
    // while the options are parsed. The other verbs in this group pass a bool here and have no
    // Metron branch.
    return runVerb(options, Family::any, [subscription](PanelSession &) -> Verb {
        return [subscription](PanelSession &s) {
            // Metron panels have their own calls for both commands, so the type is tested along
            // with the flag: subscribe yields a link there and a SubscribeInfo record elsewhere.
            if (subscription && s.isMetron())
                return metronSubscribeUrl(s);
            if (subscription)
                return record(s, s.userApi.getSubscribeInfo());
            if (s.isMetron())
                return metronUser(s);
            return record(s, s.userApi.getUserInfo());
        };
    });
}

int noticesVerb(const QStringList &args)
{
    const QString usage =
        QStringLiteral("usage: panel notices [--page N] [--force] [--config FILE] [--data DIR] [--repeat N]");
    const CliOptions options = parseOptions(args, {{{kPage}}, {{kForce}, OptionSpec::Arity::flag}}, usage);
    options.expectPositional(0, 0);
    // Page 1 is requested when --page is absent. The bounds 1 and 1000000 belong to this verb;
    // "panel call NoticeApi.fetchNotices" takes its page from the integer argument without them.
    const int page = options.intValue(kPage, 1, 1000000).value_or(1);
    const bool force = options.has(kForce);
    return runVerb(options, false, [page, force](PanelSession &) -> Verb {
        return [page, force](PanelSession &s) { return record(s, s.registry.noticeApi().fetchNotices(page, force)); };
    });
}

// Handles the normal and the lucky check-in. The option combinations are settled first, so the
// verb receives a consistent set: unit and value carry meaning when lucky is true and keep their
// defaults, an empty string and 0, otherwise.
int checkinVerb(const QStringList &args)
{
    const QString usage =
        QStringLiteral("usage: panel checkin [--lucky --unit U --value V] [--config FILE] [--data DIR] [--repeat N]");
    const CliOptions options = parseOptions(args, {{{kLucky}, OptionSpec::Arity::flag}, {{kUnit}}, {{kValue}}}, usage);
    options.expectPositional(0, 0);
    const bool lucky = options.has(kLucky);
    QString unit;
    double value = 0;
    if (lucky) {
        if (!options.value(kUnit) || !options.value(kValue))
            throw CliError(QStringLiteral("--lucky needs --unit and --value; ") + usage);
        unit = *options.value(kUnit);
        bool ok = false;
        // The unit is passed on as given, while the value must parse as a number: "1.5" is
        // accepted and "1.5x" is refused.
        value = options.value(kValue)->toDouble(&ok);
        if (!ok)
            throw CliError(QStringLiteral("--value must be a number; ") + usage);
    } else if (options.has(kUnit) || options.has(kValue)) {
        // A stray --unit or --value is an error and not silently ignored, since the normal
        // check-in would run without it and the user would believe that the lucky one had.
        throw CliError(QStringLiteral("--unit and --value go with --lucky; ") + usage);
    }
    return runVerb(options, false, [lucky, unit, value](PanelSession &) -> Verb {
        // This lambda is itself a coroutine, and its captures live in the closure object and not
        // in the coroutine frame. The Verb must therefore stay alive until its task has finished,
        // because lucky, unit and value are read after the first await.
        return [lucky, unit, value](PanelSession &s) -> QCoro::Task<Outcome> {
            // Awaited before either check-in, so the service has its state loaded when it is asked
            // to act.
            co_await s.checkin.loadCheckinState();
            // Passed to the service instead of being tested here, which leaves the answer for a
            // disabled feature to the service.
            const bool enabled = s.panelSettings.isFeatureEnabled(PanelFeature::checkin);
            PanelSession *session = &s;
            // Captures a pointer by value, so the callback refers to the session itself and does
            // not depend on this coroutine's parameter.
            CheckinService::Refresh refresh = [session] { return reloadUser(*session); };
            std::optional<CheckinResult> r;
            if (lucky)
                r = co_await s.checkin.luckyCheckin(enabled, refresh, unit, value);
            else
                r = co_await s.checkin.normalCheckin(enabled, refresh);
            // The service may return no result at all; that prints null and counts as failure, the
            // same as a result whose success is false.
            co_return Outcome{r ? r->toJson() : Json(), Json(), r && r->success};
        };
    });
}

// The error callback's text, kept for the output.
struct ErrorSink {
    // Shared, so the callback's copies and the sink write and read the same text. It stays empty
    // until an error is reported.
    std::shared_ptr<std::optional<QString>> text = std::make_shared<std::optional<QString>>();
    AccountActionService::ErrorCallback callback() const
    {
        // The lambda captures this copy of the pointer and not the sink, so the callback remains
        // valid even if it outlives the ErrorSink. If it is called more than once, the last
        // message is kept.
        auto t = text;
        return [t](const QString &m) { *t = m; };
    }
};

int renewVerb(const QStringList &args)
{
    const QString usage = QStringLiteral("usage: panel renew [--config FILE] [--data DIR] [--repeat N]");
    const CliOptions options = parseOptions(args, {}, usage);
    options.expectPositional(0, 0);
    return runVerb(options, false, [](PanelSession &) -> Verb {
        return [](PanelSession &s) -> QCoro::Task<Outcome> {
            // Created inside the verb, so each run starts without an error and cannot show the
            // message of an earlier one.
            ErrorSink error;
            PanelSession *session = &s;
            // Named: g++ 12 destroys temporaries made inside a co_await expression twice.
            AccountActionService::ErrorCallback onError = error.callback();
            AccountActionService::Callback refresh = [session] { return reloadUser(*session); };
            const bool done = co_await s.actions.renewTraffic(std::move(onError), std::move(refresh));
            // The service answers with a bool, which serves both as the printed result and as the
            // success flag; the reason for a failure comes separately through the sink.
            Outcome out{Json(done), Json(), done};
            // Read after the await, once the callback has had its chance to run. Null means that
            // no error was reported.
            out.extra["error"] = optionalText(*error.text);
            co_return out;
        };
    });
}

int giftcardVerb(const QStringList &args)
{
    const QString usage = QStringLiteral("usage: panel giftcard --code CODE [--config FILE] [--data DIR] [--repeat N]");
    const CliOptions options = parseOptions(args, {{{kCode}}}, usage);
    options.expectPositional(0, 0);
    const std::optional<QString> code = options.value(kCode);
    // The parser treats --code as an ordinary option, so its presence has to be checked here. Past
    // this point the code is captured as a plain string, and the verb has no missing case to
    // handle.
    if (!code)
        throw CliError(QStringLiteral("--code is needed; ") + usage);
    return runVerb(options, false, [code = *code](PanelSession &) -> Verb {
        return [code](PanelSession &s) -> QCoro::Task<Outcome> {
            PanelSession *session = &s;
            AccountActionService::Callback refresh = [session] { return reloadUser(*session); };
            // No ErrorSink is needed: the GiftCardResult carries its own success flag and is
            // printed whole. As in the check-in verb, the captured code is read through the
            // closure, which has to outlive the task.
            const GiftCardResult r = co_await s.actions.redeemGiftCard(code, std::move(refresh));
            co_return Outcome{r.toJson(), Json(), r.success};
        };
    });
}

int deleteAccountVerb(const QStringList &args)
{
    const QString usage = QStringLiteral("usage: panel delete-account [--config FILE] [--data DIR] [--repeat N]");
    const CliOptions options = parseOptions(args, {}, usage);
    options.expectPositional(0, 0);
    return runVerb(options, false, [](PanelSession &) -> Verb {
        return [](PanelSession &s) -> QCoro::Task<Outcome> {
            ErrorSink error;
            // Shared between this coroutine and the sign-out callback, which may be copied or
            // moved by the service; both see the same flag. It is made anew for each run.
            auto ran = std::make_shared<bool>(false);
            PanelSession *session = &s;
            AccountActionService::ErrorCallback onError = error.callback();
            // signedOut is a separate coroutine that takes the session and the flag as parameters,
            // so they are kept in its own frame and do not rely on this closure while it is
            // suspended.
            AccountActionService::Callback onSignedOut = [session, ran] { return signedOut(*session, ran); };
            const bool done = co_await s.actions.deleteAccount(std::move(onError), std::move(onSignedOut));
            Outcome out{Json(done), Json(), done};
            out.extra["error"] = optionalText(*error.text);
            // Reported apart from the result, so the output shows whether the service reached the
            // sign-out callback, whatever the deletion itself returned.
            out.extra["signedOut"] = *ran;
            co_return out;
        };
    });
}

}  // namespace

// The user and subscribe entries wrap userVerb in a lambda because it takes a second argument that
// a command handler does not have. The usage texts here list what is specific to each command; the
// shared --config, --data and --repeat appear in the usage strings of the verbs themselves, so a
// change to an option has to be made in both places.
QList<CliCommand> panelAccountCommands()
{
    return {
        {{QStringLiteral("panel"), QStringLiteral("call")},
         QStringLiteral("OPERATION [NAME=VALUE]..."),
         QStringLiteral("runs one client operation (UserApi.getUserInfo, PlanApi.createOrder, ...)"),
         callVerb},
        {{QStringLiteral("panel"), QStringLiteral("user")},
         QString(),
         QStringLiteral("the signed-in user"),
         [](const QStringList &a) { return userVerb(a, false); }},
        {{QStringLiteral("panel"), QStringLiteral("subscribe")},
         QString(),
         QStringLiteral("the subscription information (SSPanel-Metron: the subscription link)"),
         [](const QStringList &a) { return userVerb(a, true); }},
        {{QStringLiteral("panel"), QStringLiteral("notices")},
         QStringLiteral("[--page N] [--force]"),
         QStringLiteral("one page of notices"),
         noticesVerb},
        {{QStringLiteral("panel"), QStringLiteral("checkin")},
         QStringLiteral("[--lucky --unit U --value V]"),
         QStringLiteral("the daily check-in"),
         checkinVerb},
        {{QStringLiteral("panel"), QStringLiteral("renew")},
         QString(),
         QStringLiteral("renews the traffic period"),
         renewVerb},
        {{QStringLiteral("panel"), QStringLiteral("giftcard")},
         QStringLiteral("--code CODE"),
         QStringLiteral("redeems a gift card"),
         giftcardVerb},
        {{QStringLiteral("panel"), QStringLiteral("delete-account")},
         QString(),
         QStringLiteral("deletes the account and signs out"),
         deleteAccountVerb},
    };
}

}  // namespace tamsel::cli
