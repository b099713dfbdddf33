/*
 * Runs the basic panel verbs of the command line: a raw request, checkout, login, registration,
 * logout and a state report. The handlers check their arguments first and only then call runVerb,
 * passing a lambda that yields the coroutine to run on a PanelSession. That coroutine awaits a
 * service of the session and packs what comes back into an Outcome. The raw request picks its
 * packing by name from a table of readers, while the other verbs have theirs fixed. panelCommands
 * ties the handlers to their command words and help texts.
 */
#include "cli/PanelCommands.h"

#include "cli/CliOptions.h"
#include "cli/PanelSession.h"
#include "l10n/LookupS.h"
#include "net/metron/SSPanelMetronAuthApi.h"

#include <QLocale>

#include <map>

namespace tamsel::cli {

using namespace panelcli;

namespace {

using Reader = std::function<Outcome(const HttpResponse &, const std::optional<QString> &action,
                                     std::optional<qint64> price, qint64 now)>;

// The readers of `panel request --read`; the list readers are the APIs' own, so the two read alike.
const std::map<QString, Reader> &readers()
{
    // Built once, on the first call, and shared after that, so iterators from separate readers()
    // calls belong to the same map. The keys are the exact, case-sensitive words for --read:
    // "userSubscription" is found, "usersubscription" is not. Each entry must fit the full Reader
    // signature, even if it ignores the price or the time. A new entry needs no change in
    // requestVerb, but its key must be unique.
    static const std::map<QString, Reader> table = {
        {QStringLiteral("map"),
         [](const HttpResponse &r, const auto &action, auto, qint64) {
             // Both conversions are the identity, so the parsed data is printed as it came. This
             // is what a request gets when --read is not given.
             return outcome<Json>(ApiReply::parseResponse<Json>(
                                      r, [](const Json &d) { return d; }, action),
                                  [](const Json &d) { return d; });
         }},
        {QStringLiteral("action"),
         [](const HttpResponse &r, const auto &action, auto, qint64) {
             // Uses parseActionResult where the other readers use parseResponse: the result is a
             // plain bool, not a record.
             return outcome<bool>(ApiReply::parseActionResult(r, action), [](const bool &b) { return Json(b); });
         }},
        {QStringLiteral("user"),
         [](const HttpResponse &r, const auto &action, auto, qint64 now) {
             // The time is captured because the derived values of a user depend on it; the
             // record's own JSON does not.
             return outcome<User>(
                 ApiReply::parseResponse<User>(r, &User::fromJson, action), [](const User &u) { return u.toJson(); },
                 [now](const User &u) { return userDerived(u, now); });
         }},
        {QStringLiteral("authData"),
         [](const HttpResponse &r, const auto &action, auto, qint64) {
             return outcome<AuthData>(ApiReply::parseResponse<AuthData>(r, &AuthData::fromJson, action),
                                      [](const AuthData &a) {
                                          // Builds the object by hand, so the output holds this
                                          // one field and nothing else of the record.
                                          Json j = Json::object();
                                          j["authData"] = a.authData.toStdString();
                                          return j;
                                      });
         }},
        {QStringLiteral("subscribeInfo"),
         [](const HttpResponse &r, const auto &action, auto, qint64) {
             return outcome<SubscribeInfo>(ApiReply::parseResponse<SubscribeInfo>(r, &SubscribeInfo::fromJson, action),
                                           subscribeInfoJson, subscribeInfoDerived);
         }},
        {QStringLiteral("userSubscription"),
         [](const HttpResponse &r, const auto &action, auto, qint64 now) {
             return outcome<UserSubscription>(
                 ApiReply::parseResponse<UserSubscription>(r, &UserSubscription::fromJson, action),
                 [](const UserSubscription &s) {
                     // The record is put together from its two parts here, using the same
                     // subscribeInfoJson as the "subscribeInfo" reader, so a change there shows in
                     // both.
                     Json j = Json::object();
                     j["user"] = s.user.toJson();
                     j["subscribeInfo"] = subscribeInfoJson(s.subscribeInfo);
                     return j;
                 },
                 [now](const UserSubscription &s) {
                     // Repeats the keys of the plain output, so each derived value sits under the
                     // same name as the part it was computed from.
                     Json d = Json::object();
                     d["user"] = userDerived(s.user, now);
                     d["subscribeInfo"] = subscribeInfoDerived(s.subscribeInfo);
                     return d;
                 });
         }},
        {QStringLiteral("plan"),
         [](const HttpResponse &r, const auto &action, auto, qint64) {
             return outcome<Plan>(
                 ApiReply::parseResponse<Plan>(r, &Plan::fromJson, action), [](const Plan &p) { return p.toJson(); },
                 planDerived);
         }},
        {QStringLiteral("plans"),
         [](const HttpResponse &r, const auto &action, auto, qint64) {
             // eachOf turns a converter for one plan into one for the list, so "plan" and "plans"
             // share toJson and planDerived for each element.
             return outcome<QList<Plan>>(ApiReply::parseResponse<QList<Plan>>(r, &PlanApi::readShownPlans, action),
                                         eachOf<Plan>([](const Plan &p) { return p.toJson(); }),
                                         eachOf<Plan>(planDerived));
         }},
        {QStringLiteral("panelConfig"),
         [](const HttpResponse &r, const auto &action, auto, qint64) {
             return outcome<PanelConfig>(
                 ApiReply::parseResponse<PanelConfig>(r, &PanelConfig::fromJson, action),
                 [](const PanelConfig &c) { return c.toJson(); },
                 [](const PanelConfig &c) {
                     Json d = Json::object();
                     d["text"] = text(c.toString());
                     return d;
                 });
         }},
        {QStringLiteral("userCommConfig"),
         [](const HttpResponse &r, const auto &action, auto, qint64) {
             return outcome<UserCommConfig>(
                 ApiReply::parseResponse<UserCommConfig>(r, &UserCommConfig::fromJson, action),
                 [](const UserCommConfig &c) { return c.toJson(); },
                 [](const UserCommConfig &c) {
                     Json d = Json::object();
                     d["withdrawLimit"] = c.withdrawLimit;
                     d["text"] = text(c.toString());
                     return d;
                 });
         }},
        {QStringLiteral("order"),
         [](const HttpResponse &r, const auto &action, auto, qint64) {
             // Parses with fromCreationReply, not fromJson: this reader is for the reply to
             // creating an order, and "orderDetail" is the one for a full order record.
             return outcome<OrderInfo>(ApiReply::parseResponse<OrderInfo>(r, &OrderInfo::fromCreationReply, action),
                                       [](const OrderInfo &o) { return o.toJson(); });
         }},
        {QStringLiteral("orderDetail"),
         [](const HttpResponse &r, const auto &action, auto, qint64) {
             return outcome<OrderDetail>(ApiReply::parseResponse<OrderDetail>(r, &OrderDetail::fromJson, action),
                                         [](const OrderDetail &o) { return o.toJson(); });
         }},
        {QStringLiteral("coupons"),
         [](const HttpResponse &r, const auto &action, std::optional<qint64> price, qint64 now) {
             return outcome<QList<CouponInfo>>(
                 ApiReply::parseResponse<QList<CouponInfo>>(r, &PlanApi::readCoupons, action),
                 eachOf<CouponInfo>([](const CouponInfo &c) { return c.toJson(); }),
                 eachOf<CouponInfo>([price, now](const CouponInfo &c) {
                     Json d = Json::object();
                     d["isExpiringSoon"] = c.isExpiringSoon(now);
                     // The two discount values need an amount to work on, so without --price their
                     // keys are left out, not set to zero. The test asks whether a price was
                     // given, not whether it is non-zero: --price 0 still writes both keys.
                     if (price) {
                         d["discountedPrice"] = c.discountedPrice(*price);
                         d["discountFor"] = c.discountFor(*price);
                     }
                     return d;
                 }));
         }},
        {QStringLiteral("couponCheck"),
         [](const HttpResponse &r, const auto &action, auto, qint64) {
             return outcome<CouponCheckResult>(
                 ApiReply::parseResponse<CouponCheckResult>(r, &CouponCheckResult::fromJson, action),
                 [](const CouponCheckResult &c) { return c.toJson(); });
         }},
        {QStringLiteral("paymentMethods"),
         [](const HttpResponse &r, const auto &action, auto, qint64) {
             return outcome<QList<PaymentMethod>>(
                 ApiReply::parseResponse<QList<PaymentMethod>>(r, &PlanApi::readPaymentMethods, action),
                 eachOf<PaymentMethod>([](const PaymentMethod &p) { return p.toJson(); }));
         }},
    };
    return table;
}

// The common result shape of login, register and logout. Login adds its own "shown" key
// afterwards; a key changed here changes all three outputs.
Json authJson(const AuthResult &r)
{
    Json j = Json::object();
    j["success"] = r.success;
    j["message"] = optionalText(r.message);
    return j;
}

// Email and password are taken by value because this is a coroutine: the copies live in its frame
// and stay valid across the co_await, whatever becomes of the caller's strings.
QCoro::Task<Outcome> login(PanelSession &s, QString email, QString password)
{
    const AuthResult r = co_await s.auth.login(email, password);
    Json j = authJson(r);
    // As the sign-in screen shows a failure, in the language of the environment.
    std::optional<QString> shown;
    if (!r.success) {
        const S &texts = lookupS(QLocale::system());
        // The server's message is tried first. If localizeServerMessage has no text for it, the
        // general login failure text takes its place, so a failed login always has something in
        // "shown".
        shown = SSPanelMetronAuthApi::localizeServerMessage(r.message, texts).value_or(texts.loginFailed());
    }
    // On success nothing was assigned, so "shown" is written from an empty optional. The key is
    // there in both cases; "message" keeps the server's text unchanged beside it.
    j["shown"] = optionalText(shown);
    co_return Outcome{j, Json(), r.success};
}

// Collects what the session knows about itself: configuration, token store, endpoints and storage.
// The selected URL and the last check-in date may be absent and go through optionalText; the verb
// still reports success then.
QCoro::Task<Outcome> state(PanelSession &s)
{
    Json j = Json::object();
    j["panelType"] = panelTypeValueName(s.config.panelType()).toStdString();
    j["signedIn"] = co_await s.tokens.isLoggedIn();
    j["apiBaseUrl"] = s.endpoints.currentApiBaseUrl().toStdString();
    j["selectedApiUrl"] = optionalText(s.endpoints.selectedUrl());
    j["lastCheckinDate"] = optionalText(co_await s.storage.read(CheckinService::kLastCheckinDateKey));
    co_return Outcome{j, Json(), true};
}

// Everything that can be wrong with the arguments is checked before runVerb, so a mistyped method,
// reader or JSON body ends in a CliError without a request being sent.
int requestVerb(const QStringList &args)
{
    const QString usage =
        QStringLiteral("usage: panel request METHOD PATH [--json OBJECT] [--no-auth] [--read READER] [--action TEXT] "
                       "[--price CENTS] [--config FILE] [--data DIR] [--repeat N]");
    // --no-auth is declared as a flag, so it takes no value; the others are followed by one. The
    // common options such as --config appear in the usage text but are not listed here.
    const CliOptions options = parseOptions(
        args, {{{kJson}}, {{kNoAuth}, OptionSpec::Arity::flag}, {{kRead}}, {{kAction}}, {{kPrice}}}, usage);
    // Must come before the two index accesses below, which rely on exactly two positional
    // arguments being present.
    options.expectPositional(2, 2);
    // Upper-cased first, so "get" and "Post" are accepted and the later comparison with "GET"
    // needs no case handling.
    const QString method = options.positional()[0].toUpper();
    const QString path = options.positional()[1];
    if (method != u"GET" && method != u"POST")
        throw CliError(QStringLiteral("METHOD must be GET or POST; ") + usage);
    // The default must remain a key of the table, or a request without --read would fail as an
    // unknown reader.
    const QString readerName = options.valueOr(kRead, QStringLiteral("map"));
    const auto found = readers().find(readerName);
    if (found == readers().end())
        throw CliError(QStringLiteral("unknown reader ") + readerName + QStringLiteral("; ") + usage);
    const Reader reader = found->second;
    // Starts as an empty object, so a POST without --json sends {} as its body. GET takes no body,
    // though a given --json is still checked.
    Json body = Json::object();
    if (const auto text = options.value(kJson)) {
        // Valid JSON is not enough, the top level must be an object: {"a":1} passes, while [1]
        // parses but is refused.
        const std::optional<Json> parsed = tryParseJson(text->toStdString());
        if (!parsed || !parsed->is_object())
            throw CliError(QStringLiteral("--json must be a JSON object; ") + usage);
        body = *parsed;
    }
    // The option is negative and the variable positive: authentication is on unless --no-auth is
    // given.
    const bool withAuth = !options.has(kNoAuth);
    const std::optional<QString> action = options.value(kAction);
    // Stays empty without --price, which is how the "coupons" reader tells a missing price from a
    // price of 0.
    std::optional<qint64> price;
    if (options.has(kPrice))
        price = options.intValue(kPrice, 0, 2147483647);
    // The values are captured by copy into both lambdas. The inner one is a coroutine, and its
    // captures live in the lambda object, not in the coroutine frame, so that object has to
    // outlive the running task.
    return runVerb(options, true, [=](PanelSession &) -> Verb {
        return [=](PanelSession &s) -> QCoro::Task<Outcome> {
            // No co_await inside ?: (GCC 12 miscompiles it).
            HttpResponse response;
            if (method == u"GET")
                response = co_await s.userApi.get(path, withAuth);
            else
                response = co_await s.userApi.post(path, body, withAuth);
            // The clock is read after the reply has arrived, so expiry values are judged at the
            // time of reading. It is passed in whole seconds since the epoch.
            co_return reader(response, action, price, s.clock.now().toSecsSinceEpoch());
        };
    });
}

// Both options are required although they are parsed as optional; the check before runVerb is what
// makes dereferencing them in the coroutine valid.
int checkoutVerb(const QStringList &args)
{
    const QString usage =
        QStringLiteral("usage: panel checkout --trade-no T --method ID [--config FILE] [--data DIR] [--repeat N]");
    const CliOptions options = parseOptions(args, {{{kTradeNo}}, {{kMethod}}}, usage);
    options.expectPositional(0, 0);
    const std::optional<QString> tradeNo = options.value(kTradeNo);
    const std::optional<QString> method = options.value(kMethod);
    if (!tradeNo || !method)
        throw CliError(QStringLiteral("--trade-no and --method are needed; ") + usage);
    return runVerb(options, true, [=](PanelSession &) -> Verb {
        return [=](PanelSession &s) -> QCoro::Task<Outcome> {
            // The method goes first and the trade number second, the reverse of the usage text.
            // Both are QString, so swapping them would still compile.
            const ApiResult<CheckoutResult> r = co_await s.planApi.checkout(*method, *tradeNo);
            co_return outcome<CheckoutResult>(
                r, [](const CheckoutResult &c) { return c.toJson(); }, checkoutDerived);
        };
    });
}

// Only checks that both values are present; the sign-in and the shaping of its result are in
// login(), which copies the captured strings into its own frame.
int loginVerb(const QStringList &args)
{
    const QString usage =
        QStringLiteral("usage: panel login --email E --password P [--config FILE] [--data DIR] [--repeat N]");
    const CliOptions options = parseOptions(args, {{{kEmail}}, {{kPassword}}}, usage);
    options.expectPositional(0, 0);
    const std::optional<QString> email = options.value(kEmail);
    const std::optional<QString> password = options.value(kPassword);
    if (!email || !password)
        throw CliError(QStringLiteral("--email and --password are needed; ") + usage);
    return runVerb(options, Family::any, [=](PanelSession &) -> Verb {
        return [=](PanelSession &s) { return login(s, *email, *password); };
    });
}

// Email and password are required. The name and the two codes are passed on as optionals, so an
// option left out stays distinct from one given as empty text.
int registerVerb(const QStringList &args)
{
    const QString usage = QStringLiteral("usage: panel register --email E --password P [--name N] [--invite-code C] "
                                         "[--email-code C] [--config FILE] [--data DIR] [--repeat N]");
    const QString name = QStringLiteral("--name");
    const QString invite = QStringLiteral("--invite-code");
    const QString code = QStringLiteral("--email-code");
    const CliOptions options = parseOptions(args, {{{kEmail}}, {{kPassword}}, {{name}}, {{invite}}, {{code}}}, usage);
    options.expectPositional(0, 0);
    const std::optional<QString> email = options.value(kEmail);
    const std::optional<QString> password = options.value(kPassword);
    if (!email || !password)
        throw CliError(QStringLiteral("--email and --password are needed; ") + usage);
    const std::optional<QString> givenName = options.value(name);
    const std::optional<QString> inviteCode = options.value(invite);
    const std::optional<QString> emailCode = options.value(code);
    return runVerb(options, Family::any, [=](PanelSession &) -> Verb {
        return [=](PanelSession &s) -> QCoro::Task<Outcome> {
            // The argument order differs from that of the options: email code, invite code, name,
            // then password. The three in the middle have the same type, so the compiler would not
            // notice a mix-up.
            const AuthResult r = co_await s.auth.registerAccount(*email, emailCode, inviteCode, givenName, *password);
            co_return Outcome{authJson(r), Json(), r.success};
        };
    });
}

int logoutVerb(const QStringList &args)
{
    const QString usage = QStringLiteral("usage: panel logout [--config FILE] [--data DIR] [--repeat N]");
    const CliOptions options = parseOptions(args, {}, usage);
    options.expectPositional(0, 0);
    return runVerb(options, Family::any, [](PanelSession &) -> Verb {
        return [](PanelSession &s) -> QCoro::Task<Outcome> {
            co_await s.auth.logout();
            // Nothing from logout() is read, so the verb reports success once the call has
            // returned. AuthResult::ok() gives the output the same keys as registration.
            co_return Outcome{authJson(AuthResult::ok()), Json(), true};
        };
    });
}

// Takes no options of its own. The inner lambda is not a coroutine; it just hands on the task that
// state() returns.
int stateVerb(const QStringList &args)
{
    const QString usage = QStringLiteral("usage: panel state [--config FILE] [--data DIR] [--repeat N]");
    const CliOptions options = parseOptions(args, {}, usage);
    options.expectPositional(0, 0);
    return runVerb(options, false, [](PanelSession &) -> Verb { return [](PanelSession &s) { return state(s); }; });
}

}  // namespace

// Each entry holds the command words, the argument summary, the help line and the handler. The
// summary repeats part of the usage string inside the handler, so a new option has to be added in
// both places.
QList<CliCommand> panelCommands()
{
    return {
        {{QStringLiteral("panel"), QStringLiteral("request")},
         QStringLiteral("METHOD PATH [--json OBJECT] [--no-auth] [--read READER] [--action TEXT] [--price CENTS]"),
         QStringLiteral("sends one panel call and reads its reply"),
         requestVerb},
        {{QStringLiteral("panel"), QStringLiteral("checkout")},
         QStringLiteral("--trade-no T --method ID"),
         QStringLiteral("pays an order"),
         checkoutVerb},
        {{QStringLiteral("panel"), QStringLiteral("login")},
         QStringLiteral("--email E --password P"),
         QStringLiteral("signs in and keeps the credential"),
         loginVerb},
        {{QStringLiteral("panel"), QStringLiteral("register")},
         QStringLiteral("--email E --password P [--name N] [--invite-code C] [--email-code C]"),
         QStringLiteral("registers and keeps the credential"),
         registerVerb},
        {{QStringLiteral("panel"), QStringLiteral("logout")},
         QString(),
         QStringLiteral("signs out: the credentials, the cached user and the subscription cache"),
         logoutVerb},
        {{QStringLiteral("panel"), QStringLiteral("state")},
         QString(),
         QStringLiteral("the panel type, sign-in and API base URL"),
         stateVerb},
    };
}

}  // namespace tamsel::cli
