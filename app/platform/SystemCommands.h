#pragma once

#include "util/Clock.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <vector>

class QProcess;

namespace tamsel {

struct CommandResult {
    bool started = false;  // false: the program could not be run at all
    int exitCode = -1;
    QByteArray output;  // standard output and error, merged
    QString error;      // why it did not start / crashed / was stopped, else ""
};

// The one way the application runs the Windows programs (reg, taskkill, ipconfig, schtasks, explorer).
class SystemCommands {
public:
    virtual ~SystemCommands() = default;
    // Runs a Windows program by name ("taskkill") with an argument list, never through a shell. Never throws.
    virtual QCoro::Task<CommandResult> run(QString program, QStringList arguments) = 0;
    // Starts the program file at `path` as itself, without arguments and
    // without a shell; `started` tells whether it did (its exit is not awaited).
    virtual QCoro::Task<CommandResult> startDetached(QString path) = 0;
    // Tells the process table that this installation started `pid` from the image `imageName`
    // (a no-op where the real process table exists).
    virtual void noteStartedProcess(qint64 pid, const QString &imageName) = 0;
    // The application is going: programs still running are ended (their runs
    // answer at once) and later runs are refused.
    virtual void shutDown() = 0;
};

// This machine has no Windows programs: each is the stand-in of that name in
// `programDir`, keeping its state in `stateDir`, which the child finds in
// TAMSEL_WINCMD_DIR. A run that outlasts kTimeLimit is killed, so a hung
// stand-in cannot hold its caller forever.
class StandinSystemCommands final : public SystemCommands {
public:
    static constexpr std::chrono::seconds kTimeLimit{30};

    StandinSystemCommands(Clock &clock, QString stateDir, QString programDir = QCoreApplication::applicationDirPath());

    QCoro::Task<CommandResult> run(QString program, QStringList arguments) override;
    // The `start` stand-in records the file and its digest and answers whether it started.
    QCoro::Task<CommandResult> startDetached(QString path) override;
    void noteStartedProcess(qint64 pid, const QString &imageName) override;
    void shutDown() override;

    // TAMSEL_WINCMD_DIR when set, else dataDir + "/wincmd".
    static QString stateDirFor(const QString &dataDir);
    // Only these names run; anything else (a path above all) is refused.
    static bool isKnownProgram(const QString &program);

private:
    QCoro::Task<CommandResult> execute(QString program, QStringList arguments);

    Clock &m_clock;
    QString m_stateDir;
    QString m_programDir;
    std::vector<QProcess *> m_running;
    bool m_shutDown = false;
};

}  // namespace tamsel
