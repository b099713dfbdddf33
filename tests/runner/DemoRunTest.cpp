// The demo road of scripts/run without its build, on a virtual X server of the
// test's own: the window shows, the printed panel and account sign in and give
// the demo subscription, and the stand-ins end with the window's program.

#include "XServer.h"
#include "support/RunnerProcess.h"
#include "support/TestUtil.h"
#include "util/Json.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <map>

using namespace testutil;

namespace {

QString binDir()
{
    return QCoreApplication::applicationDirPath();
}

// The program a process runs, by its first argument's file name; empty once it has ended.
QString programOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray first = file.readAll().split('\0').value(0);
    return QFileInfo(QString::fromLocal8Bit(first)).fileName();
}

// The processes whose parent is `parent`, by their program.
std::map<QString, qint64> childrenOf(qint64 parent)
{
    std::map<QString, qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold blanks and brackets.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.value(1).toLongLong() == parent)
            children[programOf(pid)] = pid;
    }
    return children;
}

// The value after "Label:" on a line of the script's output.
QString printed(const QByteArray &out, const QString &label)
{
    const QRegularExpression line(QStringLiteral("^\\s*%1:\\s+(.+)$").arg(label), QRegularExpression::MultilineOption);
    return line.match(QString::fromUtf8(out)).captured(1).trimmed();
}

struct Cli {
    int code = -1;
    QByteArray out;
    QByteArray err;
    tamsel::Json json() const { return tamsel::tryParseJson(out.toStdString()).value_or(tamsel::Json()); }
};

Cli runCli(const QProcessEnvironment &env, const QStringList &args)
{
    QProcess cli;
    cli.setProcessEnvironment(env);
    cli.start(binDir() + QStringLiteral("/tesmer-cli"), args);
    Cli result;
    if (!cli.waitForFinished(90000))
        return result;
    result.code = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    result.out = cli.readAllStandardOutput();
    result.err = cli.readAllStandardError();
    return result;
}

// Ends the script as Ctrl+C would when the test stops early, so that nothing it started is left.
struct Ending {
    QProcess &process;
    ~Ending()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(60000))
            process.kill();
    }
};

}  // namespace

TEST(DemoRun, ShowsTheWindowServesThePrintedAccountAndItsNodesAndEndsTheStandInsWithTheWindow)
{
    XServer x;
    ASSERT_TRUE(x.isRunning());
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    x.addTo(env);
    // Without OpenGL no Mesa driver is loaded, whose compiler leaks.
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    env.insert(QStringLiteral("TAMSEL_BUILD_DIR"), QDir(binDir() + QStringLiteral("/..")).absolutePath());
    env.insert(QStringLiteral("TAMSEL_DEMO_DIR"), dir.filePath(QStringLiteral("demo")));

    QProcess script;
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    script.start(QStringLiteral("bash"), {QStringLiteral(TAMSEL_SOURCE_DIR "/scripts/run"), QStringLiteral("--demo"),
                                          QStringLiteral("--no-build")});
    ASSERT_TRUE(script.waitForStarted(10000));
    const Ending ending{script};
    QByteArray out;
    // The closing line comes once the stand-ins have announced themselves.
    ASSERT_TRUE(waitUntil(
        [&] {
            out += script.readAllStandardOutput();
            return out.contains("Ctrl+C") || script.state() == QProcess::NotRunning;
        },
        120s));
    ASSERT_EQ(script.state(), QProcess::Running) << out.toStdString();
    const QString panel = printed(out, QStringLiteral("Panel"));
    const QUrl panelUrl(panel);
    ASSERT_TRUE(panelUrl.scheme() == u"http" && QHostAddress(panelUrl.host()).isLoopback() && panelUrl.port() > 0)
        << out.toStdString();
    const QStringList account = printed(out, QStringLiteral("Account")).split(QStringLiteral(" / "));
    ASSERT_EQ(account, (QStringList{QStringLiteral("demo@example.com"), QStringLiteral("demo-pass")}));

    std::optional<xcb_window_t> window;
    EXPECT_TRUE(waitUntil(
        [&] {
            window = x.findWindow(QStringLiteral("Tamsel"));
            return window && x.isViewable(*window);
        },
        90s));

    // The printed account at the printed panel, with folders of this test's own.
    QProcessEnvironment cliEnv = QProcessEnvironment::systemEnvironment();
    for (const char *sub : {"home", "config", "data", "cache"})
        QDir(dir.path()).mkpath(QStringLiteral("cli/") + QString::fromLatin1(sub));
    cliEnv.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("cli/home")));
    cliEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("cli/config")));
    cliEnv.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("cli/data")));
    cliEnv.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cli/cache")));
    cliEnv.insert(QStringLiteral("TAMSEL_WINCMD_DIR"), dir.filePath(QStringLiteral("cli/wincmd")));
    const QString config = dir.filePath(QStringLiteral("panel.json"));
    writeFile(config,
              QByteArray::fromStdString(
                  tamsel::Json{{"apiSettings", {{"urls", tamsel::Json::array({panel.toStdString()})}}}}.dump()));
    const QStringList where{QStringLiteral("--config"), config, QStringLiteral("--data"),
                            dir.filePath(QStringLiteral("cli/store"))};
    const Cli login =
        runCli(cliEnv, QStringList{QStringLiteral("panel"), QStringLiteral("login"), QStringLiteral("--email"),
                                   account[0], QStringLiteral("--password"), account[1]}
                           + where);
    EXPECT_EQ(login.code, 0) << login.out.toStdString() << login.err.toStdString();
    const Cli subscribe = runCli(cliEnv, QStringList{QStringLiteral("panel"), QStringLiteral("subscribe")} + where);
    ASSERT_EQ(subscribe.code, 0) << subscribe.out.toStdString() << subscribe.err.toStdString();
    const tamsel::Json link = subscribe.json()
                                  .value("result", tamsel::Json())
                                  .value("data", tamsel::Json())
                                  .value("subscribeUrl", tamsel::Json());
    ASSERT_TRUE(link.is_string()) << subscribe.out.toStdString();
    // The link is the panel's own, so its nodes come without any outside host.
    EXPECT_TRUE(QString::fromStdString(link.get<std::string>()).startsWith(panel + u'/'));
    const Cli fetch = runCli(cliEnv, QStringList{QStringLiteral("sub"), QStringLiteral("fetch"),
                                                 QString::fromStdString(link.get<std::string>())}
                                         + where);
    ASSERT_EQ(fetch.code, 0) << fetch.out.toStdString() << fetch.err.toStdString();
    const tamsel::Json nodes = fetch.json().value("nodes", tamsel::Json());
    ASSERT_TRUE(nodes.is_array()) << fetch.out.toStdString();
    EXPECT_GE(nodes.size(), 3u) << fetch.out.toStdString();

    // The window's program ends; the stand-ins go with it.
    const std::map<QString, qint64> children = childrenOf(script.processId());
    ASSERT_TRUE(children.count(QStringLiteral("tesmer")));
    ASSERT_TRUE(children.count(QStringLiteral("tesmer-fakepanel")));
    ASSERT_TRUE(children.count(QStringLiteral("tesmer-fakechat")));
    ASSERT_EQ(::kill(pid_t(children.at(QStringLiteral("tesmer"))), SIGTERM), 0);
    ASSERT_TRUE(finishes(script, 90000));
    EXPECT_EQ(script.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(script.exitCode(), 0) << readFile(dir.filePath(QStringLiteral("demo/logs/tesmer.log"))).toStdString();
    for (const auto &[program, pid] : children)
        EXPECT_TRUE(programOf(pid).isEmpty()) << program.toStdString() << " " << pid << " is still running";
    QTcpSocket probe;
    probe.connectToHost(panelUrl.host(), quint16(panelUrl.port()));
    EXPECT_FALSE(probe.waitForConnected(5000));
}
