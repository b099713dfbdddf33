/*
 * Plays a scripted list of user actions against one panel session and prints a JSON line after
 * each step. runVerb checks the whole script before it opens the session, so a malformed step ends
 * the command before any action has run. UserRun then turns each step into a call on the provider
 * or the session's login service and reports the provider's state. The steps share one session and
 * one provider, so a later step works on what the earlier ones left.
 */
#include "cli/UserCommands.h"

#include "cli/CliAsync.h"
#include "cli/PanelSession.h"
#include "l10n/LocaleProvider.h"
#include "l10n/LookupS.h"
#include "net/metron/SSPanelMetronShopApi.h"
#include "net/metron/SSPanelMetronUserApi.h"
#include "screens/UserProvider.h"
#include "support/RecordingCustomerService.h"

#include <QObject>

#include <cmath>
#include <utility>
#include <vector>

namespace tamsel::cli {

namespace {

using panelcli::PanelSession;

const QString kSteps = QStringLiteral("--steps");
const QString kLocale = QStringLiteral("--locale");
const QString kUsage = QStringLiteral("usage: user run --steps JSON [--config FILE] [--data DIR] [--locale CODE]");

// One step as given: its name and arguments.
struct Step {
    // Kept unchanged so that the output line can echo the step exactly as it was given.
    Json given;
    QString name;
    // login fills both, lucky and giftcard only the first.
    QString text1, text2;
    double number = 0;
    // How many fetches overlap; it stays 1 when fetch comes without an argument.
    int count = 1;
};

// Must not return: its callers go on to use the value they have just found to be wrong.
[[noreturn]] void badStep(const Json &step, const QString &problem)
{
    throw CliError(QStringLiteral("bad step ") + QString::fromStdString(dumpCompact(step)) + QStringLiteral(": ")
                   + problem + QStringLiteral("; ") + kUsage);
}

// The index counts within the step array, where 0 is the name, so the number in the message is the
// argument's position from 1.
QString textArg(const Json &step, std::size_t i)
{
    if (!step[i].is_string())
        badStep(step, QStringLiteral("argument ") + QString::number(i) + QStringLiteral(" must be a text"));
    return QString::fromStdString(step[i].get<std::string>());
}

// Checks the shape, then the argument count, then each argument's type. For example
// ["lucky","a",2.5] has three elements, so two arguments, and gives text1 "a" and number 2.5.
Step readStep(const Json &step)
{
    if (!step.is_array() || step.empty() || !step[0].is_string())
        badStep(step, QStringLiteral("a step is an array beginning with its name"));
    Step s;
    s.given = step;
    s.name = QString::fromStdString(step[0].get<std::string>());
    // The empty array was refused above, so this unsigned subtraction cannot wrap.
    const std::size_t args = step.size() - 1;
    auto expect = [&](std::size_t min, std::size_t max) {
        if (args < min || args > max)
            badStep(step, QStringLiteral("wrong number of arguments"));
    };
    if (s.name == u"fetch") {
        expect(0, 1);
        if (args == 1) {
            const std::optional<qint64> n = asInteger(step[1]);
            // The range is checked on the 64-bit value, before the cast to int below.
            if (!n || *n < 1 || *n > 1000)
                badStep(step, QStringLiteral("N must be a whole number from 1 to 1000"));
            s.count = int(*n);
        }
    } else if (s.name == u"login") {
        expect(2, 2);
        s.text1 = textArg(step, 1);
        s.text2 = textArg(step, 2);
    } else if (s.name == u"lucky") {
        expect(2, 2);
        s.text1 = textArg(step, 1);
        const std::optional<double> v = asNumber(step[2]);
        if (!v || !std::isfinite(*v))
            badStep(step, QStringLiteral("VALUE must be a number"));
        s.number = *v;
    } else if (s.name == u"giftcard") {
        expect(1, 1);
        s.text1 = textArg(step, 1);
    } else if (s.name == u"logout" || s.name == u"checkin" || s.name == u"renew" || s.name == u"delete-account") {
        expect(0, 0);
    } else {
        // Refusing unknown names here is what lets UserRun::run treat its last case as
        // delete-account without testing the name.
        badStep(step, QStringLiteral("unknown step"));
    }
    return s;
}

// An empty array is accepted: no step lines are printed and the exit code is 0.
std::vector<Step> readSteps(const QString &text)
{
    const std::optional<Json> steps = tryParseJson(text.toStdString());
    if (!steps || !steps->is_array())
        throw CliError(QStringLiteral("--steps must be a JSON array of steps; ") + kUsage);
    std::vector<Step> out;
    for (const Json &step : *steps)
        out.push_back(readStep(step));
    return out;
}

// Holds references into the session and the texts, so both must outlive it.
struct UserRun {
    UserRun(PanelSession &s, const S &texts)
        : metronUser(s.services), metronShop(s.services, s.metronSettings),
          provider({s.clock, s.config, s.tokens, s.userApi, s.planApi, metronUser, metronShop, s.checkin, s.actions,
                    customerService, [&texts]() -> const S & { return texts; }})
    {
        QObject::connect(&provider, &UserProvider::changed, &provider, [this] { ++notifications; });
    }

    // The step is taken by value, so the coroutine keeps its own copy across suspensions; the
    // session is only referenced. Steps without an outcome of their own return null.
    QCoro::Task<Json> run(Step step, PanelSession &s)
    {
        if (step.name == u"fetch") {
            // A QCoro task starts running when it is created, so all calls are begun before the
            // first is awaited: ["fetch",3] gives three overlapping fetches, not three in a row.
            std::vector<QCoro::Task<>> calls;
            for (int i = 0; i < step.count; ++i)
                calls.push_back(provider.fetchUserInfo());
            for (QCoro::Task<> &call : calls)
                co_await std::move(call);
            co_return Json();
        }
        if (step.name == u"login") {
            auto login = s.auth.login(step.text1, step.text2);
            const AuthResult r = co_await std::move(login);
            Json j = Json::object();
            j["success"] = r.success;
            j["message"] = panelcli::optionalText(r.message);
            co_return j;
        }
        if (step.name == u"logout") {
            auto logout = provider.logout();
            co_await std::move(logout);
            co_return Json();
        }
        if (step.name == u"checkin" || step.name == u"lucky") {
            auto checkin =
                step.name == u"checkin" ? provider.normalCheckin() : provider.luckyCheckin(step.text1, step.number);
            const std::optional<CheckinResult> r = co_await std::move(checkin);
            // An empty optional becomes null in the output line.
            co_return r ? r->toJson() : Json();
        }
        if (step.name == u"renew") {
            auto renew = provider.renewTrafficPeriod();
            co_return Json(co_await std::move(renew));
        }
        if (step.name == u"giftcard") {
            auto redeem = provider.redeemGiftCard(step.text1);
            const GiftCardResult r = co_await std::move(redeem);
            co_return r.toJson();
        }
        auto removal = provider.deleteAccount();
        co_return Json(co_await std::move(removal));
    }

    Json state()
    {
        Json j = provider.stateJson();
        // Reading resets the counter, so each line shows the changes since the line before. The
        // first line also counts changes signalled while the check-in state was loading.
        j["notifications"] = std::exchange(notifications, 0);
        Json calls = Json::array();
        for (const QString &call : customerService.takeCalls())
            calls.push_back(call.toStdString());
        j["customerService"] = std::move(calls);
        return j;
    }

    // These three must stay declared before the provider, which is built from them: members are
    // constructed in this order and destroyed in reverse.
    SSPanelMetronUserApi metronUser;
    SSPanelMetronShopApi metronShop;
    RecordingCustomerService customerService;
    UserProvider provider;
    int notifications = 0;
};

int runVerb(const QStringList &args)
{
    const CliOptions options =
        CliOptions::parse(args, {{{kSteps}}, {{panelcli::kConfig}}, dataOption(), {{kLocale}}}, kUsage);
    options.expectPositional(0, 0);
    const std::optional<QString> stepsText = options.value(kSteps);
    if (!stepsText)
        throw CliError(QStringLiteral("--steps is needed; ") + kUsage);
    const std::vector<Step> steps = readSteps(*stepsText);
    const AppLocale locale = LocaleProvider::parseLocaleCode(options.valueOr(kLocale, QStringLiteral("zh_CN")));
    const S &texts = lookupS(locale.language, locale.country);

    const LogFunction previous = setLogFunction([](const QString &line) { writeErr(line + QLatin1Char('\n')); });
    // Declared before the session and the run, so it is destroyed after them and their last log
    // lines still go through the function set above.
    struct Restore {
        LogFunction fn;
        ~Restore() { setLogFunction(fn); }
    } restore{previous};

    PanelSession session(options, panelcli::Family::any);
    runToEnd(session.start());
    UserRun run(session, texts);
    // Loads the check-in state before the first step. The service is passed as a parameter, which
    // the coroutine frame keeps, and not captured in the closure.
    runToEnd([](CheckinService &checkin) -> QCoro::Task<bool> {
        co_await checkin.loadCheckinState();
        co_return true;
    }(session.checkin));

    int code = 0;
    for (const Step &step : steps) {
        Json line = Json::object();
        line["step"] = step.given;
        std::optional<QString> error;
        try {
            line["result"] = runToEnd(run.run(step, session));
        } catch (const std::exception &e) {
            // A failed step gets a null result and an error text, and the loop goes on. The exit
            // code stays 1 even if all later steps succeed.
            line["result"] = Json();
            error = errorText(e);
            code = 1;
        }
        // A 401 signs out in the background; its end belongs to this step.
        session.waitForSignOut();
        line["state"] = run.state();
        if (error)
            line["error"] = error->toStdString();
        writeJsonLine(line);
    }
    // Also covers an empty script, where the wait inside the loop is never reached.
    session.waitForSignOut();
    return code;
}

}  // namespace

QList<CliCommand> userCommands()
{
    return {
        {{QStringLiteral("user"), QStringLiteral("run")},
         QStringLiteral("--steps JSON [--locale CODE]"),
         QStringLiteral("the user state holder step by step (fetch, login, logout, checkin, ...)"),
         runVerb},
    };
}

}  // namespace tamsel::cli
