/*
 * Holds the shared run loop of the panel verbs, the configuration check before it and the writers
 * for derived JSON fields. runVerb() redirects the log, builds one PanelSession, starts it and
 * then runs the verb as often as asked, printing one compact JSON line per run. The session and
 * its state last through all repeats, while the event list is emptied before each. Sign-outs still
 * pending are waited for before a line is written.
 */
#include "cli/PanelSession.h"

#include "cli/CliAsync.h"
#include "util/Log.h"

#include <QCoreApplication>

namespace tamsel::cli::panelcli {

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

bool loadSessionConfig(const CliOptions &options, Family family, AppConfigService &config)
{
    // Declared outside the block because the lines must outlive the capture. They are replayed
    // after it has ended, as they would otherwise be captured again; if a CliError leaves the
    // block, they are dropped.
    QStringList held;
    {
        // Held back until the configuration is accepted: a refusal is the one line on standard error.
        const LogCapture capture;
        // --config wins over TAMSEL_CONFIG_FILE, and the built-in configuration is used only when
        // neither is given. A variable that is set but empty still counts as a path.
        std::optional<QString> path = options.value(kConfig);
        if (!path && qEnvironmentVariableIsSet("TAMSEL_CONFIG_FILE"))
            path = qEnvironmentVariable("TAMSEL_CONFIG_FILE");
        if (path) {
            loadConfigFile(*path, config);
        } else {
            config.setConfig(AppConfig::builtInDefault());
            config.setInitialized(true);
        }
        const bool metron = config.panelType() == PanelType::sspanelMetron;
        if (family == Family::v2board && metron)
            throw CliError(QStringLiteral("this verb is not available for an SSPanel-Metron configuration"));
        if (family == Family::metron && !metron)
            throw CliError(QStringLiteral("this verb is only available for an SSPanel-Metron configuration"));
        held = capture.lines();
    }
    for (const QString &line : held)
        appLog(line);
    // The value exists so that the PanelSession constructor can call this while initialising
    // configChecked, ahead of the members that depend on the configuration.
    return true;
}

// Both counters are raised when their coroutine starts and lowered when it finishes.
// WaitForMoreEvents sleeps until an event arrives, so the loop does not spin, and with nothing
// pending it returns at once.
void PanelSession::waitForSignOut()
{
    while (signOut.pending > 0 || subscriptionCache.pending > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Keeps absent and empty apart: no value becomes null, an empty string becomes "".
Json optionalText(const std::optional<QString> &v)
{
    return v ? Json(v->toStdString()) : Json();
}

// The caller supplies now, so every time-dependent field of one record is judged at the same
// instant.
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
    // A plan without a lowest price gives null, not 0, which would read as free.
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
Json userSubscriptionJson(const UserSubscription &s)
{
    Json j = Json::object();
    j["user"] = s.user.toJson();
    j["subscribeInfo"] = subscribeInfoJson(s.subscribeInfo);
    return j;
}

Json userSubscriptionDerived(const UserSubscription &s, qint64 now)
{
    Json d = Json::object();
    d["user"] = userDerived(s.user, now);
    d["subscribeInfo"] = subscribeInfoDerived(s.subscribeInfo);
    return d;
}

Json panelConfigDerived(const PanelConfig &c)
{
    Json d = Json::object();
    d["text"] = text(c.toString());
    return d;
}

Json userCommConfigDerived(const UserCommConfig &c)
{
    Json d = Json::object();
    d["withdrawLimit"] = c.withdrawLimit;
    d["text"] = text(c.toString());
    return d;
}

Json authDataJson(const AuthData &a)
{
    Json j = Json::object();
    j["authData"] = a.authData.toStdString();
    return j;
}

Json checkoutDerived(const CheckoutResult &c)
{
    Json d = Json::object();
    d["isRedirect"] = c.isRedirect();
    d["isPaidByBalance"] = c.isPaidByBalance();
    return d;
}

// Takes the list by value and appends to that copy, so a verb lists only its own options.
static QList<OptionSpec> commonSpecs(QList<OptionSpec> more)
{
    more << dataOption() << OptionSpec{{kConfig}} << OptionSpec{{kRepeat}};
    return more;
}

// Runs the verb --repeat times, one JSON object per run; the last run's result decides the code.
int runVerb(const CliOptions &options, bool needsV2board, const std::function<Verb(PanelSession &)> &makeVerb)
{
    // The bool form can only choose v2board or any; a verb for SSPanel-Metron alone has to use the
    // Family overload.
    return runVerb(options, needsV2board ? Family::v2board : Family::any, makeVerb);
}

int runVerb(const CliOptions &options, Family family, const std::function<Verb(PanelSession &)> &makeVerb)
{
    const int repeat = options.intValue(kRepeat, 1, 1000000).value_or(1);
    // Set before the session is built, because loading the configuration already logs. Restore is
    // declared ahead of the session and so is destroyed after it, which keeps lines logged during
    // teardown on standard error, even when an exception leaves this function.
    const LogFunction previous = setLogFunction([](const QString &line) { writeErr(line + QLatin1Char('\n')); });
    struct Restore {
        LogFunction fn;
        ~Restore() { setLogFunction(fn); }
    } restore{previous};

    PanelSession session(options, family);
    const Verb verb = makeVerb(session);
    // Outside the try below: a failure while building or starting the session ends the whole
    // command, whereas a failing verb costs only its own run.
    runToEnd(session.start());
    int code = 0;
    for (int i = 0; i < repeat; ++i) {
        // Also discards events raised during start-up, so a line reports only its own run.
        session.events = Json::array();
        Json out = Json::object();
        try {
            Outcome o = runToEnd(verb(session));
            out["result"] = std::move(o.result);
            if (o.withDerived)
                out["derived"] = std::move(o.derived);
            // Comes after "result" and "derived", so an extra key of the same name replaces them;
            // "events" is written later and wins over an extra one.
            for (const auto &[key, value] : o.extra.items())
                out[key] = value;
            // Overwritten by each run. With --repeat 3, a failure in the second run alone still
            // prints three lines and ends with 0.
            code = o.success ? 0 : 1;
        } catch (const std::exception &e) {
            // Starts afresh so that keys written before the exception do not appear beside the
            // error.
            out = Json::object();
            out["result"] = Json();
            out["error"] = errorText(e).toStdString();
            code = 1;
        }
        // Must precede the copy of the events, so that those raised while a sign-out finishes are
        // still in this run's line.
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

}  // namespace tamsel::cli::panelcli
