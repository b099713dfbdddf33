#include "platform/SystemCommands.h"

#include "platform/AppFolders.h"
#include "platform/StandinProcessTable.h"
#include "util/Async.h"
#include "util/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace tamsel {
namespace {

const QString kStateVariable = QStringLiteral("TAMSEL_WINCMD_DIR");

// The coroutine resumes inside an event delivered to the process: it must not
// delete its own receiver there.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

}  // namespace

StandinSystemCommands::StandinSystemCommands(Clock &clock, QString stateDir, QString programDir)
    : m_clock(clock), m_stateDir(std::move(stateDir)), m_programDir(std::move(programDir))
{}

bool StandinSystemCommands::isKnownProgram(const QString &program)
{
    static const QStringList known = {QStringLiteral("reg"), QStringLiteral("taskkill"), QStringLiteral("ipconfig"),
                                      QStringLiteral("schtasks"), QStringLiteral("explorer")};
    // The match is exact and case-sensitive: "reg" passes, "REG" and "reg.exe" do not.
    return known.contains(program);
}

QString StandinSystemCommands::stateDirFor(const QString &dataDir)
{
    const QString fromEnvironment = qEnvironmentVariable(kStateVariable.toLatin1().constData());
    // A variable that is set but empty counts as unset, so "/data" then gives "/data/wincmd".
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return dataDir + QStringLiteral("/wincmd");
}

QCoro::Task<CommandResult> StandinSystemCommands::run(QString program, QStringList arguments)
{
    // This check has to precede execute(), where filePath() would return an absolute path
    // unchanged and leave programDir. "start" is not on the list, so only startDetached() reaches
    // it.
    if (!isKnownProgram(program)) {
        CommandResult result;
        result.error = QStringLiteral("unknown program refused: ") + program;
        co_return result;
    }
    co_return co_await execute(std::move(program), std::move(arguments));
}

QCoro::Task<CommandResult> StandinSystemCommands::startDetached(QString path)
{
    const QFileInfo file(path);
    // A folder or a missing file fails here too, leaving started false and exitCode at -1.
    if (!file.isAbsolute() || !file.isFile()) {
        CommandResult result;
        result.error = QStringLiteral("not a program file: ") + path;
        co_return result;
    }
    QStringList arguments{file.absoluteFilePath()};
    CommandResult ran = co_await execute(QStringLiteral("start"), std::move(arguments));
    // The stand-in's exit tells whether the program started.
    CommandResult result;
    result.started = ran.started && ran.error.isEmpty() && ran.exitCode == 0;
    result.exitCode = ran.exitCode;
    result.output = ran.output;
    if (!result.started)
        result.error = ran.error.isEmpty() ? QString(u"the program did not start (%1)"_s).arg(ran.exitCode) : ran.error;
    co_return result;
}

QCoro::Task<CommandResult> StandinSystemCommands::execute(QString program, QStringList arguments)
{
    CommandResult result;
    if (m_shutDown) {
        result.error = QStringLiteral("the application is shutting down");
        co_return result;
    }
    ensurePrivateDir(m_stateDir);

    std::unique_ptr<QProcess, DeleteLater> process(new QProcess);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kStateVariable, m_stateDir);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    // A child that reads its input gets end of file at once instead of waiting for it.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProgram(QDir(m_programDir).filePath(program));
    process->setArguments(arguments);
    // Shared, because the connected lambda lives until the process object is deleted, which can be
    // after this frame has ended.
    auto changed = std::make_shared<OneShotGate>(m_clock);
    QProcess *qprocess = process.get();
    const auto wake = [qprocess, changed] { openLater(qprocess, changed); };
    // Connected before start(), so that a failure reported during the call is not missed.
    QObject::connect(qprocess, &QProcess::stateChanged, qprocess, wake);
    QObject::connect(qprocess, &QProcess::errorOccurred, qprocess, wake);
    process->start(QIODevice::ReadOnly);
    m_running.push_back(qprocess);
    // Off the list however the run ends; the list is this object's, which outlives every run.
    const auto unlist = [this, qprocess] { std::erase(m_running, qprocess); };
    // Declared after `process`, so it is destroyed first: the pointer leaves m_running before
    // deleteLater() is called on the object.
    struct Unlist {
        std::function<void()> run;
        ~Unlist() { run(); }
    } unlisted{unlist};
    // One time limit for the start and the run together: the start is reported on a later
    // turn of the loop, and a run that waits for it must not get a second full limit.
    const qint64 deadline = m_clock.nowMs() + Millis(kTimeLimit).count();
    // A start that took 2 s leaves 28 s for the run; an overdrawn limit gives 0, not a negative
    // wait.
    const auto left = [this, deadline] { return Millis(std::max<qint64>(0, deadline - m_clock.nowMs())); };
    // qCoro(process).start() misses a failed start; the state tells both outcomes.
    co_await waitUntil(
        m_clock, changed, [qprocess] { return qprocess->state() != QProcess::Starting; }, left());
    // A quick program may already have ended here; only FailedToStart means it never ran.
    if (process->error() == QProcess::FailedToStart) {
        result.error = process->errorString();
        co_return result;
    }
    result.started = true;

    const auto ended = [qprocess] { return qprocess->state() == QProcess::NotRunning; };
    const bool timedOut = !co_await waitUntil(m_clock, changed, ended, left());
    if (timedOut) {
        process->kill();
        // left() is 0 by now, so the killed child gets a fresh limit to end in. Destroying a
        // QProcess that still runs would block.
        co_await waitUntil(m_clock, changed, ended, kTimeLimit);
    }

    result.output = process->readAll();
    // Tested before the exit status, because a killed process also counts as crashed. exitCode
    // stays -1 in both cases, and the output read so far is kept.
    if (timedOut)
        result.error = QStringLiteral("stopped after %1 s without finishing").arg(kTimeLimit.count());
    else if (process->exitStatus() == QProcess::CrashExit)
        result.error = process->errorString();
    else
        result.exitCode = process->exitCode();
    co_return result;
}

void StandinSystemCommands::shutDown()
{
    m_shutDown = true;
    // Walks a copy, since runs erase themselves from m_running as they end. Each process can block
    // the caller for up to 2 s, so three hung ones take up to 6 s.
    for (QProcess *process : std::vector<QProcess *>(m_running)) {
        process->kill();
        process->waitForFinished(2000);
    }
}

void StandinSystemCommands::noteStartedProcess(qint64 pid, const QString &imageName)
{
    if (!StandinProcessTable(m_stateDir).add({pid, imageName}))
        appLog(QStringLiteral("[SystemCommands] process table not written: ")
               + QDir(m_stateDir).filePath(StandinProcessTable::fileName()));
}

}  // namespace tamsel
