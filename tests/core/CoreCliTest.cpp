/*
 * Runs the real command line program as a child process and judges it by its exit code, standard
 * output and standard error. One-shot commands give one JSON line or a usage error. The host
 * command reads JSON arrays from standard input, one per line, and answers each with a line after
 * an opening line of its own. CliEnv gives every run of a test the same data folder and controller
 * port, so what one run stores can be seen by the next.
 */
#include "core/CorePorts.h"
#include "standin/CoreHarness.h"
#include "support/TestUtil.h"
#include "util/Json.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace tamsel;
using namespace testutil;

namespace {

// The program is looked for beside the test executable, so it has to be built into the same
// folder.
QString cli()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tesmer-cli"));
}

Json lineJson(const QByteArray &line)
{
    return parseJson(line.trimmed());
}

// A folder for one run: the data folder, the core's home and the stand-ins' state.
struct CliEnv {
    QTemporaryDir dir;
    // Picked once per environment, so all runs and configuration files of one test agree on it.
    quint16 controllerPort = standintest::freePort();

    // Added after the command's own arguments in each run. The shared data folder is what lets a
    // stored port outlast a process.
    QStringList common() const
    {
        return {QStringLiteral("--data"), dir.filePath(QStringLiteral("data")), QStringLiteral("--controller-port"),
                QString::number(controllerPort)};
    }
    CommandResult run(QStringList args, const QByteArray &input = {}) const
    {
        // The child inherits this variable from the test process. It is removed again right after
        // the command, so it does not leak into other tests.
        qputenv("TAMSEL_WINCMD_DIR", dir.filePath(QStringLiteral("wincmd")).toUtf8());
        CommandResult result = runCommand(cli(), args + common(), input);
        qunsetenv("TAMSEL_WINCMD_DIR");
        return result;
    }
    QString writeYaml(const QString &name, const QByteArray &text) const
    {
        const QString path = dir.filePath(name);
        writeFile(path, text);
        return path;
    }
};

}  // namespace

TEST(CoreCli, OneShotCommandsAnswerOneJsonLine)
{
    // One environment serves all rows, so they share stored state. "port get" can expect 6830
    // because no row stores a port: 1023 is out of range and "abc" is not a number.
    CliEnv env;
    // Exit code 0 means the question was answered, even if the answer is a reason for refusing a
    // file. Code 1 is a command that failed and says so in JSON on standard output. Code 2 is a
    // bad argument or an input file that cannot be used, with nothing on standard output.
    const struct {
        QStringList args;
        int exitCode;
        // %1 stands for the controller port, %2 for the size of /bin/true, %3 for the home folder
        // and %4 for the temporary folder. The size row uses the raw string delimiter x because
        // its text contains a closing bracket followed by a quotation mark, which would end a
        // plain raw string.
        const char *expected;  // the whole line; empty: only the exit code and one stderr line count
    } cases[] = {
        {{"core", "ports"}, 0, R"({"controllerPort":%1,"mixedPortDefault":6830,"controllerAddress":"127.0.0.1:%1"})"},
        {{"core", "check", "/bin/true"}, 0, R"x({"reason":"file too small: %2 bytes (min 1048576)"})x"},
        {{"core", "check", standintest::corePath(), "--os", "windows"},
         0,
         R"({"reason":"format mismatch: file is elf, expected pe for windows"})"},
        {{"core", "port", "get"}, 0, R"({"port":6830,"changed":false})"},
        {{"core", "port", "set", "1023"}, 1, R"({"error":"端口必须在 1024-65535 之间"})"},
        {{"core", "api-version"}, 1, R"({"error":"无法连接到Clash核心: Connection refused"})"},
        {{"core", "close"}, 0, R"({"result":false})"},
        {{"core", "init", "--home", "%3"}, 0, R"({"result":true,"home":"%3"})"},
        {{"core", "sanitize-rules", "%4/rules.json"},
         0,
         R"({"config":{"rules":["ip-cidr,10.0.0.1/32,DIRECT","MATCH,DIRECT"],"mode":"rule"}})"},
        {{"core", "runtime", "%4/bad.yaml"}, 2, ""},
        {{"core", "sanitize-rules", "%4/list.json"}, 2, ""},
        {{"core", "runtime", "%4/rules.json", "--tun", "maybe"}, 2, ""},
        {{"core", "handoff", "%4/rules.json"}, 2, ""},
        {{"core", "port", "set", "abc"}, 2, ""},
        {{"core", "select", "GLOBAL"}, 2, ""},
        {{"core", "ports", "--bogus"}, 2, ""},
        {{"core", "check", "/bin/true", "--os", "plan9"}, 2, ""},
    };
    // Read at run time, since the size differs from system to system.
    const QString trueSize = QString::number(QFileInfo(QStringLiteral("/bin/true")).size());
    const QString home = env.dir.filePath(QStringLiteral("home"));
    // The first rule has blanks around its commas and an address without a prefix length. The
    // expected output has lost the blanks and gained /32, while the second rule and the mode are
    // unchanged.
    writeFile(env.dir.filePath("rules.json"),
              R"({"rules":["ip-cidr , 10.0.0.1 , DIRECT","MATCH,DIRECT"],"mode":"rule"})");
    // Valid JSON, but a list where an object is needed.
    writeFile(env.dir.filePath("list.json"), "[1, 2]");
    // The byte 0xff cannot occur in UTF-8, so this file fails as text before its settings matter.
    writeFile(env.dir.filePath("bad.yaml"), "port: 1\n\xff");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // A copy, because the replacement below works in place and the table is const.
        QStringList args = c.args;
        args.replaceInStrings(QStringLiteral("%3"), home).replaceInStrings(QStringLiteral("%4"), env.dir.path());
        const CommandResult result = env.run(args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
        if (*c.expected) {
            const QString expected = QString::fromUtf8(c.expected)
                                         .replace(QStringLiteral("%1"), QString::number(env.controllerPort))
                                         .replace(QStringLiteral("%2"), trueSize)
                                         .replace(QStringLiteral("%3"), home);
            EXPECT_EQ(QString::fromUtf8(result.out.trimmed()), expected);
        } else {
            EXPECT_TRUE(result.out.isEmpty());
            // After trimming, a newline could only stand between two lines, so a count of zero
            // rules out a second one.
            EXPECT_EQ(result.err.trimmed().count('\n'), 0) << "one line on standard error";
        }
    }
}

TEST(CoreCli, PortSetIsKeptForTheNextRun)
{
    CliEnv env;
    const quint16 port = standintest::freePort();
    const CommandResult set = env.run({"core", "port", "set", QString::number(port)});
    EXPECT_EQ(set.exitCode, 0);
    EXPECT_EQ(lineJson(set.out), Json::parse(R"({"port":)" + std::to_string(port) + R"(,"changed":true})"));
    // A new process with the same data folder. It reports the port the first run stored, and
    // "changed" is false because reading alters nothing.
    const CommandResult get = env.run({"core", "port", "get"});
    EXPECT_EQ(lineJson(get.out), Json::parse(R"({"port":)" + std::to_string(port) + R"(,"changed":false})"));
}

TEST(CoreCli, TheHostHoldsTheCoreAndAnswersEachLine)
{
    CliEnv env;
    // The configuration carries the same secret and controller port that the host is given on its
    // command line, so the host can reach the core it starts.
    const QString good = env.writeYaml(QStringLiteral("good.yaml"),
                                       standintest::config(standintest::freePort(), env.controllerPort, "s3cret", {}));
    const QString noPort = env.writeYaml(QStringLiteral("noport.yaml"), "mode: rule\n");
    // All ten lines are written at once, so the host has to work through them in order. Two are
    // bad on purpose, one that is not JSON and one with an unknown command, and both must be
    // answered without ending the host.
    const QByteArray input = R"(["setup",")" + good.toUtf8()
                             + R"("])"
                               "\n"
                               R"(["status"])"
                               "\n"
                               R"(["select","GLOBAL","REJECT"])"
                               "\n"
                               R"(["setup",")"
                             + noPort.toUtf8()
                             + R"("])"
                               "\n"
                               "not json\n"
                               R"(["frobnicate"])"
                               "\n"
                               R"(["events"])"
                               "\n"
                               R"(["stop"])"
                               "\n"
                               R"(["status"])"
                               "\n"
                               R"(["quit"])"
                               "\n";
    const CommandResult result =
        env.run({"core", "host", "--secret", "s3cret", "--home", env.dir.filePath("home")}, input);
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QList<QByteArray> lines = result.out.trimmed().split('\n');
    // The opening line and ten answers. So lines[0] is the greeting and lines[n] answers the nth
    // input line: lines[4], for instance, belongs to the setup without a port.
    ASSERT_EQ(lines.size(), 11) << result.out.toStdString();

    EXPECT_EQ(lineJson(lines[0])["controllerAddress"], "127.0.0.1:" + std::to_string(env.controllerPort));
    const Json setup = lineJson(lines[1]);
    EXPECT_EQ(setup["result"], "");
    // Checked first because the number is read from it just below.
    ASSERT_TRUE(setup["pid"].is_number_integer());
    const Json status = lineJson(lines[2]);
    EXPECT_EQ(status, Json::parse(R"({"pid":)" + std::to_string(setup["pid"].get<qint64>())
                                  + R"(,"running":true,"started":true,"crashCount":0})"));
    EXPECT_EQ(lineJson(lines[3]), Json::parse(R"({"result":""})"));
    EXPECT_EQ(lineJson(lines[4])["result"], "[preValidate] 配置缺少必要字段: mixed-port 或 port");
    // The reply still names the pid from the first setup, so validation happens before the running
    // core is touched.
    EXPECT_EQ(lineJson(lines[4])["pid"], setup["pid"]) << "a refused configuration leaves the core";
    EXPECT_TRUE(lineJson(lines[5]).contains("error"));
    EXPECT_TRUE(lineJson(lines[6]).contains("error"));
    // Neither a normal start nor a refused configuration leaves an event behind.
    EXPECT_EQ(lineJson(lines[7]), Json::parse(R"({"events":[]})"));
    EXPECT_EQ(lineJson(lines[8]), Json::parse(R"({"result":true})"));
    // After a wanted stop the pid is null and the crash count stays at 0, so the stop is not taken
    // for a crash.
    EXPECT_EQ(lineJson(lines[9]), Json::parse(R"({"pid":null,"running":false,"started":false,"crashCount":0})"));
    EXPECT_TRUE(result.err.contains("[MihomoCoreService] mihomo 启动成功，API 就绪")) << "logs go to stderr";
    EXPECT_FALSE(result.err.contains("s3cret"));
}

TEST(CoreCli, TheHostStopsTheCoreOnTermination)
{
    CliEnv env;
    const QString good = env.writeYaml(QStringLiteral("good.yaml"),
                                       standintest::config(standintest::freePort(), env.controllerPort, "", {}));
    // Started directly instead of through run(), because the test has to act while the host is
    // still running.
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAMSEL_WINCMD_DIR"), env.dir.filePath(QStringLiteral("wincmd")));
    host.setProcessEnvironment(environment);
    host.start(cli(), QStringList{"core", "host", "--secret", "", "--home", env.dir.filePath("home")} + env.common());
    ASSERT_TRUE(host.waitForStarted());
    // The input channel stays open after this line, so the host ends because of the signal and not
    // because its input ran out.
    host.write(R"(["setup",")" + good.toUtf8() + "\"]\n");
    QByteArray out;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Output can arrive in pieces, so it is collected until two full lines are there: the
            // opening line and the answer to setup.
            out += host.readAllStandardOutput();
            return out.count('\n') >= 2;
        },
        standintest::deadline(20s)));
    const qint64 pid = lineJson(out.split('\n')[1])["pid"].get<qint64>();
    // Signal 0 is not delivered. It only tells whether the process exists, which shows that the
    // core was alive before the host was ended.
    ASSERT_EQ(::kill(pid_t(pid), 0), 0);

    ::kill(pid_t(host.processId()), SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return host.state() == QProcess::NotRunning; }, standintest::deadline(20s)));
    // A process killed by an unhandled SIGTERM would count as a crash exit. NormalExit with code 0
    // shows that the host caught the signal and shut down by itself.
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return ::kill(pid_t(pid), 0) != 0; })) << "no core is left behind";
}

TEST(CoreCli, TheHostAppliesAConfigurationWithThisRunsPorts)
{
    CliEnv env;
    const quint16 mixed = standintest::freePort();
    // Stored by a separate run, so the host below can only know this port from the data folder.
    ASSERT_EQ(env.run({"core", "port", "set", QString::number(mixed)}).exitCode, 0);
    // The file names other ports; the run's controller port and the stored mixed port win.
    const QString file =
        env.writeYaml(QStringLiteral("sub.yaml"), "mixed-port: 7890\nexternal-controller: 127.0.0.1:9090\nmode: rule\n"
                                                  "log-level: info\nproxies: []\n");
    // Six input lines. The second "apply" passes "maybe" where the first passes "off", and must be
    // refused while the host carries on to "restart" and "quit".
    const QByteArray input = R"(["apply",")" + file.toUtf8()
                             + R"(","off",""])"
                               "\n"
                               R"(["started"])"
                               "\n"
                               R"(["api-version"])"
                               "\n"
                               R"(["apply",")"
                             + file.toUtf8()
                             + R"(","maybe",""])"
                               "\n"
                               R"(["restart"])"
                               "\n"
                               R"(["quit"])"
                               "\n";
    const CommandResult result =
        env.run({"core", "host", "--secret", "", "--home", env.dir.filePath(QStringLiteral("home"))}, input);
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    const QList<QByteArray> lines = result.out.trimmed().split('\n');
    // The opening line and six answers, numbered as in the longer host test.
    ASSERT_EQ(lines.size(), 7) << result.out.toStdString();
    EXPECT_EQ(lineJson(lines[1])["result"], "") << lines[1].toStdString();
    EXPECT_TRUE(lineJson(lines[1])["pid"].is_number_integer());
    EXPECT_EQ(lineJson(lines[2]), Json::parse(R"({"started":true})"));
    EXPECT_TRUE(lineJson(lines[3]).contains("version")) << lines[3].toStdString();
    EXPECT_TRUE(lineJson(lines[4]).contains("error"));
    EXPECT_EQ(lineJson(lines[5]), Json::parse(R"({"result":true})"));
    // The core's own log shows where it really listens: on this run's controller port and not on
    // 9090 from the file. The next check does the same for the mixed port, which the file gives as
    // 7890.
    EXPECT_TRUE(
        result.err.contains("REST controller listening at 127.0.0.1:" + QByteArray::number(env.controllerPort)));
    EXPECT_TRUE(result.err.contains("proxy listening at 127.0.0.1:" + QByteArray::number(mixed)));
}
