/*
 * Reads the system proxy values by running reg, and switches the proxy through SystemProxyService.
 * Each command opens a CoreSession and drives one coroutine to its end: runStatus only prints
 * proxyStatusJson, while runSwitch settles the port, enables or disables the proxy and then prints
 * the result with a newly read status. queryValue keeps two failures apart: reg not starting is
 * thrown as RegUnavailable, a value that reg does not deliver is an empty optional and ends up as
 * null in the JSON.
 */
#include "cli/ProxyCommands.h"

#include "cli/CliAsync.h"
#include "cli/CliLog.h"
#include "cli/CliOptions.h"
#include "cli/CoreSession.h"
#include "connection/SystemProxyService.h"
#include "core/ProxyPortService.h"
#include "platform/SystemCommands.h"
#include "util/Json.h"

#include <limits>
#include <optional>
#include <stdexcept>

namespace tamsel::cli {

namespace {

// reg could not run at all.
class RegUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The data of one "    NAME    TYPE    DATA" line of reg's query answer.
std::optional<QString> queriedData(const QByteArray &output, const QString &name)
{
    const QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'));
    for (QString line : lines) {
        // Trimming takes off the indent and a trailing carriage return, and also the separator
        // after the type when the data is empty.
        line = line.trimmed();
        const QStringList parts = line.split(QStringLiteral("    "));
        if (parts.size() >= 3 && parts[0].compare(name, Qt::CaseInsensitive) == 0)
            return parts.mid(2).join(QStringLiteral("    "));
        // Name and type without data: the value exists but is empty, which differs from the
        // nullopt for a name that was not found.
        if (parts.size() == 2 && parts[0].compare(name, Qt::CaseInsensitive) == 0)
            return QString();
    }
    return std::nullopt;
}

// The name is taken by value, so the coroutine has its own copy to use after the await.
QCoro::Task<std::optional<QString>> queryValue(SystemCommands &commands, QString name)
{
    QStringList arguments{QStringLiteral("query"), SystemProxyService::kKey, QStringLiteral("/v"), name};
    const CommandResult result = co_await commands.run(QStringLiteral("reg"), std::move(arguments));
    if (!result.started)
        throw RegUnavailable(("reg cannot run: " + result.error).toStdString());
    // Any other exit code than 0 is read as the value not being there.
    if (result.exitCode != 0)
        co_return std::nullopt;
    co_return queriedData(result.output, name);
}

QCoro::Task<int> runStatus(CoreSession &session)
{
    try {
        // If reg cannot run, the exception comes before writeJsonLine is called, so standard
        // output stays empty.
        writeJsonLine(co_await proxyStatusJson(session.commands));
    } catch (const RegUnavailable &e) {
        writeErr(QString::fromUtf8(e.what()) + QLatin1Char('\n'));
        co_return 1;
    }
    co_return 0;
}

QCoro::Task<int> runSwitch(CoreSession &session, bool enable, std::optional<int> port)
{
    // The port is settled before the proxy is touched: a refused port becomes a CliError and the
    // system settings stay as they were.
    if (port) {
        try {
            co_await session.portService.setPort(*port);
        } catch (const PortSettingError &e) {
            throw CliError(e.message());
        }
    } else {
        co_await session.portService.init();
    }
    SystemProxyService service(session.commands, session.portService);
    bool ok = false;
    if (enable)
        ok = co_await service.enable();
    else
        ok = co_await service.disable();
    Json out = Json::object();
    out["ok"] = ok;
    // The switch has already happened, so a failed read only makes the status null and does not
    // change ok or the exit status.
    try {
        out["status"] = co_await proxyStatusJson(session.commands);
    } catch (const RegUnavailable &) {
        out["status"] = nullptr;
    }
    writeJsonLine(out);
    co_return ok ? 0 : 1;
}

// Sets the data folder alone; the remaining session options keep their defaults.
CoreSession::Options sessionOptions(const CliOptions &options)
{
    CoreSession::Options out;
    out.dataDir = dataDir(options);
    return out;
}

int statusCommand(const QStringList &args)
{
    const CliOptions options = CliOptions::parse(args, {dataOption()}, QStringLiteral("tesmer-cli proxy status"));
    options.expectPositional(0, 0);
    const LogToStandardError logs;
    CoreSession session(sessionOptions(options));
    return runToEnd(runStatus(session));
}

int enableCommand(const QStringList &args)
{
    const CliOptions options = CliOptions::parse(args, {dataOption(), {{QStringLiteral("--port")}}},
                                                 QStringLiteral("tesmer-cli proxy enable [--port N]"));
    options.expectPositional(0, 0);
    // Any whole number: the port setting gives its own refusal.
    const std::optional<int> port =
        options.intValue(QStringLiteral("--port"), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    const LogToStandardError logs;
    CoreSession session(sessionOptions(options));
    return runToEnd(runSwitch(session, true, port));
}

// Passes no port, so runSwitch takes the init() path.
int disableCommand(const QStringList &args)
{
    const CliOptions options = CliOptions::parse(args, {dataOption()}, QStringLiteral("tesmer-cli proxy disable"));
    options.expectPositional(0, 0);
    const LogToStandardError logs;
    CoreSession session(sessionOptions(options));
    return runToEnd(runSwitch(session, false, std::nullopt));
}

}  // namespace

QCoro::Task<Json> proxyStatusJson(SystemCommands &commands)
{
    // The three values are read by separate reg runs, one after the other, so a change made in
    // between can show up in only some of them.
    const std::optional<QString> enable = co_await queryValue(commands, QStringLiteral("ProxyEnable"));
    const std::optional<QString> server = co_await queryValue(commands, QStringLiteral("ProxyServer"));
    const std::optional<QString> bypass = co_await queryValue(commands, QStringLiteral("ProxyOverride"));
    std::optional<qint64> enableValue;
    if (enable) {
        bool ok = false;
        // reg prints a number in hexadecimal: "0x1" loses its prefix and is read to base 16 as 1.
        // Text without the prefix is read as decimal, and text that is no number leaves
        // enableValue empty.
        const qint64 value =
            enable->startsWith(QLatin1String("0x")) ? enable->mid(2).toLongLong(&ok, 16) : enable->toLongLong(&ok, 10);
        if (ok)
            enableValue = value;
    }
    // Keeps a missing value (null) apart from an empty one ("").
    const auto textOrNull = [](const std::optional<QString> &value) {
        return value ? Json(value->toStdString()) : Json(nullptr);
    };
    Json out = Json::object();
    // An empty optional does not equal 1, so a missing or unreadable value counts as off. A value
    // of 2 is also off here but still shows in proxyEnable.
    out["enabled"] = enableValue == 1;
    out["proxyEnable"] = enableValue ? Json(*enableValue) : Json(nullptr);
    out["proxyServer"] = textOrNull(server);
    out["proxyOverride"] = textOrNull(bypass);
    co_return out;
}

QList<CliCommand> proxyCommands()
{
    return {
        {{QStringLiteral("proxy"), QStringLiteral("status")},
         QString(),
         QStringLiteral(
             "print the system proxy values {\"enabled\",\"proxyEnable\",\"proxyServer\",\"proxyOverride\"}"),
         statusCommand},
        {{QStringLiteral("proxy"), QStringLiteral("enable")},
         QStringLiteral("[--port N]"),
         QStringLiteral("point the system proxy at the local mixed port (--port sets and stores it first)"),
         enableCommand},
        {{QStringLiteral("proxy"), QStringLiteral("disable")},
         QString(),
         QStringLiteral("switch the system proxy off"),
         disableCommand},
    };
}

}  // namespace tamsel::cli
