/*
 * Helpers for waiting, files and child processes, built so that the test's own event loop keeps
 * turning. The waiting functions process Qt events in short slices until a condition or a
 * deadline, and runCommand uses the same wait for its child.
 */
#include "support/TestUtil.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>

namespace testutil {

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    // The condition comes before the deadline, so one that already holds succeeds even with a
    // limit of 0.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void processEvents(std::chrono::milliseconds duration)
{
    QDeadlineTimer deadline(duration);
    // The body runs before the check, so the default of 0 ms still makes one pass over pending
    // events.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (!deadline.hasExpired());
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    f.write(content);
}

CommandResult runCommand(const QString &program, const QStringList &args, const QByteArray &input)
{
    QProcess p;
    p.start(program, args);
    CommandResult r;
    if (!p.waitForStarted(10000))
        return r;
    p.write(input);
    // Closing the channel gives the program its end of input; one that reads to the end would
    // otherwise wait until it is killed.
    p.closeWriteChannel();
    // The loop keeps turning meanwhile, so the test's own servers answer the program.
    if (!waitUntil([&] { return p.state() == QProcess::NotRunning; }, 30s)) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

}  // namespace testutil
