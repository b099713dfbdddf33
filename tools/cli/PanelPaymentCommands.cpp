/*
 * Drives PaymentService from the command line for v2board configurations, from listing the methods
 * to waiting for the bought plan. Each verb reads its options up front, throwing CliError on bad
 * input, and passes a coroutine to run(), which leaves the session, the repeats and the printing
 * to runVerb(). The coroutines build their Outcome directly, so here an empty optional or a false
 * answer becomes exit code 1.
 */
#include "cli/PanelPaymentCommands.h"

#include "cli/CliOptions.h"
#include "cli/PanelSession.h"

namespace tamsel::cli {

using namespace panelcli;

namespace {

const QString kPlan = QStringLiteral("--plan");

QString usageOf(const char *rest)
{
    return QStringLiteral("usage: panel payment ") + QLatin1String(rest)
           + QStringLiteral(" [--config FILE] [--data DIR] [--repeat N]");
}

QString requiredText(const CliOptions &options, const QString &name, const QString &usage)
{
    const std::optional<QString> v = options.value(name);
    if (!v)
        throw CliError(name + QStringLiteral(" is needed; ") + usage);
    return *v;
}

// Goes through requiredText() first, so a missing option and a malformed one get different
// messages. toLongLong() clears ok for empty text, "12x" or a value beyond 64 bits. There is no
// range check: "-5" is passed on as -5.
qint64 requiredInt(const CliOptions &options, const QString &name, const QString &usage)
{
    bool ok = false;
    const qint64 n = requiredText(options, name, usage).toLongLong(&ok);
    if (!ok)
        throw CliError(name + QStringLiteral(" must be a whole number; ") + usage);
    return n;
}

// Family::v2board makes loading refuse an SSPanel-Metron configuration before the verb is called.
int run(const CliOptions &options, Verb verb)
{
    return runVerb(options, Family::v2board, [verb](PanelSession &) { return verb; });
}

int methodsVerb(const QStringList &args)
{
    const QString usage = usageOf("methods");
    const CliOptions options = parseOptions(args, {}, usage);
    options.expectPositional(0, 0);
    return run(options, [](PanelSession &s) -> QCoro::Task<Outcome> {
        const QList<PaymentMethod> methods = co_await s.payment.loadPaymentMethods();
        Json list = Json::array();
        for (const PaymentMethod &m : methods) {
            Json one = Json::object();
            one["id"] = m.id;
            one["name"] = m.name.toStdString();
            list.push_back(one);
        }
        // Success is fixed to true, so an empty list still ends with code 0. A failure can only
        // show as an exception, which runVerb() turns into an "error" record and code 1.
        co_return Outcome{list, Json(), true};
    });
}

int detailVerb(const QStringList &args)
{
    const QString usage = usageOf("detail --trade-no T");
    const CliOptions options = parseOptions(args, {{{kTradeNo}}}, usage);
    options.expectPositional(0, 0);
    const QString tradeNo = requiredText(options, kTradeNo, usage);
    return run(options, [tradeNo](PanelSession &s) -> QCoro::Task<Outcome> {
        const std::optional<OrderDetail> d = co_await s.payment.loadOrderDetail(tradeNo);
        // When no order comes back the result is JSON null and the exit code is 1.
        co_return Outcome{d ? d->toJson() : Json(), Json(), d.has_value()};
    });
}

int checkoutVerb(const QStringList &args)
{
    const QString usage = usageOf("checkout --method ID --trade-no T");
    const CliOptions options = parseOptions(args, {{{kMethod}}, {{kTradeNo}}}, usage);
    options.expectPositional(0, 0);
    const qint64 method = requiredInt(options, kMethod, usage);
    const QString tradeNo = requiredText(options, kTradeNo, usage);
    return run(options, [method, tradeNo](PanelSession &s) -> QCoro::Task<Outcome> {
        const std::optional<CheckoutResult> c = co_await s.payment.startCheckout(method, tradeNo);
        // The last true is withDerived, so the "derived" key is printed even when the checkout
        // fails; it is then null, like the result.
        Outcome out{c ? c->toJson() : Json(), Json(), c.has_value(), true};
        if (c)
            out.derived = checkoutDerived(*c);
        co_return out;
    });
}

int paidVerb(const QStringList &args)
{
    const QString usage = usageOf("paid --trade-no T");
    const CliOptions options = parseOptions(args, {{{kTradeNo}}}, usage);
    options.expectPositional(0, 0);
    const QString tradeNo = requiredText(options, kTradeNo, usage);
    return run(options, [tradeNo](PanelSession &s) -> QCoro::Task<Outcome> {
        const bool paid = co_await s.payment.isOrderPaid(tradeNo);
        // The answer is also the exit code, 0 for paid and 1 for unpaid, so a script can test it
        // without reading the JSON.
        co_return Outcome{Json(paid), Json(), paid};
    });
}

int waitVerb(const QStringList &args)
{
    const QString usage = usageOf("wait --plan ID");
    const CliOptions options = parseOptions(args, {{{kPlan}}}, usage);
    options.expectPositional(0, 0);
    const qint64 plan = requiredInt(options, kPlan, usage);
    return run(options, [plan](PanelSession &s) -> QCoro::Task<Outcome> {
        AuthService *auth = &s.auth;
        // A callback and not a value, so that the wait can read the plan again as the cached user
        // changes. Without a cached user it yields an empty optional.
        PaymentService::CurrentPlan current = [auth]() -> QCoro::Task<std::optional<qint64>> {
            co_return auth->cachedUser() ? auth->cachedUser()->planId : std::nullopt;
        };
        const bool changed = co_await s.payment.waitForPlanChange(current, plan);
        // Runs once the wait has returned, whether or not the plan changed; only the changed flag
        // decides the result and the exit code.
        s.payment.onPaymentSuccess();
        co_return Outcome{Json(changed), Json(), changed};
    });
}

// Adds the "panel payment" prefix shared by these commands. The texts are read as Latin-1, so the
// literals passed in should stay ASCII.
CliCommand verb(const char *word, const char *arguments, const char *summary, std::function<int(const QStringList &)> f)
{
    return {{QStringLiteral("panel"), QStringLiteral("payment"), QLatin1String(word)},
            QLatin1String(arguments),
            QLatin1String(summary),
            std::move(f)};
}

}  // namespace

QList<CliCommand> panelPaymentCommands()
{
    return {
        verb("methods", "", "the payment methods", methodsVerb),
        verb("detail", "--trade-no T", "the order detail", detailVerb),
        verb("checkout", "--method ID --trade-no T", "starts the checkout", checkoutVerb),
        verb("paid", "--trade-no T", "whether the order is paid", paidVerb),
        verb("wait", "--plan ID", "waits for the plan after a payment, then announces the purchase", waitVerb),
    };
}

}  // namespace tamsel::cli
