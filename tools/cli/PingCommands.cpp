/*
 * Drives the native TCP ping handler from the command line and prints JSON lines. callCommand
 * builds a handler, with a fixed adapter list or host table when the options ask for them, hands
 * it one PrintingReply per parallel call and runs a local event loop until enough answers are in
 * or the limit passes. A reply counts its answers under a mutex and queues the printing on the
 * loop's thread. interfaceCommand builds the same handler but only asks which interface it would
 * choose. Malformed input is thrown as CliError, while callCommand's exit status tells of missing
 * or repeated answers, not of failed pings.
 */
#include "cli/PingCommands.h"

#include "cli/CliOptions.h"

#include "HostResolver.h"
#include "NativeTcpPingHandler.h"
#include "NetworkAdapters.h"

#include "platform/MethodCallHandler.h"
#include "util/Json.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QMutex>
#include <QTimer>

#include <chrono>
#include <limits>
#include <memory>
#include <vector>

namespace tamsel::cli {

namespace {

const QString kInterfacesOption = QStringLiteral("--interfaces");
const QString kResolveOption = QStringLiteral("--resolve");
const QString kParallelOption = QStringLiteral("--parallel");
// One limit for the whole batch, not for each call.
constexpr std::chrono::seconds kAnswerLimit{60};
constexpr int kMaxParallel = 1000;

[[noreturn]] void badInterfaces(const QString &path, const QString &problem)
{
    throw CliError(QStringLiteral("bad interface list %1: %2").arg(path, problem));
}

// A missing member and one of another type get the same refusal, so 0, 1 or "true" do not pass for
// a boolean.
bool boolMember(const Json &entry, const char *key, const QString &path)
{
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_boolean())
        badInterfaces(path, QStringLiteral("\"%1\" must be true or false").arg(QLatin1String(key)));
    return found->get<bool>();
}

// [{"name","index","up","loopback","pointToPoint","ipv4":[...]}], every key required.
QList<tesmer::NetworkAdapter> readInterfaces(const QString &path)
{
    Json list;
    try {
        list = parseJson(readUtf8InputFile(path));
    } catch (const JsonError &e) {
        badInterfaces(path, QString::fromUtf8(e.what()));
    }
    // An empty array passes and gives an empty list; one bad entry further down refuses the whole
    // file.
    if (!list.is_array())
        badInterfaces(path, QStringLiteral("not a JSON array"));
    QList<tesmer::NetworkAdapter> adapters;
    for (const Json &entry : list) {
        if (!entry.is_object())
            badInterfaces(path, QStringLiteral("an entry is not an object"));
        tesmer::NetworkAdapter adapter;
        // contains() is asked first because operator[] on a const object must not be given a
        // missing key.
        const std::optional<QString> name = entry.contains("name") ? asText(entry["name"]) : std::nullopt;
        if (!name)
            badInterfaces(path, QStringLiteral("\"name\" must be a text"));
        adapter.name = *name;
        const std::optional<qint64> index =
            entry.contains("index") && isInteger(entry["index"]) ? asInteger(entry["index"]) : std::nullopt;
        // The range is checked on 64 bits before the cast below, which would otherwise wrap:
        // 4294967296 would become index 0, the value interfaceCommand prints as no interface.
        if (!index || *index < 0 || *index > std::numeric_limits<quint32>::max())
            badInterfaces(path, QStringLiteral("\"index\" must be an integer from 0 to 4294967295"));
        adapter.index = quint32(*index);
        adapter.up = boolMember(entry, "up", path);
        adapter.loopback = boolMember(entry, "loopback", path);
        adapter.pointToPoint = boolMember(entry, "pointToPoint", path);
        const auto ipv4 = entry.find("ipv4");
        if (ipv4 == entry.end() || !ipv4->is_array())
            badInterfaces(path, QStringLiteral("\"ipv4\" must be a list of IPv4 addresses"));
        for (const Json &text : *ipv4) {
            const std::optional<QString> address = asText(text);
            // Text that does not parse has no IPv4 protocol either, so this one test refuses both
            // garbage and IPv6 addresses.
            if (!address || QHostAddress(*address).protocol() != QAbstractSocket::IPv4Protocol)
                badInterfaces(path, QStringLiteral("\"ipv4\" must be a list of IPv4 addresses"));
            adapter.ipv4.append(*address);
        }
        adapters.append(adapter);
    }
    return adapters;
}

// HOST=A[,A...] per occurrence; a later one for the same host replaces the earlier.
QHash<QByteArray, QList<QHostAddress>> readResolve(const QStringList &values)
{
    QHash<QByteArray, QList<QHostAddress>> names;
    for (const QString &value : values) {
        const qsizetype equals = value.indexOf(u'=');
        const QString host = value.left(equals);
        if (equals <= 0)
            throw CliError(QStringLiteral("bad --resolve %1: HOST=ADDRESS[,ADDRESS...] expected").arg(value));
        QList<QHostAddress> addresses;
        for (const QString &text : value.mid(equals + 1).split(u',')) {
            const QHostAddress address(text);
            if (address.isNull())
                throw CliError(QStringLiteral("bad --resolve %1: %2 is no IP address").arg(value, text));
            addresses.append(address);
        }
        names.insert(host.toUtf8(), addresses);
    }
    return names;
}

// Null without the option, which leaves the handler without a replacement list. A file holding []
// still gives a source, one with no adapters in it.
std::unique_ptr<tesmer::NetworkAdapterSource> adapterSource(const CliOptions &options)
{
    if (const std::optional<QString> path = options.value(kInterfacesOption))
        return std::make_unique<tesmer::FixedNetworkAdapters>(readInterfaces(*path));
    return nullptr;
}

// Both value and empty count as success. Only success lines carry boundTo, which is null when no
// name was recorded, and elapsedMs.
Json answerLine(const MethodCallAnswer &answer, const QString &boundTo, qint64 elapsedMs)
{
    Json line = Json::object();
    switch (answer.kind) {
    case MethodCallAnswer::Kind::value:
    case MethodCallAnswer::Kind::empty:
        line["answer"] = "success";
        line["value"] = answer.value;
        line["boundTo"] = boundTo.isEmpty() ? Json(nullptr) : Json(boundTo.toStdString());
        line["elapsedMs"] = elapsedMs;
        break;
    case MethodCallAnswer::Kind::error:
        line["answer"] = "error";
        line["code"] = answer.errorCode.toStdString();
        line["message"] = answer.errorMessage.toStdString();
        break;
    case MethodCallAnswer::Kind::notImplemented:
        line["answer"] = "notImplemented";
        break;
    }
    return line;
}

// Counts one call's answers and prints each on the main thread, in arrival order.
class PrintingReply final : public MethodReply {
public:
    // The clock starts here, and callCommand makes all replies before the first call, so elapsedMs
    // of a later call includes the time spent handing over the earlier ones.
    PrintingReply(QObject &context, std::function<void()> answered)
        : m_context(context), m_answered(std::move(answered))
    {
        m_started.start();
    }

    // Must come before answer(), which copies the name into its line; a name set later is not
    // printed.
    void setBoundTo(const QString &name)
    {
        const QMutexLocker lock(&m_mutex);
        m_boundTo = name;
    }
    int answers() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_answers;
    }

    // May be called more than once; each call is counted and printed. The count goes up at once,
    // whereas the answered callback runs only when the queued event is delivered.
    void answer(MethodCallAnswer answer) override
    {
        QString boundTo;
        {
            const QMutexLocker lock(&m_mutex);
            ++m_answers;
            boundTo = m_boundTo;
        }
        const Json line = answerLine(answer, boundTo, m_started.elapsed());
        // The lambda carries copies of the line and the callback instead of this, so it does not
        // depend on the reply still existing. The elapsed time was taken above and leaves out the
        // wait in the queue.
        QMetaObject::invokeMethod(
            &m_context,
            [line, answered = m_answered] {
                writeJsonLine(line);
                answered();
            },
            Qt::QueuedConnection);
    }

private:
    // Its thread does the printing. It has to exist whenever an answer arrives, so callCommand
    // resets the handler while the loop is still in scope.
    QObject &m_context;
    std::function<void()> m_answered;
    QElapsedTimer m_started;
    // Guards m_answers and m_boundTo; mutable so that the const answers() can lock it.
    mutable QMutex m_mutex;
    int m_answers = 0;
    QString m_boundTo;
};

int callCommand(const QStringList &args)
{
    const CliOptions options = CliOptions::parse(
        args, {{{kInterfacesOption}}, {{kResolveOption}}, {{kParallelOption}}},
        QStringLiteral("tesmer-cli ping call METHOD [ARGS_JSON] [--interfaces F] [--resolve HOST=A[,A...]] "
                       "[--parallel N]"));
    options.expectPositional(1, 2);
    const QString method = options.positional().at(0);
    // Without ARGS_JSON the handler receives a JSON null.
    Json arguments(nullptr);
    if (options.positional().size() > 1) {
        try {
            arguments = parseJson(options.positional().at(1));
        } catch (const JsonError &e) {
            throw CliError(QStringLiteral("bad ARGS_JSON: ") + QString::fromUtf8(e.what()));
        }
    }
    const int parallel = options.intValue(kParallelOption, 1, kMaxParallel).value_or(1);

    tesmer::NativeTcpPingHandler::Options handlerOptions;
    handlerOptions.adapters = adapterSource(options);
    if (options.has(kResolveOption))
        handlerOptions.resolver =
            std::make_unique<tesmer::MappedHostResolver>(readResolve(options.values(kResolveOption)));
    // The cast holds because every reply given to this handler is created below as a
    // PrintingReply.
    handlerOptions.onProbeDone = [](MethodReply &reply, const tesmer::ProbeResult &result) {
        static_cast<PrintingReply &>(reply).setBoundTo(result.boundTo);
    };
    auto handler = std::make_unique<tesmer::NativeTcpPingHandler>(std::move(handlerOptions));

    QEventLoop loop;
    int answered = 0;
    std::vector<std::shared_ptr<PrintingReply>> replies;
    for (int i = 0; i < parallel; ++i) {
        replies.push_back(std::make_shared<PrintingReply>(loop, [&answered, &loop, parallel] {
            if (++answered >= parallel)
                loop.quit();
        }));
    }
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Started before the calls, so time spent inside handleMethodCall uses up the limit too.
    limit.start(kAnswerLimit);
    for (const std::shared_ptr<PrintingReply> &reply : replies)
        handler->handleMethodCall(method, arguments, reply);
    // quit() has no effect on a loop that is not running, so exec() is entered only while answers
    // are outstanding.
    if (answered < parallel)
        loop.exec();
    // Noted before the handler goes away, because a probe ended by the teardown may still answer
    // and its count would then no longer be 0.
    std::vector<int> late;
    for (int i = 0; i < parallel; ++i) {
        if (replies[size_t(i)]->answers() == 0)
            late.push_back(i);
    }
    // Running probes end now; what they still answer is printed and counted.
    handler.reset();
    // The loop does not run again, so lines queued during the teardown are delivered here;
    // destroying loop would drop them.
    QCoreApplication::sendPostedEvents();

    int status = 0;
    for (int i = 0; i < parallel; ++i) {
        const int answers = replies[size_t(i)]->answers();
        // A call on the late list is reported as late even if the teardown made it answer. An
        // error answer that came once and in time leaves the status at 0.
        if (std::find(late.begin(), late.end(), i) != late.end()) {
            writeErr(QStringLiteral("tesmer-cli: call %1 gave no answer within %2 s\n")
                         .arg(i + 1)
                         .arg(kAnswerLimit.count()));
            status = 1;
        } else if (answers > 1) {
            writeErr(QStringLiteral("tesmer-cli: call %1 answered %2 times\n").arg(i + 1).arg(answers));
            status = 1;
        }
    }
    return status;
}

int interfaceCommand(const QStringList &args)
{
    const CliOptions options =
        CliOptions::parse(args, {{{kInterfacesOption}}}, QStringLiteral("tesmer-cli ping interface [--interfaces F]"));
    options.expectPositional(0, 0);
    tesmer::NativeTcpPingHandler::Options handlerOptions;
    handlerOptions.adapters = adapterSource(options);
    const tesmer::NativeTcpPingHandler handler(std::move(handlerOptions));
    // Index 0 means that no interface qualified; name and address are then null and the exit
    // status is still 0.
    const tesmer::ChosenInterface chosen = handler.selectPhysicalInterface();
    Json out = Json::object();
    out["index"] = chosen.index;
    out["name"] = chosen.index ? Json(chosen.name.toStdString()) : Json(nullptr);
    out["address"] = chosen.index ? Json(chosen.address.toStdString()) : Json(nullptr);
    writeJsonLine(out);
    return 0;
}

}  // namespace

// The argument texts repeat the usage strings given to CliOptions::parse, so a changed option has
// to be edited in both places.
QList<CliCommand> pingCommands()
{
    return {
        {{QStringLiteral("ping"), QStringLiteral("call")},
         QStringLiteral("METHOD [ARGS_JSON] [--interfaces F] [--resolve HOST=A[,A...]] [--parallel N]"),
         QStringLiteral("call the runner's native TCP ping handler N times at once (default 1) and print a JSON "
                        "line per answer; --interfaces replaces the machine's interface list, --resolve answers "
                        "HOST with the addresses given"),
         callCommand},
        {{QStringLiteral("ping"), QStringLiteral("interface")},
         QStringLiteral("[--interfaces F]"),
         QStringLiteral("print the interface the ping probes bind to as JSON (index 0 when none qualifies)"),
         interfaceCommand},
    };
}

}  // namespace tamsel::cli
