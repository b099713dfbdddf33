/*
 * Turns "panel" shop and ticket command lines for an SSPanel-Metron configuration into API calls
 * and prints every reply as JSON. A verb function parses and checks its options first, so a
 * missing one throws CliError before a session is built. It then gives run() a coroutine, which
 * runVerb() calls once per --repeat on one shared PanelSession. The coroutine builds its API
 * object on the session's services, awaits one request and wraps the reply with metronOutcome(),
 * whose success flag sets the exit code.
 */
#include "cli/PanelMetronShopCommands.h"

#include "cli/CliOptions.h"
#include "cli/PanelSession.h"
#include "net/metron/SSPanelMetronShopApi.h"
#include "net/metron/SSPanelMetronTicketApi.h"

#include <QRegularExpression>

#include <climits>

namespace tamsel::cli {

using namespace panelcli;

namespace {

const QString kShop = QStringLiteral("--shop");
const QString kCoupon = QStringLiteral("--coupon");
const QString kType = QStringLiteral("--type");
const QString kCode = QStringLiteral("--code");
const QString kId = QStringLiteral("--id");
const QString kTitle = QStringLiteral("--title");
const QString kContent = QStringLiteral("--content");

// Starts with a space because it is joined straight onto the verb or its shape. It names the
// options that commonSpecs() adds to each parse, so the two must change together.
const QString kCommon = QStringLiteral(" [--config FILE] [--data DIR] [--repeat N]");

// A named function, so that its address can serve as the record writer of metronOutcome() or, for
// lists, of eachOf(). T needs a const toJson().
template<typename T>
Json recordJson(const T &v)
{
    return v.toJson();
}

// Writer for replies that carry a bare bool, which has no toJson(); idJson() does the same for the
// number that "ticket create" gets back.
Json boolJson(const bool &v)
{
    return Json(v);
}

Json idJson(const qint64 &v)
{
    return Json(v);
}

// Cuts the first seven characters without looking at them, so the text must begin with "usage: ".
// For example "usage: panel shops" becomes "panel shops".
QString shapeOf(const QString &usage)
{
    return usage.mid(QStringLiteral("usage: ").size());
}

// The named options, each of which must be given.
struct Parsed {
    // Only required() and id() insist on an option. One that may be left out, such as --coupon, is
    // read with options.value() and stays an empty optional.
    CliOptions options;
    QString usage;

    QString required(const QString &name) const
    {
        const std::optional<QString> v = options.value(name);
        if (!v)
            throw CliError(name + QStringLiteral(" is needed; ") + usage);
        return *v;
    }
    // Calls required() first for its error, so a missing option is refused and does not turn into
    // 0 through value_or(). The bounds admit 0, which "purchase" needs for a top-up.
    qint64 id(const QString &name) const
    {
        required(name);
        return options.intValue(name, 0, INT_MAX).value_or(0);
    }
};

// Shared front end of the verbs without positional words. The same usage text goes to the parser,
// without its prefix, and into Parsed for later errors.
Parsed parse(const QStringList &args, const QString &verb, const QString &shape, const QStringList &names)
{
    // With verb "ticket show" and shape "--id N" this gives "usage: panel ticket show --id N
    // [--config FILE] [--data DIR] [--repeat N]". An empty shape adds no space of its own, so
    // "shops" is not followed by two.
    const QString usage =
        QStringLiteral("usage: panel ") + verb + (shape.isEmpty() ? QString() : u' ' + shape) + kCommon;
    QList<OptionSpec> specs;
    for (const QString &n : names)
        specs.append(OptionSpec{{n}});
    // The parser puts its own "usage: " before the shape.
    Parsed p{parseOptions(args, specs, shapeOf(usage)), usage};
    p.options.expectPositional(0, 0);
    return p;
}

// A decimal number of at least 0, as the price of a payment in yuan.
double priceOf(const Parsed &p)
{
    static const QRegularExpression decimal(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    const QString text = p.required(kPrice);
    if (!decimal.match(text).hasMatch())
        throw CliError(QStringLiteral("--price must be a decimal number of at least 0, not \"") + text
                       + QStringLiteral("\"; ") + p.usage);
    return text.toDouble();
}

// The factory handed to runVerb() ignores the session and returns the same verb, since these verbs
// need nothing from the session until they run. Family::metron makes loading refuse any other
// panel type.
int run(const CliOptions &options, Verb verb)
{
    return runVerb(options, Family::metron, [verb](PanelSession &) { return verb; });
}

int shopsVerb(const QStringList &args)
{
    const Parsed p = parse(args, QStringLiteral("shops"), QString(), {});
    return run(p.options, [](PanelSession &s) -> QCoro::Task<Outcome> {
        SSPanelMetronShopApi api(s.services, s.metronSettings);
        const SSPanelMetronResult<QList<SSPanelMetronShop>> r = co_await api.getShops();
        co_return metronOutcome<QList<SSPanelMetronShop>>(r, eachOf<SSPanelMetronShop>(recordJson<SSPanelMetronShop>));
    });
}

int plansVerb(const QStringList &args)
{
    const Parsed p = parse(args, QStringLiteral("plans"), QString(), {});
    return run(p.options, [](PanelSession &s) -> QCoro::Task<Outcome> {
        SSPanelMetronShopApi api(s.services, s.metronSettings);
        const SSPanelMetronResult<QList<SSPanelMetronPlan>> r = co_await api.getPlans();
        co_return metronOutcome<QList<SSPanelMetronPlan>>(r, eachOf<SSPanelMetronPlan>(recordJson<SSPanelMetronPlan>));
    });
}

// Serves both "buy" and "buy-traffic". Only the plain form declares --coupon, as
// buyTrafficPackage() has no coupon parameter. The request is sent anew on each run, so --repeat 3
// asks for three purchases.
int buyVerb(const QStringList &args, bool traffic)
{
    const Parsed p =
        traffic ? parse(args, QStringLiteral("buy-traffic"), QStringLiteral("--shop ID"), {kShop})
                : parse(args, QStringLiteral("buy"), QStringLiteral("--shop ID [--coupon CODE]"), {kShop, kCoupon});
    const qint64 shop = p.id(kShop);
    const std::optional<QString> coupon = p.options.value(kCoupon);
    // Captures by value, since the locals belong to this call. The captures live in the closure
    // and not in the coroutine frame, so the closure must outlast the task; runVerb() ensures that
    // by keeping the verb until runToEnd() returns.
    return run(p.options, [=](PanelSession &s) -> QCoro::Task<Outcome> {
        SSPanelMetronShopApi api(s.services, s.metronSettings);
        SSPanelMetronResult<SSPanelMetronBuyResult> r;
        if (traffic)
            r = co_await api.buyTrafficPackage(shop);
        else
            r = co_await api.buyShop(coupon, shop);
        co_return metronOutcome<SSPanelMetronBuyResult>(r, recordJson<SSPanelMetronBuyResult>);
    });
}

int purchaseVerb(const QStringList &args)
{
    const Parsed p =
        parse(args, QStringLiteral("purchase"), QStringLiteral("--type T --shop ID --price YUAN [--coupon CODE]"),
              {kType, kShop, kPrice, kCoupon});
    // Options are checked in this order, so with several missing the error names the first: type,
    // then shop, then price.
    const QString type = p.required(kType);
    const qint64 shop = p.id(kShop);
    const double price = priceOf(p);
    const std::optional<QString> coupon = p.options.value(kCoupon);
    return run(p.options, [=](PanelSession &s) -> QCoro::Task<Outcome> {
        SSPanelMetronShopApi api(s.services, s.metronSettings);
        const SSPanelMetronResult<SSPanelMetronPurchaseResult> r =
            co_await api.purchaseWithPayment(type, shop, price, coupon);
        co_return metronOutcome<SSPanelMetronPurchaseResult>(r, recordJson<SSPanelMetronPurchaseResult>);
    });
}

int couponVerb(const QStringList &args)
{
    const Parsed p = parse(args, QStringLiteral("coupon"), QStringLiteral("--code C --shop ID"), {kCode, kShop});
    const QString code = p.required(kCode);
    const qint64 shop = p.id(kShop);
    return run(p.options, [=](PanelSession &s) -> QCoro::Task<Outcome> {
        SSPanelMetronShopApi api(s.services, s.metronSettings);
        const SSPanelMetronResult<SSPanelMetronCouponResult> r = co_await api.checkCoupon(code, shop);
        co_return metronOutcome<SSPanelMetronCouponResult>(r, recordJson<SSPanelMetronCouponResult>);
    });
}

// This and the next two coroutines have the Verb signature themselves and capture nothing, so
// recordsVerb() can choose one by name.
QCoro::Task<Outcome> payRecords(PanelSession &s)
{
    SSPanelMetronShopApi api(s.services, s.metronSettings);
    const SSPanelMetronResult<QList<SSPanelMetronPayRecord>> r = co_await api.getPayRecords();
    co_return metronOutcome<QList<SSPanelMetronPayRecord>>(
        r, eachOf<SSPanelMetronPayRecord>(recordJson<SSPanelMetronPayRecord>));
}

QCoro::Task<Outcome> chargeRecords(PanelSession &s)
{
    SSPanelMetronShopApi api(s.services, s.metronSettings);
    const SSPanelMetronResult<QList<SSPanelMetronChargeRecord>> r = co_await api.getChargeLogs();
    co_return metronOutcome<QList<SSPanelMetronChargeRecord>>(
        r, eachOf<SSPanelMetronChargeRecord>(recordJson<SSPanelMetronChargeRecord>));
}

QCoro::Task<Outcome> boughtRecords(PanelSession &s)
{
    SSPanelMetronShopApi api(s.services, s.metronSettings);
    const SSPanelMetronResult<QList<SSPanelMetronBoughtRecord>> r = co_await api.getBoughtRecords();
    co_return metronOutcome<QList<SSPanelMetronBoughtRecord>>(
        r, eachOf<SSPanelMetronBoughtRecord>(recordJson<SSPanelMetronBoughtRecord>));
}

// Parses by itself instead of through parse(), which allows no positional words, while this verb
// takes the table name as one.
int recordsVerb(const QStringList &args)
{
    const QString usage = QStringLiteral("usage: panel records pay|charge|bought") + kCommon;
    const CliOptions options = parseOptions(args, {}, shapeOf(usage));
    // Must come before first(), which may not be called on an empty list.
    options.expectPositional(1, 1);
    const QString table = options.positional().first();
    // Starts empty, and calling an empty std::function throws. Each branch below therefore assigns
    // a coroutine or throws CliError. The comparison is case-sensitive, so "Pay" is refused.
    Verb verb;
    if (table == u"pay")
        verb = payRecords;
    else if (table == u"charge")
        verb = chargeRecords;
    else if (table == u"bought")
        verb = boughtRecords;
    else
        throw CliError(QStringLiteral("records are pay, charge or bought, not \"") + table + QStringLiteral("\"; ")
                       + usage);
    return run(options, verb);
}

int ticketListVerb(const QStringList &args)
{
    const Parsed p = parse(args, QStringLiteral("ticket list"), QString(), {});
    return run(p.options, [](PanelSession &s) -> QCoro::Task<Outcome> {
        // The ticket API is built from the services alone; unlike the shop API it takes no
        // metronSettings.
        SSPanelMetronTicketApi api(s.services);
        const SSPanelMetronResult<QList<SSPanelMetronTicket>> r = co_await api.fetch();
        co_return metronOutcome<QList<SSPanelMetronTicket>>(
            r, eachOf<SSPanelMetronTicket>(recordJson<SSPanelMetronTicket>));
    });
}

int ticketShowVerb(const QStringList &args)
{
    const Parsed p = parse(args, QStringLiteral("ticket show"), QStringLiteral("--id N"), {kId});
    const qint64 id = p.id(kId);
    return run(p.options, [id](PanelSession &s) -> QCoro::Task<Outcome> {
        SSPanelMetronTicketApi api(s.services);
        const SSPanelMetronResult<SSPanelMetronTicketDetail> r = co_await api.getDetail(id);
        co_return metronOutcome<SSPanelMetronTicketDetail>(r, recordJson<SSPanelMetronTicketDetail>);
    });
}

int ticketCreateVerb(const QStringList &args)
{
    const Parsed p =
        parse(args, QStringLiteral("ticket create"), QStringLiteral("--title T --content C"), {kTitle, kContent});
    const QString title = p.required(kTitle);
    const QString content = p.required(kContent);
    return run(p.options, [=](PanelSession &s) -> QCoro::Task<Outcome> {
        SSPanelMetronTicketApi api(s.services);
        // The content goes before the title, the reverse of the command line. Both are QString, so
        // swapping them would still compile.
        const SSPanelMetronResult<qint64> r = co_await api.create(content, title);
        co_return metronOutcome<qint64>(r, idJson);
    });
}

int ticketReplyVerb(const QStringList &args)
{
    const Parsed p = parse(args, QStringLiteral("ticket reply"), QStringLiteral("--id N --content C"), {kId, kContent});
    const qint64 id = p.id(kId);
    const QString content = p.required(kContent);
    return run(p.options, [=](PanelSession &s) -> QCoro::Task<Outcome> {
        SSPanelMetronTicketApi api(s.services);
        const SSPanelMetronResult<bool> r = co_await api.reply(content, id);
        // The bool is only written as "data". The exit code follows the success flag of the reply,
        // so a successful reply carrying false still ends with 0.
        co_return metronOutcome<bool>(r, boolJson);
    });
}

int ticketCloseVerb(const QStringList &args)
{
    const Parsed p = parse(args, QStringLiteral("ticket close"), QStringLiteral("--id N"), {kId});
    const qint64 id = p.id(kId);
    return run(p.options, [id](PanelSession &s) -> QCoro::Task<Outcome> {
        SSPanelMetronTicketApi api(s.services);
        const SSPanelMetronResult<bool> r = co_await api.close(id);
        co_return metronOutcome<bool>(r, boolJson);
    });
}

// Puts "panel" before the words, so {"ticket", "list"} is registered as "panel ticket list".
CliCommand command(QStringList words, const char *arguments, const char *summary,
                   std::function<int(const QStringList &)> run)
{
    return {QStringList{QStringLiteral("panel")} + words, QString::fromUtf8(arguments), QString::fromUtf8(summary),
            std::move(run)};
}

}  // namespace

QList<CliCommand> panelMetronShopCommands()
{
    // The argument texts repeat the shapes given to parse() in the verb functions, without the
    // common options; a changed option has to be edited in both places. The two buy entries use
    // lambdas because a command function takes only the argument list, so the traffic flag is
    // bound here.
    return {
        command({QStringLiteral("shops")}, "", "the SSPanel-Metron shop items", shopsVerb),
        command({QStringLiteral("plans")}, "", "the SSPanel-Metron plans as the shop shows them", plansVerb),
        command({QStringLiteral("buy")}, "--shop ID [--coupon CODE]", "buys an SSPanel-Metron plan from the balance",
                [](const QStringList &a) { return buyVerb(a, false); }),
        command({QStringLiteral("buy-traffic")}, "--shop ID", "buys an SSPanel-Metron traffic package",
                [](const QStringList &a) { return buyVerb(a, true); }),
        command({QStringLiteral("purchase")}, "--type T --shop ID --price YUAN [--coupon CODE]",
                "starts an SSPanel-Metron payment (shop 0 tops the balance up)", purchaseVerb),
        command({QStringLiteral("coupon")}, "--code C --shop ID", "checks an SSPanel-Metron coupon", couponVerb),
        command({QStringLiteral("records")}, "pay|charge|bought", "one SSPanel-Metron record table", recordsVerb),
        command({QStringLiteral("ticket"), QStringLiteral("list")}, "", "the SSPanel-Metron tickets", ticketListVerb),
        command({QStringLiteral("ticket"), QStringLiteral("show")}, "--id N", "one SSPanel-Metron ticket",
                ticketShowVerb),
        command({QStringLiteral("ticket"), QStringLiteral("create")}, "--title T --content C",
                "opens an SSPanel-Metron ticket", ticketCreateVerb),
        command({QStringLiteral("ticket"), QStringLiteral("reply")}, "--id N --content C",
                "replies to an SSPanel-Metron ticket", ticketReplyVerb),
        command({QStringLiteral("ticket"), QStringLiteral("close")}, "--id N", "closes an SSPanel-Metron ticket",
                ticketCloseVerb),
    };
}

}  // namespace tamsel::cli
