/*
 * Runs StandinSystemCommands and its taskkill program against real child processes on Linux. The
 * fixture gives each test a fresh folder, a clock moved by hand and copies of sleep running under
 * chosen names. noteStartedProcess puts a pid and its image into the table in the state folder; a
 * later taskkill run ends a process only when that entry and the program now running agree, and
 * adds a line to commands.log. The last test starts taskkill directly, without the class around
 * it.
 */
#include "platform/SystemCommands.h"
#include "platform/StandinProcessTable.h"
#include "support/TestUtil.h"
#include "util/Clock.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tamsel {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of the
// type; without it a failed list comparison would print raw bytes.
void PrintTo(const StandinProcessEntry &e, std::ostream *os)
{
    *os << '{' << e.pid << ", " << e.image.toStdString() << '}';
}
}  // namespace tamsel

using namespace tamsel;
using namespace std::chrono_literals;

namespace {

const QString kTaskkill = QStringLiteral("taskkill");

// Running and not a zombie: a killed child stays a zombie until its QProcess reaps it.
bool ownerOnly(const QString &path)
{
    // Mode 0600 or 0700 passes and 0640 does not. A path that does not exist fails too, so a file
    // that was not written cannot pass for a private one.
    const auto others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    return QFile::exists(path) && !(QFile::permissions(path) & others);
}

bool running(qint64 pid)
{
    const QByteArray stat = testutil::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The name in brackets may itself hold a bracket, hence the last one. In "4242 (CoreImage) S
    // 1" it is at index 15, so the state letter is at 17. Empty text gives -1 and counts as not
    // running.
    const qsizetype end = stat.lastIndexOf(')');
    return end > 0 && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

QStringList lines(const QByteArray &text)
{
    // Skipping empty parts keeps the final line break from adding an empty line; blank lines in
    // between vanish as well.
    return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Members are built in the order they are declared: stateDir needs dir, and commands needs clock
// and stateDir, so this order must stay.
class SystemCommandsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    ManualClock clock;
    // Only a path at this point; the fixture does not create the folder.
    const QString stateDir = dir.filePath(QStringLiteral("state"));
    StandinSystemCommands commands{clock, stateDir};
    // Held by pointer so that the references startImage returns stay valid when the vector grows.
    std::vector<std::unique_ptr<QProcess>> children;

    // A copy of sleep under the file name `image`, running; it dies with the test.
    QProcess &startImage(const QString &image)
    {
        QDir(dir.path()).mkpath(QStringLiteral("images"));
        const QString path = dir.filePath(QStringLiteral("images/") + image);
        // QFile::copy does not overwrite and returns false for an existing target, so a second
        // process of the same image reuses the first copy.
        if (!QFile::exists(path)) {
            // A real copy and not a symbolic link: Linux reports the resolved file as a process's
            // executable, which for a link would be sleep itself.
            EXPECT_TRUE(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), path));
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        auto &child = *children.emplace_back(std::make_unique<QProcess>());
        child.start(path, {QStringLiteral("600")});
        EXPECT_TRUE(child.waitForStarted());
        return child;
    }

    void stopChildren()
    {
        for (auto &child : children) {
            // Waiting after the kill lets QProcess reap the child, so no zombie stays behind.
            child->kill();
            child->waitForFinished();
        }
        children.clear();
    }
    // Runs after a failed ASSERT as well, and before the folder with the images is removed.
    void TearDown() override { stopChildren(); }

    CommandResult taskkill(const QStringList &arguments)
    {
        return testutil::runSync(commands.run(kTaskkill, arguments));
    }

    QString stateFile(const QString &name) const { return QDir(stateDir).filePath(name); }
};

// killsNoted sets two expectations: whether the noted process ends and whether its entry leaves
// the table.
struct KillCase {
    QStringList arguments;  // <noted>, <twin>, <other> stand for those pids
    int exitCode;
    QString output;  // the same placeholders
    bool killsNoted;
};

// Each row starts three processes: one noted correctly, one with the same image but not noted, and
// one noted under an image it does not run. Only the first may end, whether it is addressed by
// image, by image with .EXE in any case, or by pid.
TEST_F(SystemCommandsTest, TaskkillEndsOnlyNotedProcessesStillRunningTheirImage)
{
    const QList<KillCase> cases = {
        {{"/F", "/IM", "CoreImage"},
         0,
         R"(SUCCESS: The process "CoreImage" with PID <noted> has been terminated.)",
         true},
        {{"/f", "/im", "CoreImage.EXE"},
         0,
         R"(SUCCESS: The process "CoreImage.EXE" with PID <noted> has been terminated.)",
         true},
        {{"/F", "/PID", "<noted>"}, 0, "SUCCESS: The process with PID <noted> has been terminated.", true},
        // Same image, never noted: found by its name alone, so left alone.
        {{"/F", "/PID", "<twin>"}, 128, R"(ERROR: The process "<twin>" not found.)", false},
        // Noted as CoreImage but runs another program (a reused pid): left alone.
        {{"/F", "/PID", "<other>"}, 128, R"(ERROR: The process "<other>" not found.)", false},
        {{"/F", "/IM", "OtherImage"}, 128, R"(ERROR: The process "OtherImage" not found.)", false},
    };
    for (const KillCase &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QProcess &noted = startImage(QStringLiteral("CoreImage"));
        QProcess &twin = startImage(QStringLiteral("CoreImage"));
        QProcess &other = startImage(QStringLiteral("OtherImage"));
        // The twin is left out of the table on purpose, and the other process is entered with the
        // wrong image to play a reused pid.
        commands.noteStartedProcess(noted.processId(), QStringLiteral("CoreImage"));
        commands.noteStartedProcess(other.processId(), QStringLiteral("CoreImage"));
        // Taken now: a QProcess forgets its pid once the process has ended.
        const QString notedPid = QString::number(noted.processId()), twinPid = QString::number(twin.processId()),
                      otherPid = QString::number(other.processId());
        // Pids are known only once the processes run, so the rows hold placeholders. With a twin
        // pid of 4242, the third error text becomes: ERROR: The process "4242" not found.
        auto fill = [&](QString text) {
            return text.replace("<noted>", notedPid).replace("<twin>", twinPid).replace("<other>", otherPid);
        };
        QStringList arguments;
        for (const QString &a : c.arguments)
            arguments.append(fill(a));

        const CommandResult result = taskkill(arguments);

        EXPECT_TRUE(result.started);
        EXPECT_EQ(result.error, QString());
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.output.toStdString(), fill(c.output).toStdString() + '\n');
        // The end of the child reaches its QProcess a little after taskkill has returned, so this
        // state is waited for and not read once.
        if (c.killsNoted)
            EXPECT_TRUE(testutil::waitUntil([&] { return noted.state() == QProcess::NotRunning; }));
        else
            EXPECT_TRUE(running(noted.processId()));
        EXPECT_TRUE(running(twin.processId()));
        EXPECT_TRUE(running(other.processId()));
        // The killed entry is gone, and so is the one whose pid runs another program.
        const QList<StandinProcessEntry> expected =
            c.killsNoted ? QList<StandinProcessEntry>{}
                         : QList<StandinProcessEntry>{{noted.processId(), QStringLiteral("CoreImage")}};
        // Read from disk by a new table object. The wrongly noted entry must be gone in every row,
        // even where taskkill answered 128 and ended nothing.
        EXPECT_EQ(StandinProcessTable(stateDir).load(), expected);
        // Without this, the next row's /IM CoreImage could also match the process noted in this
        // row.
        stopChildren();
    }
}

struct LoggedCase {
    QStringList arguments;
    int exitCode;
    QString firstLine;
    QString logLine;
};

// Error texts and exit codes are compared for each run, the log once at the end. In the last row
// the quotes in the image name appear bare in the output but escaped in the JSON log line.
TEST_F(SystemCommandsTest, TaskkillAnswersLikeWindowsAndLogsEveryRun)
{
    const QList<LoggedCase> cases = {
        {{},
         1,
         "ERROR: Invalid syntax. Neither /FI nor /PID nor /IM were specified.",
         R"({"program":"taskkill","args":[],"exitCode":1})"},
        {{"/F"},
         1,
         "ERROR: Invalid syntax. Neither /FI nor /PID nor /IM were specified.",
         R"({"program":"taskkill","args":["/F"],"exitCode":1})"},
        {{"/F", "/IM"},
         1,
         "ERROR: Invalid syntax. Value expected for '/IM'.",
         R"({"program":"taskkill","args":["/F","/IM"],"exitCode":1})"},
        {{"/T", "/IM", "x"},
         1,
         "ERROR: Invalid argument/option - '/T'.",
         R"({"program":"taskkill","args":["/T","/IM","x"],"exitCode":1})"},
        // 0 and below address process groups in kill(): never a pid here.
        {{"/F", "/PID", "0"},
         1,
         "ERROR: Invalid argument/option - '0'.",
         R"({"program":"taskkill","args":["/F","/PID","0"],"exitCode":1})"},
        {{"/F", "/PID", "-1"},
         1,
         "ERROR: Invalid argument/option - '-1'.",
         R"({"program":"taskkill","args":["/F","/PID","-1"],"exitCode":1})"},
        {{"/F", "/IM", "核心 \"x\".exe"},
         128,
         R"(ERROR: The process "核心 "x".exe" not found.)",
         R"({"program":"taskkill","args":["/F","/IM","核心 \"x\".exe"],"exitCode":128})"},
    };
    // All rows write to the same log, so seven runs must give seven lines in this order, those
    // with invalid arguments included.
    QStringList expectedLog;
    for (const LoggedCase &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandResult result = taskkill(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        // value(0) gives an empty string when there is no output, so that case fails the
        // comparison without reading past the list.
        EXPECT_EQ(lines(result.output).value(0), c.firstLine);
        expectedLog.append(c.logLine);
    }
    EXPECT_EQ(lines(testutil::readFile(stateFile(QStringLiteral("commands.log")))), expectedLog);
    EXPECT_TRUE(ownerOnly(stateFile(QStringLiteral("commands.log"))));
}

// The name has to match exactly: other case, an added .exe and a path that ends in taskkill are
// all refused, with an error text and without a start.
TEST_F(SystemCommandsTest, RefusesProgramsOutsideTheKnownSet)
{
    for (const QString name : {"cmd", "../taskkill", "/usr/bin/taskkill", "bin\\taskkill", "", "TASKKILL",
                               "taskkill.exe", "reg/../taskkill"}) {
        SCOPED_TRACE(name.toStdString());
        const CommandResult result = testutil::runSync(commands.run(name, {"/F", "/IM", "x"}));
        EXPECT_FALSE(result.started);
        EXPECT_FALSE(result.error.isEmpty());
    }
    // The folder is new for this test, so a missing log shows that none of the eight names led to
    // a logged run.
    EXPECT_FALSE(QFile::exists(stateFile(QStringLiteral("commands.log"))));
}

TEST_F(SystemCommandsTest, KnownProgramMissingFromItsFolderDoesNotStart)
{
    // The third argument replaces the folder that programs are looked up in; this one does not
    // exist. The result must be "not started" with a reason, which differs from a program that ran
    // and failed.
    StandinSystemCommands empty(clock, stateDir, dir.filePath(QStringLiteral("nothing-here")));
    const CommandResult result = testutil::runSync(empty.run(kTaskkill, {"/F", "/IM", "x"}));
    EXPECT_FALSE(result.started);
    EXPECT_FALSE(result.error.isEmpty());
}

TEST_F(SystemCommandsTest, HungProgramIsKilledAtTheTimeLimit)
{
    // A stand-in that reports its state folder, says it got that far, and then never ends.
    const QString programDir = dir.filePath(QStringLiteral("hung"));
    QDir().mkpath(programDir);
    const QString script = programDir + QStringLiteral("/taskkill");
    // The echo comes before the ready file, so once that file is seen the output has been written.
    // exec puts sleep in the shell's place under the same pid; a separate sleep would outlive the
    // kill and keep the output pipe open.
    testutil::writeFile(script,
                        "#!/bin/sh\necho \"$TAMSEL_WINCMD_DIR\"\n: > \"$TAMSEL_WINCMD_DIR/ready\"\nexec sleep 600\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    StandinSystemCommands hung(clock, stateDir, programDir);

    // The start is reported on a later turn of the loop, which may come before or after the
    // program is seen running: one limit counts from the run's start either way.
    for (const bool startReported : {true, false}) {
        SCOPED_TRACE(startReported ? "limit passes while running" : "limit passes before the start is reported");
        // A file left by an earlier pass would satisfy the wait below at once.
        QFile::remove(stateFile(QStringLiteral("ready")));
        auto task = hung.run(kTaskkill, {});
        // In the other pass nothing turns the event loop between run() and the clock's advance, so
        // the limit passes before the start can be reported.
        if (startReported) {
            ASSERT_TRUE(testutil::waitUntil([&] { return QFile::exists(stateFile(QStringLiteral("ready"))); }));
            ASSERT_EQ(clock.pendingTimers(), 1);
        }
        // The limit is 30 s, so this goes to 29999 ms, where the timer must still be pending; the
        // last millisecond sets it off.
        clock.advance(StandinSystemCommands::kTimeLimit - 1ms);
        EXPECT_EQ(clock.pendingTimers(), 1);
        clock.advance(1ms);
        // The kill and the wait for the exit are real time; a loaded sanitized run is slow.
        const CommandResult result = testutil::runSync(std::move(task), 60s);

        EXPECT_TRUE(result.started);
        // A stopped run has no exit code of its own and gives -1, though it still counts as
        // started.
        EXPECT_EQ(result.exitCode, -1);
        EXPECT_EQ(result.error, QStringLiteral("stopped after 30 s without finishing"));
        // Without the wait for the ready file, the kill may come before the echo, so the output is
        // open in that pass.
        if (startReported) {
            EXPECT_EQ(lines(result.output), QStringList{stateDir});
        }
    }
}

// Both processes have the same image, so only the end of the first can explain why its entry is
// dropped when the second is noted.
TEST_F(SystemCommandsTest, NotingKeepsTheTablePrivateAndDropsEndedProcesses)
{
    QProcess &first = startImage(QStringLiteral("CoreImage"));
    const qint64 firstPid = first.processId();
    commands.noteStartedProcess(firstPid, QStringLiteral("CoreImage"));
    first.kill();
    // The first child has to be reaped before the second is noted, or its pid would still exist as
    // a zombie.
    ASSERT_TRUE(first.waitForFinished());
    QProcess &second = startImage(QStringLiteral("CoreImage"));
    commands.noteStartedProcess(second.processId(), QStringLiteral("CoreImage"));

    // The inner parentheses keep the macro from splitting its argument at the commas in the
    // braces.
    EXPECT_EQ(StandinProcessTable(stateDir).load(),
              (QList<StandinProcessEntry>{{second.processId(), QStringLiteral("CoreImage")}}));
    EXPECT_TRUE(ownerOnly(stateDir));
    EXPECT_TRUE(ownerOnly(stateFile(StandinProcessTable::fileName())));
}

TEST(TaskkillStandin, FailsWithoutItsStateFolder)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Taken out explicitly, since a value inherited from the surrounding shell would let the
    // program find a folder.
    environment.remove(QStringLiteral("TAMSEL_WINCMD_DIR"));
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/taskkill"), {"/F", "/IM", "x"});
    ASSERT_TRUE(process.waitForFinished());
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().contains("TAMSEL_WINCMD_DIR"));
}

}  // namespace
