/*
 * Measures a start by running the built program as a child process and polling a file in which it
 * reports its progress. The X server and a local panel process come up once; then three kinds of
 * start take turns: the bare window, the program signed out, and the program signed in beforehand
 * through the command-line tool. Each start gets its own temporary folder and environment, which
 * must outlive the process that uses them. The medians over the rounds become the counters.
 */
#include "desktop/XServer.h"
#include "util/Json.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <vector>

// The start of the built program under a virtual X server, from the spawn to
// the start route's screen drawn, signed out and signed in, against a bare
// window of the same size, style and fonts. The goals: the sign-in page within
// 1.3 times the bare window, the main screen within 1.5 times, and the idle
// sign-in page's private memory within 1.3 times the bare window's.
namespace {

// Odd, so that median() has a true middle: index 7 / 2 = 3, with three values on either side.
constexpr int kRounds = 7;
// A start that shows nothing within this is counted as failed.
constexpr int kStartLimitMs = 60000;
// The wait between "ready" and the memory reading. It is not part of the measured times, but 7
// rounds of 3 successful starts spend 7 * 3 * 5 s = 105 s on it.
constexpr int kSettleMs = 5000;

QString binDir()
{
    return QCoreApplication::applicationDirPath();
}

// A file that can't be opened reads as empty. startOnce() relies on this while the events file
// does not exist yet, and privateMb() then gives 0 for a process that is gone.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Private_Clean + Private_Dirty of a process, in MB.
double privateMb(qint64 pid)
{
    double kb = 0;
    // A line such as "Private_Dirty:   2048 kB" is collapsed to single spaces, so field 1 is the
    // number. With 30720 kB clean the sum is 32768 kB, or 32 MB.
    for (const QByteArray &line : readAll(QStringLiteral("/proc/%1/smaps_rollup").arg(pid)).split('\n')) {
        if (line.startsWith("Private_Clean:") || line.startsWith("Private_Dirty:"))
            kb += line.simplified().split(' ').value(1).toDouble();
    }
    return kb / 1024.0;
}

// Sorts its own copy, so the caller's order stays as it was. With an even count it returns the
// upper of the two middle values, not their mean.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Listening on port 0 makes the system pick an unused port. The probe closes on return, which
// leaves the port for the panel process to bind.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The stand-in panel, serving the demo account and the configuration that names it.
struct Panel {
    QProcess process;
    QString configUrl;
    QString configFile;

    // The same configuration goes out in two ways: as a route of the panel, which the desktop
    // program fetches through configUrl, and as a file, which signIn() hands to the command-line
    // tool. Both name the port chosen here, so it has to be known before the scenario is written.
    bool start(const QString &dir)
    {
        const quint16 port = freePort();
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        tamsel::Json scenario = tamsel::parseJson(readAll(QStringLiteral(FAKEPANEL_DEMO_SCENARIO)));
        const tamsel::Json config = {{"apiSettings", {{"urls", {base.toStdString()}}}}};
        scenario["routes"].push_back(
            {{"method", "GET"}, {"path", "config.json"}, {"replies", {{{"status", 200}, {"json", config}}}}});
        const QString scenarioFile = dir + QStringLiteral("/scenario.json");
        configFile = dir + QStringLiteral("/panel.json");
        writeAll(scenarioFile, QByteArray::fromStdString(scenario.dump()));
        writeAll(configFile, QByteArray::fromStdString(config.dump()));
        configUrl = base + QStringLiteral("/config.json");
        process.start(binDir() + QStringLiteral("/tesmer-fakepanel"),
                      {QStringLiteral("--scenario"), scenarioFile, QStringLiteral("--port"), QString::number(port)});
        // The panel's first output is taken as the sign that it is up; one that prints nothing
        // within 10 s counts as not started.
        return process.waitForStarted(10000) && process.waitForReadyRead(10000);
    }

    // BM_Start() declares the panel after its work folder, so this runs first and the process is
    // stopped before its scenario file is removed.
    ~Panel()
    {
        process.terminate();
        process.waitForFinished(5000);
    }
};

// One start in fresh folders: the time to the window's first frame (the
// start route's progress view; the bare window's only frame), to "ready" and
// the private memory 5 s later.
struct Start {
    // -1 means the point was never reached; mb stays 0 unless the start got to "ready".
    double firstFrameMs = -1;
    double ms = -1;
    double mb = 0;
};

// Points the home, settings, data, cache and runtime folders into dir, so a start finds no files
// of the user or of an earlier start. The events path set here has to match the one the callers
// pass to startOnce(), or no progress is ever seen.
QProcessEnvironment freshEnvironment(const QTemporaryDir &dir, const testutil::XServer &x, const Panel &panel)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *sub : {"home", "config", "data", "cache", "run"})
        QDir(dir.path()).mkpath(QString::fromLatin1(sub));
    // The XDG rules want the runtime folder open to its owner alone.
    QFile::setPermissions(dir.path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("HOME"), dir.path() + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.path() + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path() + QStringLiteral("/run"));
    env.insert(QStringLiteral("TAMSEL_WINCMD_DIR"), dir.path() + QStringLiteral("/wincmd"));
    env.insert(QStringLiteral("TAMSEL_TEST_EVENT_FILE"), dir.path() + QStringLiteral("/events"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), x.display());
    // Every other remote place is a closed local port.
    const QString closed = QStringLiteral("http://127.0.0.1:1/");
    const tamsel::Json options = {{"configLocations", {panel.configUrl.toStdString()}},
                                  {"configAsset", (dir.path() + QStringLiteral("/none.dat")).toStdString()},
                                  {"clockProbeSites", {closed.toStdString()}},
                                  {"regionChinaUrls", {closed.toStdString()}},
                                  {"regionOverseasUrls", {closed.toStdString()}},
                                  {"geodataMirrors", {closed.toStdString()}}};
    env.insert(QStringLiteral("TAMSEL_TEST_SHELL_OPTIONS"), QString::fromStdString(options.dump()));
    return env;
}

// Runs before the program is started, in the same folders, so that the program finds the session
// already stored. The two extra variables go into a copy of the environment and don't reach the
// measured start.
bool signIn(const QProcessEnvironment &base, const QTemporaryDir &dir, const Panel &panel)
{
    QProcessEnvironment env = base;
    // The program's own data folder: the application data location of "Tamsel".
    env.insert(QStringLiteral("TAMSEL_DATA_DIR"), dir.path() + QStringLiteral("/data/Tamsel/Tamsel"));
    env.insert(QStringLiteral("TAMSEL_CONFIG_FILE"), panel.configFile);
    QProcess cli;
    cli.setProcessEnvironment(env);
    cli.start(binDir() + QStringLiteral("/tesmer-cli"),
              {QStringLiteral("panel"), QStringLiteral("login"), QStringLiteral("--email"),
               QStringLiteral("demo@example.com"), QStringLiteral("--password"), QStringLiteral("demo-pass")});
    return cli.waitForFinished(30000) && cli.exitCode() == 0;
}

// Runs the program until it reports "ready", exits or hits the time limit, then reads its memory
// and stops it. A start that fails comes back with ms at -1.
Start startOnce(const QString &program, const QProcessEnvironment &env, const QString &events)
{
    Start result;
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    // Started before the process, so the cost of the spawn is counted.
    clock.start();
    process.start(program, {});
    if (!process.waitForStarted(10000))
        return result;
    while (clock.elapsed() < kStartLimitMs && process.state() == QProcess::Running) {
        // The whole file is read again on each pass, about every 2 ms, which bounds how finely
        // times are told apart. Whole lines are compared, so a half-written "first-fr" does not
        // match.
        const QList<QByteArray> seen = readAll(events).split('\n');
        const double now = double(clock.nsecsElapsed()) / 1e6;
        if (result.firstFrameMs < 0 && seen.contains("first-frame"))
            result.firstFrameMs = now;
        if (seen.contains("ready")) {
            result.ms = now;
            // Covers a program that reports "ready" without a "first-frame" line.
            if (result.firstFrameMs < 0)
                result.firstFrameMs = now;
            break;
        }
        QThread::msleep(2);
    }
    if (result.ms >= 0) {
        QThread::msleep(kSettleMs);
        result.mb = privateMb(process.processId());
    }
    // The process has to be gone before the caller's temporary folder is deleted, hence the kill
    // after 10 s and the last wait for it to end.
    process.terminate();
    if (!process.waitForFinished(10000))
        process.kill();
    process.waitForFinished(5000);
    return result;
}

void BM_Start(benchmark::State &state)
{
    testutil::XServer x;
    QTemporaryDir work;
    Panel panel;
    if (!x.isRunning() || !panel.start(work.path())) {
        state.SkipWithError("no X server or no panel");
        return;
    }
    std::vector<double> login, main, bare, loginFrame, mainFrame, loginMb, mainMb, bareMb;
    for (auto _ : state) {
        // The three kinds alternate within a round, so a slow spell of the machine touches all of
        // them instead of one. Each has its own block, which removes its folder before the next
        // start.
        for (int round = 0; round < kRounds; ++round) {
            {
                QTemporaryDir dir;
                const Start s = startOnce(binDir() + QStringLiteral("/start_bench_bare"),
                                          freshEnvironment(dir, x, panel), dir.path() + QStringLiteral("/events"));
                bare.push_back(s.ms);
                bareMb.push_back(s.mb);
            }
            {
                QTemporaryDir dir;
                const Start s = startOnce(binDir() + QStringLiteral("/tesmer"), freshEnvironment(dir, x, panel),
                                          dir.path() + QStringLiteral("/events"));
                login.push_back(s.ms);
                loginFrame.push_back(s.firstFrameMs);
                loginMb.push_back(s.mb);
            }
            {
                QTemporaryDir dir;
                // Kept in a variable because the sign-in and the start must share one set of
                // folders.
                const QProcessEnvironment env = freshEnvironment(dir, x, panel);
                if (!signIn(env, dir, panel)) {
                    state.SkipWithError("the sign-in through tesmer-cli failed");
                    return;
                }
                const Start s =
                    startOnce(binDir() + QStringLiteral("/tesmer"), env, dir.path() + QStringLiteral("/events"));
                main.push_back(s.ms);
                mainFrame.push_back(s.firstFrameMs);
                mainMb.push_back(s.mb);
            }
        }
    }
    const double bareMs = median(bare);
    state.counters["login_ms"] = median(login);
    state.counters["main_ms"] = median(main);
    state.counters["bare_ms"] = bareMs;
    // The bare median can be -1 when its starts failed; the ratio is then reported as 0. A program
    // at 650 ms against a bare window at 500 ms gives 1.3.
    state.counters["login_ratio"] = bareMs > 0 ? median(login) / bareMs : 0;
    state.counters["main_ratio"] = bareMs > 0 ? median(main) / bareMs : 0;
    // The start route's progress view stays at least 300 ms before either
    // screen: the window's first frame is what the start itself costs.
    state.counters["login_first_frame_ms"] = median(loginFrame);
    state.counters["main_first_frame_ms"] = median(mainFrame);
    state.counters["first_frame_ratio"] = bareMs > 0 ? median(loginFrame) / bareMs : 0;
    state.counters["login_private_mb"] = median(loginMb);
    state.counters["main_private_mb"] = median(mainMb);
    state.counters["bare_private_mb"] = median(bareMb);
}

}  // namespace

// One iteration, because the rounds inside already do the repeating and take minutes.
BENCHMARK(BM_Start)->Iterations(1)->Unit(benchmark::kMillisecond);
