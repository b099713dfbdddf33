/*
 * Runs the verbs that exist only for SSPanel-Metron panels, which is why they all pass
 * Family::metron to runVerb. The three that just read something are coroutines wrapped by
 * plainVerb, while the two that need input parse their own options before starting. Either way the
 * coroutine builds a Metron API object on the session's services, awaits one call and hands the
 * result to metronOutcome with a converter to JSON.
 */
#include "cli/PanelMetronCommands.h"

#include "cli/CliOptions.h"
#include "cli/PanelSession.h"
#include "net/metron/SSPanelMetronAuthApi.h"
#include "net/metron/SSPanelMetronUserApi.h"

namespace tamsel::cli {

using namespace panelcli;

namespace {

// Gives toJson the form of a free function, so recordJson<T> can be passed by name as a converter.
// It works for any type with a const toJson whose result converts to Json.
template<typename T>
Json recordJson(const T &v)
{
    return v.toJson();
}

// The counterpart of recordJson for calls that answer with a bool, which has no toJson. It takes a
// reference to match that converter's shape.
Json boolJson(const bool &v)
{
    return Json(v);
}

// A verb without options of its own.
int plainVerb(const QStringList &args, const QString &name, const Verb &verb)
{
    // The name is used only for the usage text, so it must match the command word in the table
    // below.
    const QString usage =
        QStringLiteral("usage: panel ") + name + QStringLiteral(" [--config FILE] [--data DIR] [--repeat N]");
    const CliOptions options = parseOptions(args, {}, usage);
    options.expectPositional(0, 0);
    // The verb is captured by copy, since the parameter is only a reference to the caller's
    // object.
    return runVerb(options, Family::metron, [verb](PanelSession &) { return verb; });
}

// The API object is a local of the coroutine, so it lives in the frame and survives the co_await.
// The other verbs here rely on the same thing.
QCoro::Task<Outcome> userInfo(PanelSession &s)
{
    SSPanelMetronUserApi api(s.services);
    const SSPanelMetronResult<SSPanelMetronUserInfo> r = co_await api.getUserInfo();
    co_return metronOutcome<SSPanelMetronUserInfo>(r, recordJson<SSPanelMetronUserInfo>);
}

QCoro::Task<Outcome> invite(PanelSession &s)
{
    SSPanelMetronUserApi api(s.services);
    const SSPanelMetronResult<SSPanelMetronInviteInfo> r = co_await api.getInviteInfo();
    co_return metronOutcome<SSPanelMetronInviteInfo>(r, recordJson<SSPanelMetronInviteInfo>);
}

QCoro::Task<Outcome> traffic(PanelSession &s)
{
    SSPanelMetronUserApi api(s.services);
    const SSPanelMetronResult<QList<SSPanelMetronTrafficLogRecord>> r = co_await api.getTrafficLogs();
    // The reply is a list, so eachOf lifts the converter for one record to the whole log.
    co_return metronOutcome<QList<SSPanelMetronTrafficLogRecord>>(
        r, eachOf<SSPanelMetronTrafficLogRecord>(recordJson<SSPanelMetronTrafficLogRecord>));
}

int sendCodeVerb(const QStringList &args)
{
    const QString usage = QStringLiteral("usage: panel send-code --email E [--config FILE] [--data DIR] [--repeat N]");
    const CliOptions options = parseOptions(args, {{{kEmail}}}, usage);
    options.expectPositional(0, 0);
    const std::optional<QString> email = options.value(kEmail);
    if (!email)
        throw CliError(QStringLiteral("--email is needed; ") + usage);
    // The email is unwrapped while capturing, right after the check, so the coroutine holds a
    // plain string and no optional.
    return runVerb(options, Family::metron, [email = *email](PanelSession &) -> Verb {
        return [email](PanelSession &s) -> QCoro::Task<Outcome> {
            SSPanelMetronAuthApi api(s.services);
            const SSPanelMetronResult<bool> r = co_await api.sendEmailCode(email);
            co_return metronOutcome<bool>(r, boolJson);
        };
    });
}

// Both passwords are required, and the check before runVerb is what allows the coroutine to
// dereference them.
int passwordVerb(const QStringList &args)
{
    const QString usage =
        QStringLiteral("usage: panel password --old P --new P [--config FILE] [--data DIR] [--repeat N]");
    const QString oldOption = QStringLiteral("--old");
    const QString newOption = QStringLiteral("--new");
    const CliOptions options = parseOptions(args, {{{oldOption}}, {{newOption}}}, usage);
    options.expectPositional(0, 0);
    const std::optional<QString> oldPassword = options.value(oldOption);
    const std::optional<QString> newPassword = options.value(newOption);
    if (!oldPassword || !newPassword)
        throw CliError(QStringLiteral("--old and --new are needed; ") + usage);
    return runVerb(options, Family::metron, [=](PanelSession &) -> Verb {
        return [=](PanelSession &s) -> QCoro::Task<Outcome> {
            // What the Metron branch of UserApi.changePassword runs, with the panel's message.
            SSPanelMetronUserApi api(s.services);
            // The new password goes first, the reverse of the command line. Both are strings, so a
            // swap would compile and send them in the wrong roles.
            const SSPanelMetronResult<bool> r = co_await api.changePassword(*newPassword, *oldPassword);
            co_return metronOutcome<bool>(r, boolJson);
        };
    });
}

}  // namespace

// The first three entries wrap plainVerb in a lambda, because a handler receives only the
// arguments while plainVerb also needs the name and the coroutine. The last two already have the
// handler's signature.
QList<CliCommand> panelMetronCommands()
{
    return {
        {{QStringLiteral("panel"), QStringLiteral("userinfo")},
         QString(),
         QStringLiteral("the SSPanel-Metron user information"),
         [](const QStringList &a) { return plainVerb(a, QStringLiteral("userinfo"), userInfo); }},
        {{QStringLiteral("panel"), QStringLiteral("invite")},
         QString(),
         QStringLiteral("the SSPanel-Metron invitation figures"),
         [](const QStringList &a) { return plainVerb(a, QStringLiteral("invite"), invite); }},
        {{QStringLiteral("panel"), QStringLiteral("traffic")},
         QString(),
         QStringLiteral("the SSPanel-Metron traffic log"),
         [](const QStringList &a) { return plainVerb(a, QStringLiteral("traffic"), traffic); }},
        {{QStringLiteral("panel"), QStringLiteral("send-code")},
         QStringLiteral("--email E"),
         QStringLiteral("mails an SSPanel-Metron verification code"),
         sendCodeVerb},
        {{QStringLiteral("panel"), QStringLiteral("password")},
         QStringLiteral("--old P --new P"),
         QStringLiteral("changes the SSPanel-Metron password"),
         passwordVerb},
    };
}

}  // namespace tamsel::cli
