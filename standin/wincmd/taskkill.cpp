// The stand-in for Windows' taskkill. It ends only processes this installation
// noted in the state folder's process table, and only while they still run the
// image they were noted with: never a process found by its name alone, which
// could belong to a parallel test or to someone else.
//
//   taskkill [/F] /IM <image> | /PID <pid>   (options in any case, repeatable)
//
// Exit codes as on Windows: 0 all ended, 128 a process not found, 1 bad usage or a failed kill.

#include "WincmdState.h"

#include "platform/StandinProcessTable.h"

#include <QList>

#include <csignal>
#include <sys/types.h>
#include <variant>

using namespace tamsel;
using namespace tamsel::standin;

namespace {

constexpr int kNotFound = 128;

struct Target {
    QString image;   // set for /IM
    qint64 pid = 0;  // set for /PID
};

struct Request {
    bool force = false;
    QList<Target> targets;
};

int usageError(const QString &message)
{
    printError(message);
    printError(QStringLiteral("Type \"TASKKILL /?\" for usage."));
    return 1;
}

// Parses the arguments; answers an exit code when they are unusable.
std::variant<Request, int> parse(const QStringList &arguments)
{
    Request request;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString option = arguments[i].toUpper();
        if (option == QStringLiteral("/F")) {
            request.force = true;
            continue;
        }
        if (option != QStringLiteral("/IM") && option != QStringLiteral("/PID"))
            return usageError(QStringLiteral("ERROR: Invalid argument/option - '%1'.").arg(arguments[i]));
        if (i + 1 >= arguments.size())
            return usageError(QStringLiteral("ERROR: Invalid syntax. Value expected for '%1'.").arg(arguments[i]));
        const QString value = arguments[++i];
        if (option == QStringLiteral("/IM")) {
            if (value.isEmpty())
                return usageError(
                    QStringLiteral("ERROR: Invalid syntax. Value expected for '%1'.").arg(arguments[i - 1]));
            request.targets.append({value, 0});
            continue;
        }
        bool ok = false;
        const qint64 pid = value.toLongLong(&ok);
        if (!ok || pid <= 0)
            return usageError(QStringLiteral("ERROR: Invalid argument/option - '%1'.").arg(value));
        request.targets.append({QString(), pid});
    }
    if (request.targets.isEmpty())
        return usageError(QStringLiteral("ERROR: Invalid syntax. Neither /FI nor /PID nor /IM were specified."));
    return request;
}

QString successLine(const Target &target, qint64 pid, bool force)
{
    if (!target.image.isEmpty()) {
        return force ? QStringLiteral("SUCCESS: The process \"%1\" with PID %2 has been terminated.")
                           .arg(target.image)
                           .arg(pid)
                     : QStringLiteral("SUCCESS: Sent termination signal to the process \"%1\" with PID %2.")
                           .arg(target.image)
                           .arg(pid);
    }
    return force ? QStringLiteral("SUCCESS: The process with PID %1 has been terminated.").arg(pid)
                 : QStringLiteral("SUCCESS: Sent termination signal to the process with PID %1.").arg(pid);
}

int taskkill(const WincmdState &state, const QStringList &arguments)
{
    const auto parsed = parse(arguments);
    if (const int *code = std::get_if<int>(&parsed))
        return *code;
    const Request &request = std::get<Request>(parsed);

    const StandinProcessTable table(state.dir());
    const QList<StandinProcessEntry> noted = table.load();
    QList<StandinProcessEntry> entries = StandinProcessTable::current(noted);
    int exitCode = 0;
    for (const Target &target : request.targets) {
        bool found = false;
        for (qsizetype i = 0; i < entries.size();) {
            const StandinProcessEntry entry = entries[i];
            const bool matches =
                target.pid ? entry.pid == target.pid : StandinProcessTable::sameImage(entry.image, target.image);
            if (!matches) {
                ++i;
                continue;
            }
            found = true;
            if (::kill(pid_t(entry.pid), request.force ? SIGKILL : SIGTERM) != 0) {
                printError(QStringLiteral("ERROR: The process with PID %1 could not be terminated.").arg(entry.pid));
                exitCode = 1;
                ++i;
                continue;
            }
            printOut(successLine(target, entry.pid, request.force));
            // A polite request may be declined: the entry stays until the process is gone.
            if (request.force)
                entries.removeAt(i);
            else
                ++i;
        }
        if (!found) {
            const QString name = target.pid ? QString::number(target.pid) : target.image;
            printError(QStringLiteral("ERROR: The process \"%1\" not found.").arg(name));
            if (exitCode == 0)
                exitCode = kNotFound;
        }
    }
    if (entries != noted && !table.save(entries)) {
        printError(QStringLiteral("ERROR: The process table could not be written."));
        exitCode = 1;
    }
    return exitCode;
}

}  // namespace

int main(int argc, char **argv)
{
    return WincmdState::run(QStringLiteral("taskkill"), argc, argv, taskkill);
}
