#include "cli/PanelCommands.h"

#include "cli/CliAsync.h"
#include "cli/CliOptions.h"
#include "cli/ConfigCommands.h"
#include "cli/DataFolders.h"
#include "config/AppConfig.h"
#include "config/AppConfigService.h"
#include "config/PanelType.h"
#include "logging/CrashReporter.h"
#include "net/ApiEndpointManager.h"
#include "net/ConfiguredNetworkSource.h"
#include "net/DeviceInfoSource.h"
#include "net/NetworkPeers.h"
#include "net/NetworkService.h"
#include "net/UserAgentService.h"
#include "net/v2board/AccountActionService.h"
#include "net/v2board/ApiResult.h"
#include "net/v2board/AppEventBus.h"
#include "net/v2board/CheckinService.h"
#include "net/v2board/CheckoutResult.h"
#include "net/v2board/CouponInfo.h"
#include "net/v2board/MetronPasswordChange.h"
#include "net/v2board/OrderInfo.h"
#include "net/v2board/PanelApiRegistry.h"
#include "net/v2board/PanelConfig.h"
#include "net/v2board/PanelJson.h"
#include "net/v2board/PanelSettingsSource.h"
#include "net/v2board/PaymentMethod.h"
#include "net/v2board/Plan.h"
#include "net/v2board/PlanApi.h"
#include "net/v2board/SubscribeInfo.h"
#include "net/v2board/User.h"
#include "net/v2board/UserApi.h"
#include "platform/PlatformCredentialStore.h"
#include "platform/PreferenceStore.h"
#include "storage/SecureStorage.h"
#include "storage/TokenService.h"
#include "util/Clock.h"
#include "util/Json.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QCoreApplication>

#include <functional>
#include <map>

namespace tamsel::cli {

namespace {

const QString kConfig = QStringLiteral("--config");
const QString kRepeat = QStringLiteral("--repeat");
const QString kJson = QStringLiteral("--json");
const QString kNoAuth = QStringLiteral("--no-auth");
const QString kRead = QStringLiteral("--read");
const QString kAction = QStringLiteral("--action");
const QString kPrice = QStringLiteral("--price");
const QString kTradeNo = QStringLiteral("--trade-no");
const QString kMethod = QStringLiteral("--method");
const QString kEmail = QStringLiteral("--email");
const QString kPassword = QStringLiteral("--password");

// The pre-proxy stand-in is not running here, and there is no connection: traffic goes direct.
struct NoPreProxy final : PreProxyControl {
    bool isRunning() const override { return false; }
    QCoro::Task<bool> ensureStarted() override { co_return false; }
    QCoro::Task<bool> switchNow() override { co_return false; }
};
struct NoConnection final : ConnectionState {
    bool isRunning() const override { return false; }
    bool isCoreReady() const override { return false; }
};
struct UnusedPort final : MixedPortSource {
    int mixedPort() const override { return 7890; }
};

// Until the full sign-out exists, a 401 clears the credentials. Counted so the
// process waits for it before ending.
struct CredentialSignOut final : SignOutService {
    explicit CredentialSignOut(TokenService &tokens) : tokens(tokens) {}
    QCoro::Task<> logout() override
    {
        ++pending;
        try {
            co_await tokens.clearCredentials();
        } catch (const std::exception &e) {
            appLog(QStringLiteral("[panel] 清除凭据失败: ") + errorText(e));
        }
        --pending;
    }
    TokenService &tokens;
    int pending = 0;
};

// What one command line builds, as start-up builds it.
struct PanelSession {
    explicit PanelSession(const CliOptions &options)
        : folders(dataDir(options)), storage(folders, platformStore),
          preferences(folders.appSupportDir() + u'/' + SettingsPreferenceStore::defaultFileName()),
          tokens(storage, preferences, config), networkConfig(config),
          userAgent(networkConfig, device, builtInPackageVersion().version),
          endpoints(clock, storage, networkConfig, userAgent), signOut(tokens),
          network(clock, {networkConfig, preProxy, connection, ports, userAgent}, endpoints, signOut,
                  [] { return false; }),
          services{network, tokens, endpoints, networkConfig, userAgent, bus}, panelSettings(config),
          subscriptionStandIn(services), registry(services, panelSettings, metronPassword, clock, subscriptionStandIn),
          userApi(registry.userApi()), planApi(registry.planApi()), checkin(registry.userApi(), storage, clock),
          actions(services, panelSettings, metronPassword)
    {
        std::optional<QString> path = options.value(kConfig);
        if (!path && qEnvironmentVariableIsSet("TAMSEL_CONFIG_FILE"))
            path = qEnvironmentVariable("TAMSEL_CONFIG_FILE");
        if (path) {
            loadConfigFile(*path, config);
        } else {
            config.setConfig(AppConfig::builtInDefault());
            config.setInitialized(true);
        }
        bus.subscribe([this](const AppEvent &e) { events.push_back(valueName(e.type).toStdString()); });
    }

    // Answers true: runToEnd takes a value.
    QCoro::Task<bool> start()
    {
        co_await tokens.init();
        // The registry has initialised the network service.
        co_await network.waitForProxySetup();
        if (const auto cached = co_await endpoints.loadCachedApi(networkConfig.apiUrls()))
            endpoints.selectUrl(*cached);
        co_return true;
    }

    void waitForSignOut()
    {
        while (signOut.pending > 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }

    bool isMetron() const { return config.panelType() == PanelType::sspanelMetron; }

    SystemClock clock;
    DataFolders folders;
    MemoryCredentialStore platformStore;
    SecureStorage storage;
    SettingsPreferenceStore preferences;
    AppConfigService config;
    TokenService tokens;
    ConfiguredNetworkSource networkConfig;
    OsReleaseDeviceInfo device;
    UserAgentService userAgent;
    ApiEndpointManager endpoints;
    NoPreProxy preProxy;
    NoConnection connection;
    UnusedPort ports;
    CredentialSignOut signOut;
    NetworkService network;
    AppEventBus bus;
    PanelServices services;
    AppPanelSettings panelSettings;
    NoMetronPasswordChange metronPassword;
    // Stands in for the subscription fetcher, which the registry only holds.
    BaseApi subscriptionStandIn;
    PanelApiRegistry registry;
    UserApi &userApi;
    PlanApi &planApi;
    CheckinService checkin;
    AccountActionService actions;
    Json events = Json::array();
};

Json optionalText(const std::optional<QString> &v)
{
    return v ? Json(v->toStdString()) : Json();
}

// {"success", "data", "message", "statusCode"}.
template<typename T>
Json resultJson(const ApiResult<T> &r, const std::function<Json(const T &)> &write)
{
    Json j = Json::object();
    j["success"] = r.success;
    j["data"] = r.data ? write(*r.data) : Json();
    j["message"] = optionalText(r.message);
    j["statusCode"] = r.statusCode ? Json(*r.statusCode) : Json();
    return j;
}

struct Outcome {
    Json result;
    Json derived;
    bool success = false;
    bool withDerived = false;  // a read record: "derived" goes beside the result
};

template<typename T>
Outcome outcome(const ApiResult<T> &r, const std::function<Json(const T &)> &write,
                const std::function<Json(const T &)> &derive = {})
{
    Outcome out{resultJson(r, write), Json(), r.success, true};
    if (r.success && derive)
        out.derived = derive(*r.data);
    return out;
}

template<typename T>
std::function<Json(const QList<T> &)> eachOf(std::function<Json(const T &)> one)
{
    return [one](const QList<T> &list) {
        Json out = Json::array();
        for (const T &v : list)
            out.push_back(one(v));
        return out;
    };
}

template<typename T>
QList<T> listOf(const Json &data, T (*read)(const Json &))
{
    if (!data.is_array())
        throw PanelFormatError("data is not a list");
    QList<T> out;
    for (const Json &item : data)
        out.append(read(item));
    return out;
}

Json userDerived(const User &u, qint64 now)
{
    Json d = Json::object();
    d["remainingTraffic"] = u.remainingTraffic();
    d["hasTrafficLeft"] = u.hasTrafficLeft();
    d["isExpired"] = u.isExpired(now);
    d["hasActivePlan"] = u.hasActivePlan(now);
    d["isSubscriptionUsable"] = u.isSubscriptionUsable(now);
    d["subscriptionProblem"] = optionalText(u.subscriptionProblem(now));
    d["usageRatio"] = u.usageRatio();
    d["balanceText"] = u.balanceText().toStdString();
    d["text"] = u.toString().toStdString();
    return d;
}

Json planDerived(const Plan &p)
{
    Json periods = Json::array();
    for (const PlanPeriodPrice &pp : p.availablePeriods()) {
        Json one = Json::object();
        one["period"] = pp.period.toStdString();
        one["price"] = pp.price;
        periods.push_back(one);
    }
    Json d = Json::object();
    d["availablePeriods"] = periods;
    d["lowestPrice"] = p.lowestPrice() ? Json(*p.lowestPrice()) : Json();
    d["transferText"] = p.transferText().toStdString();
    d["text"] = p.toString().toStdString();
    return d;
}

Json subscribeInfoJson(const SubscribeInfo &s)
{
    return s.toJson();
}

Json subscribeInfoDerived(const SubscribeInfo &s)
{
    Json d = Json::object();
    d["plan"] = s.plan ? planDerived(*s.plan) : Json();
    return d;
}

Json text(const QString &t)
{
    return t.toStdString();
}

using Reader = std::function<Outcome(const HttpResponse &, const std::optional<QString> &action,
                                     std::optional<qint64> price, qint64 now)>;

// The readers of `panel request --read`.
const std::map<QString, Reader> &readers()
{
    static const std::map<QString, Reader> table = {
        {QStringLiteral("map"),
         [](const HttpResponse &r, const auto &action, auto, qint64) {
             return outcome<Json>(ApiReply::parseResponse<Json>(
                                      r, [](const Json &d) { return d; }, action),
                                  [](const Json &d) { return d; });
         }},
        {QStringLiteral("action"),
         [](const HttpResponse &r, const auto &action, auto, qint64) {
             return outcome<bool>(ApiReply::parseActionResult(r, action), [](const bool &b) { return Json(b); });
         }},
        {QStringLiteral("user"),
         [](const HttpResponse &r, const auto &action, auto, qint64 now) {
             return outcome<User>(
                 ApiReply::parseResponse<User>(r, &User::fromJson, action), [](const User &u) { return u.toJson(); },
                 [now](const User &u) { return userDerived(u, now); });
         }},
        {QStringLiteral("authData"),
         [](const HttpResponse &r, const auto &action, auto, qint64) {
             return outcome<AuthData>(ApiReply::parseResponse<AuthData>(r, &AuthData::fromJson, action),
                                      [](const AuthData &a) {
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
                     Json j = Json::object();
                     j["user"] = s.user.toJson();
                     j["subscribeInfo"] = subscribeInfoJson(s.subscribeInfo);
                     return j;
                 },
                 [now](const UserSubscription &s) {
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
             return outcome<QList<Plan>>(ApiReply::parseResponse<QList<Plan>>(
                                             r, [](const Json &d) { return listOf<Plan>(d, &Plan::fromJson); }, action),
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
                 ApiReply::parseResponse<QList<CouponInfo>>(
                     r, [](const Json &d) { return listOf<CouponInfo>(d, &CouponInfo::fromJson); }, action),
                 eachOf<CouponInfo>([](const CouponInfo &c) { return c.toJson(); }),
                 eachOf<CouponInfo>([price, now](const CouponInfo &c) {
                     Json d = Json::object();
                     d["isExpiringSoon"] = c.isExpiringSoon(now);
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
                 ApiReply::parseResponse<QList<PaymentMethod>>(
                     r, [](const Json &d) { return listOf<PaymentMethod>(d, &PaymentMethod::fromJson); }, action),
                 eachOf<PaymentMethod>([](const PaymentMethod &p) { return p.toJson(); }));
         }},
    };
    return table;
}

Json checkoutDerived(const CheckoutResult &c)
{
    Json d = Json::object();
    d["isRedirect"] = c.isRedirect();
    d["isPaidByBalance"] = c.isPaidByBalance();
    return d;
}

QCoro::Task<Outcome> login(PanelSession &s, QString email, QString password)
{
    const ApiResult<AuthData> r = co_await s.userApi.login(email, password);
    Json j = Json::object();
    bool success = false;
    std::optional<QString> message;
    if (r.success && !r.data->authData.isEmpty()) {
        co_await s.tokens.setAuthData(r.data->authData);
        success = true;
    } else if (r.success) {
        message = QStringLiteral("登录失败：未获取到 Token");
    } else {
        message = r.message && !r.message->isEmpty() ? *r.message : QStringLiteral("登录失败");
    }
    j["success"] = success;
    j["message"] = optionalText(message);
    co_return Outcome{j, Json(), success};
}

QCoro::Task<Outcome> state(PanelSession &s)
{
    Json j = Json::object();
    j["panelType"] = panelTypeValueName(s.config.panelType()).toStdString();
    j["signedIn"] = co_await s.tokens.isLoggedIn();
    j["apiBaseUrl"] = s.endpoints.currentApiBaseUrl().toStdString();
    j["selectedApiUrl"] = optionalText(s.endpoints.selectedUrl());
    co_return Outcome{j, Json(), true};
}

using Verb = std::function<QCoro::Task<Outcome>(PanelSession &)>;

QList<OptionSpec> commonSpecs(QList<OptionSpec> more)
{
    more << dataOption() << OptionSpec{{kConfig}} << OptionSpec{{kRepeat}};
    return more;
}

// Runs the verb --repeat times, one JSON object per run; the last run's result decides the code.
int runVerb(const CliOptions &options, bool needsV2board, const std::function<Verb(PanelSession &)> &makeVerb)
{
    const int repeat = options.intValue(kRepeat, 1, 1000000).value_or(1);
    const LogFunction previous = setLogFunction([](const QString &line) { writeErr(line + QLatin1Char('\n')); });
    struct Restore {
        LogFunction fn;
        ~Restore() { setLogFunction(fn); }
    } restore{previous};

    PanelSession session(options);
    if (needsV2board && session.isMetron())
        throw CliError(QStringLiteral("this verb is not available for an SSPanel-Metron configuration"));
    const Verb verb = makeVerb(session);
    runToEnd(session.start());
    int code = 0;
    for (int i = 0; i < repeat; ++i) {
        session.events = Json::array();
        Json out = Json::object();
        try {
            Outcome o = runToEnd(verb(session));
            out["result"] = std::move(o.result);
            if (o.withDerived)
                out["derived"] = std::move(o.derived);
            code = o.success ? 0 : 1;
        } catch (const std::exception &e) {
            out = Json::object();
            out["result"] = Json();
            out["error"] = errorText(e).toStdString();
            code = 1;
        }
        session.waitForSignOut();
        out["events"] = session.events;
        writeOut(QByteArray::fromStdString(dumpCompact(out)) + '\n');
    }
    session.waitForSignOut();
    return code;
}

CliOptions parseOptions(const QStringList &args, QList<OptionSpec> specs, const QString &usage)
{
    return CliOptions::parse(args, commonSpecs(std::move(specs)), usage);
}

int requestVerb(const QStringList &args)
{
    const QString usage =
        QStringLiteral("usage: panel request METHOD PATH [--json OBJECT] [--no-auth] [--read READER] [--action TEXT] "
                       "[--price CENTS] [--config FILE] [--data DIR] [--repeat N]");
    const CliOptions options = parseOptions(
        args, {{{kJson}}, {{kNoAuth}, OptionSpec::Arity::flag}, {{kRead}}, {{kAction}}, {{kPrice}}}, usage);
    options.expectPositional(2, 2);
    const QString method = options.positional()[0].toUpper();
    const QString path = options.positional()[1];
    if (method != u"GET" && method != u"POST")
        throw CliError(QStringLiteral("METHOD must be GET or POST; ") + usage);
    const QString readerName = options.valueOr(kRead, QStringLiteral("map"));
    const auto found = readers().find(readerName);
    if (found == readers().end())
        throw CliError(QStringLiteral("unknown reader ") + readerName + QStringLiteral("; ") + usage);
    const Reader reader = found->second;
    Json body = Json::object();
    if (const auto text = options.value(kJson)) {
        const std::optional<Json> parsed = tryParseJson(text->toStdString());
        if (!parsed || !parsed->is_object())
            throw CliError(QStringLiteral("--json must be a JSON object; ") + usage);
        body = *parsed;
    }
    const bool withAuth = !options.has(kNoAuth);
    const std::optional<QString> action = options.value(kAction);
    std::optional<qint64> price;
    if (options.has(kPrice))
        price = options.intValue(kPrice, 0, 2147483647);
    return runVerb(options, true, [=](PanelSession &) -> Verb {
        return [=](PanelSession &s) -> QCoro::Task<Outcome> {
            // No co_await inside ?: (GCC 12 miscompiles it).
            HttpResponse response;
            if (method == u"GET")
                response = co_await s.userApi.get(path, withAuth);
            else
                response = co_await s.userApi.post(path, body, withAuth);
            co_return reader(response, action, price, s.clock.now().toSecsSinceEpoch());
        };
    });
}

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
            const ApiResult<CheckoutResult> r = co_await s.planApi.checkout(*method, *tradeNo);
            co_return outcome<CheckoutResult>(
                r, [](const CheckoutResult &c) { return c.toJson(); }, checkoutDerived);
        };
    });
}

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
    return runVerb(options, true, [=](PanelSession &) -> Verb {
        return [=](PanelSession &s) { return login(s, *email, *password); };
    });
}

int logoutVerb(const QStringList &args)
{
    const QString usage = QStringLiteral("usage: panel logout [--config FILE] [--data DIR] [--repeat N]");
    const CliOptions options = parseOptions(args, {}, usage);
    options.expectPositional(0, 0);
    return runVerb(options, false, [](PanelSession &) -> Verb {
        return [](PanelSession &s) -> QCoro::Task<Outcome> {
            co_await s.tokens.clearCredentials();
            Json j = Json::object();
            j["success"] = true;
            j["message"] = Json();
            co_return Outcome{j, Json(), true};
        };
    });
}

int stateVerb(const QStringList &args)
{
    const QString usage = QStringLiteral("usage: panel state [--config FILE] [--data DIR] [--repeat N]");
    const CliOptions options = parseOptions(args, {}, usage);
    options.expectPositional(0, 0);
    return runVerb(options, false, [](PanelSession &) -> Verb { return [](PanelSession &s) { return state(s); }; });
}

}  // namespace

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
        {{QStringLiteral("panel"), QStringLiteral("logout")},
         QString(),
         QStringLiteral("clears the credentials"),
         logoutVerb},
        {{QStringLiteral("panel"), QStringLiteral("state")},
         QString(),
         QStringLiteral("the panel type, sign-in and API base URL"),
         stateVerb},
    };
}

}  // namespace tamsel::cli
