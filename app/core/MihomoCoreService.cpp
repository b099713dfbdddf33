/*
 * Runs the core as a child process, gives it its configuration through standard input and follows
 * it until it ends. A setup passes from setupConfig, which lets one caller through at a time, to
 * applyConfig, which checks the bytes and stops the old core, and on to startProcess and runStart,
 * which probe, clean up, spawn, hand over and wait for the HTTP API. QProcess signals only update
 * a shared Process record and open its gate, on which the coroutines wait with time limits. A
 * coroutine may outlive the service, so after a wait it asks its Lifetime watch before it touches
 * a member.
 */
#include "core/MihomoCoreService.h"

#include "core/ControllerSecret.h"
#include "core/CoreError.h"
#include "core/CoreErrorBus.h"
#include "core/CoreExecutable.h"
#include "core/ProxyPortService.h"
#include "crypto/VorlaCrypto.h"
#include "crypto/VorlaHandoff.h"
#include "net/TransportError.h"
#include "platform/SystemCommands.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <exception>
#include <functional>

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[MihomoCoreService] ");
const QString kPreValidatePrefix = QStringLiteral("[preValidate] ");
constexpr int kWinBadExeFormat = 193;
constexpr int kWinExeMachineMismatch = 216;
// Long enough for any healthy pipe; a core that reads nothing for this long is as good as dead.
constexpr Millis kHandOffLimit{10'000};
constexpr Millis kSpawnLimit{10'000};

// The operating system's code for a failed start, in the terms of the Windows
// loader: a file the system cannot run is error 193.
int startErrorCode(const QString &message)
{
    // QProcess reports a failed start only as a kind and a text, so the system's code is recovered
    // by looking for the ENOEXEC message in that text. Any other failure gives 0, which
    // classifyStartError logs without publishing an error.
    return message.contains(QString::fromLocal8Bit(std::strerror(ENOEXEC))) ? kWinBadExeFormat : 0;
}

// Invalid UTF-8 turns into replacement characters and does not fail. Output of white space alone
// comes back empty, which the callers take as nothing to log.
QString decodeOutput(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    return QString(decoder(bytes)).trimmed();
}

}  // namespace

// One started core (or version probe) and what is known of it. The QProcess is
// freed with deleteLater only: never inside one of its own signals.
struct MihomoCoreService::Process {
    explicit Process(Clock &clock) : changed(std::make_shared<OneShotGate>(clock)) {}
    ~Process()
    {
        if (!process)
            return;
        // Handlers go first, so that the kill and the wait below cannot call back into a record
        // that is being destroyed.
        process->disconnect();
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            // Reaps it at once: a process going away with the service leaves no child behind.
            process->waitForFinished(1000);
        }
        process->deleteLater();
    }

    // Waiters resume on a later turn, outside the process's signal.
    void notify() { openLater(process, changed); }

    QProcess *process = nullptr;
    std::shared_ptr<OneShotGate> changed;
    // Zero until the started signal arrives; pid() reports zero as no process.
    qint64 pid = 0;
    bool started = false;
    bool failedToStart = false;
    QString startError;
    bool writeFailed = false;
    QString writeError;
    bool exited = false;
    int exitCode = 0;
    // Set by watch() once the configuration is handed over. Before that, the waiting coroutines
    // deal with an exit or a write error; afterwards the signal handlers do.
    bool watching = false;
    // The value of m_generation at the hand-off, or -1 before it. onExited compares the two to
    // tell a core that ended by itself from one that was stopped or replaced.
    int generation = -1;
    // Taken in watch(), so the run time that decides about a quick crash leaves out the spawn and
    // the hand-off.
    qint64 startMs = 0;
    QString stderrBuffer;
};

Json InitCoreParams::toJson() const
{
    Json json = Json::object();
    json["home-dir"] = homeDir.toStdString();
    json["version"] = version;
    return json;
}

// The configuration may be encrypted bytes, which a JSON string cannot carry as they are, hence
// Base64.
Json SetupConfigParams::toJson() const
{
    Json json = Json::object();
    json["data"] = data.toBase64().toStdString();
    return json;
}

MihomoCoreService::MihomoCoreService(Dependencies deps, QObject *parent) : MihomoCoreService(deps, Timing{}, parent) {}

MihomoCoreService::MihomoCoreService(Dependencies deps, Timing timing, QObject *parent)
    : QObject(parent), m_clock(deps.clock), m_commands(deps.commands), m_executable(deps.executable),
      m_secret(deps.secret), m_errors(deps.errors), m_crypto(deps.crypto), m_ports(deps.ports), m_timing(timing),
      m_crashWindow(deps.clock), m_requests(deps.clock, m_ports, deps.secret), m_outputLog(deps.clock)
{}

MihomoCoreService::~MihomoCoreService()
{
    m_life.end();
    // Coroutines waiting on the controller resume now, while the members still exist, and see the end.
    m_requests.close();
    m_reportTimers.clear();
    // Dropping the record kills a core that still runs, unless a suspended coroutine holds another
    // reference; then it dies with that one.
    m_process.reset();
    wipeConfigBytes();
}

QCoro::Task<bool> MihomoCoreService::init(InitCoreParams params)
{
    m_homeDir = params.homeDir;
    QDir().mkpath(m_homeDir);
    // The run's secret exists before any configuration can be built with it.
    m_secret.ensure();
    appLog(kTag + QStringLiteral("init homeDir: ") + m_homeDir);
    co_return true;
}

// Launches nothing; setupConfig does that. The start signal is unset, true or false, and the first
// verdict stays until runStart or stopProcess resets it, so a false from a failed hand-off is not
// turned into true here.
QCoro::Task<QString> MihomoCoreService::start()
{
    if (!m_startSignal)
        m_startSignal = true;
    co_return QString();
}

QCoro::Task<bool> MihomoCoreService::startListener()
{
    co_return true;
}

QString MihomoCoreService::resolveCorePath()
{
    return m_executable.resolveCorePath();
}

std::optional<qint64> MihomoCoreService::pid() const
{
    if (!m_process || m_process->pid == 0)
        return std::nullopt;
    return m_process->pid;
}

// Already true while the configuration is being handed over and the API does not answer yet. It
// turns false as soon as stopProcess lets go of the record, even if the process is still shutting
// down.
bool MihomoCoreService::isRunning() const
{
    return m_process && m_process->started && !m_process->exited;
}

QCoro::Task<QString> MihomoCoreService::setupConfig(SetupConfigParams params)
{
    const Lifetime::Watch alive = m_life.watch();
    // One at a time, in the order in which callers found the service free.
    while (m_setupInFlight) {
        // The loop tests again after each wake-up: several callers may wait for the same setup,
        // and the first to resume puts its own marker in place, so the others have to wait for
        // that one.
        detail::SharedResultAwaiter<void> awaiter{m_setupInFlight};
        co_await awaiter;
        if (!alive.alive())
            co_return QString();
    }
    const auto inFlight = std::make_shared<detail::SharedResult<void>>();
    m_setupInFlight = inFlight;
    QString result;
    std::exception_ptr error;
    try {
        result = co_await applyConfig(std::move(params.data));
    } catch (...) {
        // Kept, not passed on at once: the slot must be freed and the waiters woken first, or one
        // failed setup would block all later ones.
        error = std::current_exception();
    }
    // Cleared before finish(), so that a resumed waiter finds the slot free. The local inFlight
    // pointer lets the waiters be woken even when the service has gone and its members can no
    // longer be touched.
    if (alive.alive() && m_setupInFlight == inFlight)
        m_setupInFlight.reset();
    inFlight->finish();
    if (error)
        std::rethrow_exception(error);
    co_return result;
}

// Answers an empty string when the bytes are acceptable, otherwise the reason as text for the
// user. Exceptions become reasons as well, so applyConfig can decide before it touches the running
// core.
QString MihomoCoreService::preValidate(const QByteArray &bytes) const
{
    try {
        if (bytes.isEmpty())
            return QStringLiteral("配置为空");
        QByteArray rest = bytes;
        // A leading hand-off frame is skipped for the checks only; the core still receives the
        // bytes with the frame. The size is tested first, so a shorter input is judged as a plain
        // configuration.
        if (rest.size() >= VorlaHandoff::kFrameSize && rest.startsWith("VRKH"))
            rest = rest.mid(VorlaHandoff::kFrameSize);
        QString text;
        if (VorlaCrypto::isEncrypted(rest)) {
            try {
                text = m_crypto.decrypt(rest);
            } catch (const std::exception &e) {
                return QStringLiteral("加密配置解密失败: ") + errorText(e);
            }
        } else {
            // Stateless makes a character cut off at the end of the data count as an error; a
            // stateful decoder would hold it back and wait for more input.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            text = decoder(rest);
            if (decoder.hasError())
                return QStringLiteral("配置编码异常（非 UTF-8）");
        }
        if (text.trimmed().isEmpty())
            return QStringLiteral("配置为空");
        // One search covers both names in the message, as "mixed-port" contains "port". This is a
        // plain text search, not a parse of the configuration.
        if (!text.contains(QLatin1String("port")))
            return QStringLiteral("配置缺少必要字段: mixed-port 或 port");
        return QString();
    } catch (const std::exception &e) {
        return QStringLiteral("配置预验证异常: ") + errorText(e);
    }
}

// Failures leave in two ways: a rejected configuration comes back as a prefixed text, with the
// running core untouched, while a failed start is thrown. An empty result means success, or that
// the service ended meanwhile.
QCoro::Task<QString> MihomoCoreService::applyConfig(QByteArray bytes)
{
    const Lifetime::Watch alive = m_life.watch();
    const QString reason = preValidate(bytes);
    if (!reason.isEmpty()) {
        appLog(kTag + QStringLiteral("❌ 配置预验证失败: ") + reason);
        co_return kPreValidatePrefix + reason;
    }
    if (m_process) {
        appLog(kTag + QStringLiteral("配置变更，重启核心以应用新密文"));
        co_await stopProcess();
        if (!alive.alive())
            co_return QString();
    }
    // The new bytes may be stored only after the stop above, because stopProcess wipes
    // m_configBytes and the start would then find nothing to send.
    wipeConfigBytes();
    m_configBytes = std::move(bytes);
    std::exception_ptr error;
    try {
        co_await startProcess();
    } catch (...) {
        error = std::current_exception();
    }
    if (!alive.alive())
        co_return QString();
    // A failed start leaves no configuration in the member. After a success the bytes stay until
    // the next setup, a stop or the destructor wipes them.
    if (error) {
        wipeConfigBytes();
        std::rethrow_exception(error);
    }
    co_return QString();
}

QCoro::Task<> MihomoCoreService::startProcess()
{
    if (m_starting) {
        // Reported as a failure: the caller would otherwise believe a core runs with its configuration.
        appLog(kTag + QStringLiteral("已有启动任务进行中"));
        throw CoreError(QStringLiteral("已有启动任务进行中"));
    }
    // Refuses before anything is spawned, so a core that keeps crashing is not restarted in a
    // loop. The count comes from onExited, and a run that ends with exit code 0 resets it.
    if (m_crashWindow.isTripped()) {
        const QString count = QString::number(m_crashWindow.count());
        appLog(kTag + QStringLiteral("⛔ 核心已连续崩溃 ") + count
               + QStringLiteral(" 次，暂停启动（5分钟后自动重置，或更新核心/配置后重试）"));
        throw CoreError(QStringLiteral("核心连续崩溃 ") + count + QStringLiteral(" 次，请检查核心版本或配置是否正确"));
    }
    const Lifetime::Watch alive = m_life.watch();
    // Set only after both refusals, which throw: a refused call neither leaves the flag behind nor
    // clears one that belongs to a start in progress.
    m_starting = true;
    std::exception_ptr error;
    try {
        co_await runStart();
    } catch (const std::exception &e) {
        error = std::current_exception();
        if (alive.alive())
            appLog(kTag + QStringLiteral("启动失败: ") + errorText(e));
    }
    if (!alive.alive())
        co_return;
    m_starting = false;
    // Records the failure only if no verdict exists yet; handOff may have set one already. The
    // caller gets the exception in both cases.
    if (error) {
        if (!m_startSignal)
            m_startSignal = false;
        std::rethrow_exception(error);
    }
}

QCoro::Task<> MihomoCoreService::runStart()
{
    const Lifetime::Watch alive = m_life.watch();
    if (m_process) {
        co_await stopProcess();
        if (!alive.alive())
            co_return;
    }
    // Drops the verdict of an earlier attempt. Without this the writes below, which act only on an
    // unset signal, could not record the result of this one.
    if (m_startSignal)
        m_startSignal.reset();

    const QString corePath = m_executable.resolveCorePath();
    m_corePath = corePath;
    appLog(kTag + QStringLiteral("内核路径: ") + corePath);
    if (!QFileInfo::exists(corePath))
        throw CoreError(QStringLiteral("mihomo 二进制文件不存在: ") + corePath);

    co_await probeVersion(corePath);
    if (!alive.alive())
        co_return;
    // Must come before the spawn, since it ends processes by image name and would hit the new core
    // too. The version probe has the same image but is over by now: its record is destroyed when
    // probeVersion returns.
    co_await killStaleProcesses(corePath);
    if (!alive.alive())
        co_return;

    if (m_configBytes.isEmpty())
        throw CoreError(QStringLiteral("配置字节为空，无法启动核心"));

    // The final dash names standard input as the configuration file, which handOff fills, so this
    // service writes no configuration to disk.
    const QStringList arguments{QStringLiteral("-d"), m_homeDir, QStringLiteral("-f"), QStringLiteral("-")};
    appLog(kTag + QStringLiteral("启动 (stdin 传入 ") + QString::number(m_configBytes.size())
           + QStringLiteral("B 密文): ") + corePath + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without goroutine traces a panic of the core prints only its short message. These inserts
    // replace inherited values of the same names and do not add to them.
    environment.insert(QStringLiteral("GOTRACEBACK"), QStringLiteral("none"));
    environment.insert(QStringLiteral("GODEBUG"), QStringLiteral("panicnil=1"));
    environment.insert(QStringLiteral("VORLA_EPHEMERAL"), QStringLiteral("1"));

    auto process = std::make_shared<Process>(m_clock);
    process->process = new QProcess;
    QProcess *qprocess = process->process;
    qprocess->setProgram(corePath);
    qprocess->setArguments(arguments);
    qprocess->setProcessEnvironment(environment);
    // The handlers hold weak references because their connections live as long as the QProcess,
    // which the record frees in its destructor. A strong reference would keep the record, and with
    // it the process, alive for good.
    std::weak_ptr<Process> weak = process;
    connect(qprocess, &QProcess::started, qprocess, [weak] {
        if (auto p = weak.lock()) {
            p->started = true;
            p->pid = p->process->processId();
            p->notify();
        }
    });
    connect(qprocess, &QProcess::errorOccurred, qprocess, [this, weak](QProcess::ProcessError kind) {
        auto p = weak.lock();
        if (!p)
            return;
        // Qt sends no finished signal after a failed start, so the wait for the spawn depends on
        // this flag to end before its limit.
        if (kind == QProcess::FailedToStart) {
            p->failedToStart = true;
            p->startError = p->process->errorString();
        } else if (kind == QProcess::WriteError && !p->writeFailed) {
            p->writeFailed = true;
            p->writeError = p->process->errorString();
            // Once the hand-off is done a broken input pipe means the core is lost.
            if (p->watching) {
                appLog(kTag + QStringLiteral("stdin pipe 异常: ") + p->writeError + QStringLiteral("，强制终止进程"));
                p->process->kill();
                if (m_process == p && !m_startSignal)
                    m_startSignal = false;
            }
        }
        p->notify();
    });
    // handOff waits for the write buffer to run empty; without this wake-up it would not look at
    // the buffer again as the bytes leave.
    connect(qprocess, &QProcess::bytesWritten, qprocess, [weak] {
        if (auto p = weak.lock())
            p->notify();
    });
    connect(qprocess, &QProcess::finished, qprocess, [this, weak](int code, QProcess::ExitStatus status) {
        auto p = weak.lock();
        if (!p)
            return;
        p->exited = true;
        // A core ended by a signal counts as a non-zero exit.
        p->exitCode = status == QProcess::CrashExit ? -code : code;
        p->notify();
        // An exit before watch() is not handled here: either handOff sees it and fails, or watch()
        // finds it and makes the call itself. That way onExited runs at most once for a core.
        if (p->watching)
            onExited(p);
    });

    qprocess->start();
    const bool settled = co_await waitUntil(
        m_clock, process->changed, [p = process.get()] { return p->started || p->failedToStart; }, kSpawnLimit);
    if (!alive.alive())
        co_return;
    if (!settled || process->failedToStart) {
        const QString message = settled ? process->startError : QStringLiteral("进程启动超时");
        // Throws by itself for a binary the system rejects, after publishing the error; the throw
        // below serves the other causes. m_process is not set yet, so leaving here drops the last
        // reference, and the destructor kills a process that is merely slow to start.
        classifyStartError(corePath, startErrorCode(message), message);
        throw CoreError(message);
    }
    // Stored before the hand-off, so that a core whose hand-off fails is still known and the next
    // setup stops it first.
    m_process = process;
    m_commands.noteStartedProcess(process->pid, QFileInfo(corePath).fileName());

    co_await handOff(process);
    if (!alive.alive())
        co_return;
    // Comes before the wait for the API, so that output and a crash during start-up are logged and
    // counted.
    watch(process);

    appLog(kTag + QStringLiteral("等待 HTTP API 就绪..."));
    co_await waitForApiReady(process);
    if (!alive.alive())
        co_return;
    if (!m_startSignal)
        m_startSignal = true;
    appLog(kTag + QStringLiteral("mihomo 启动成功，API 就绪"));
}

// Serves the log and finds a broken binary before any running process is killed. A slow or silent
// probe does not stop the start; only an error that classifyStartError throws does.
QCoro::Task<> MihomoCoreService::probeVersion(QString corePath)
{
    const Lifetime::Watch alive = m_life.watch();
    auto probe = std::make_shared<Process>(m_clock);
    probe->process = new QProcess;
    std::weak_ptr<Process> weak = probe;
    connect(probe->process, &QProcess::started, probe->process, [weak] {
        if (auto p = weak.lock()) {
            p->started = true;
            p->notify();
        }
    });
    connect(probe->process, &QProcess::errorOccurred, probe->process, [weak](QProcess::ProcessError kind) {
        auto p = weak.lock();
        if (p && kind == QProcess::FailedToStart) {
            p->failedToStart = true;
            p->startError = p->process->errorString();
            p->notify();
        }
    });
    connect(probe->process, &QProcess::finished, probe->process, [weak] {
        if (auto p = weak.lock()) {
            p->exited = true;
            p->notify();
        }
    });
    probe->process->start(corePath, {QStringLiteral("-v")});
    Process *p = probe.get();
    const bool settled = co_await waitUntil(
        m_clock, probe->changed, [p] { return p->started || p->failedToStart; }, kSpawnLimit);
    if (!alive.alive())
        co_return;
    if (!settled || probe->failedToStart) {
        const QString message = settled ? probe->startError : QStringLiteral("进程启动超时");
        classifyStartError(corePath, startErrorCode(message), message);
        appLog(kTag + QStringLiteral("获取内核版本失败: ") + message);
        co_return;
    }
    // A core that never answers "-v" must not hold every later start back.
    const bool ended = co_await waitUntil(
        m_clock, probe->changed, [p] { return p->exited; }, m_timing.versionProbeLimit);
    if (!alive.alive())
        co_return;
    if (!ended) {
        appLog(kTag + QStringLiteral("获取内核版本失败: ") + QString::number(m_timing.versionProbeLimit.count())
               + QStringLiteral("ms 内无应答，已终止"));
        co_return;  // the probe's destructor kills and reaps it
    }
    const QString version = decodeOutput(probe->process->readAllStandardOutput());
    if (!version.isEmpty())
        appLog(kTag + QStringLiteral("内核版本: ") + version);
}

// Returns normally for unclassified codes and leaves the decision to the caller: probeVersion goes
// on, runStart throws. For the two known codes it publishes first and throws after, so listeners
// learn the cause as well as the caller.
void MihomoCoreService::classifyStartError(const QString &corePath, int code, const QString &message)
{
    appLog(kTag + QStringLiteral("进程启动失败 (code=") + QString::number(code) + QStringLiteral("): ") + message
           + QStringLiteral(", executable=") + corePath);
    Json details = Json::object();
    details["corePath"] = corePath.toStdString();
    if (code == kWinExeMachineMismatch) {
        appLog(kTag + QStringLiteral("⚠️ 核心二进制架构不匹配 (Win 错误 216): ") + corePath);
        m_errors.publish({CoreErrorKind::binaryArchMismatch, details});
        throw CoreError(message);
    }
    if (code == kWinBadExeFormat) {
        appLog(kTag + QStringLiteral("⚠️ 核心二进制损坏 (Win 错误 193): ") + corePath);
        m_errors.publish({CoreErrorKind::binaryCorrupted, details});
        throw CoreError(message);
    }
}

QCoro::Task<> MihomoCoreService::killStaleProcesses(QString corePath)
{
    const Lifetime::Watch alive = m_life.watch();
    const QString image = QFileInfo(corePath).fileName();
    appLog(kTag + QStringLiteral("清理残留进程: ") + image);
    // Built outside the co_await: g++ 12 cannot hold a braced list of literals across it.
    const QStringList arguments{QStringLiteral("/F"), QStringLiteral("/IM"), image};
    // The result is not looked at: having no process to end is the normal case. What matters is
    // whether the port becomes free, which the loop below tests.
    co_await m_commands.run(QStringLiteral("taskkill"), arguments);
    if (!alive.alive())
        co_return;
    const QString port = QString::number(m_ports.controllerPort);
    for (int attempt = 1; attempt <= m_timing.portFreeAttempts; ++attempt) {
        if (ProxyPortService::isPortAvailable(m_ports.controllerPort)) {
            appLog(kTag + QStringLiteral("✅ 端口 ") + port + QStringLiteral(" 已释放（")
                   + QString::number(m_timing.portFreePause.count() * attempt) + QStringLiteral("ms）"));
            co_return;
        }
        if (attempt == 1)
            appLog(kTag + QStringLiteral("端口 ") + port + QStringLiteral(" 仍被占用，等待释放..."));
        co_await m_clock.sleep(m_timing.portFreePause);
        if (!alive.alive())
            co_return;
    }
    // No exception here: the start goes on, and waitForApiReady decides whether the core came up.
    appLog(kTag + QStringLiteral("⚠️ 端口 ") + port + QStringLiteral(" 未能在 2s 内释放，继续尝试启动"));
}

QCoro::Task<> MihomoCoreService::handOff(std::shared_ptr<Process> process)
{
    const Lifetime::Watch alive = m_life.watch();
    QProcess *qprocess = process->process;
    Process *p = process.get();
    // Does not return: it kills the core, records the failed start and throws, so the code after
    // each call may rely on the tested condition. The core is not watched yet, so this kill is not
    // counted as a crash.
    const auto fail = [&](const QString &error) {
        appLog(kTag + QStringLiteral("写 stdin 失败: ") + error + QStringLiteral("，终止进程"));
        qprocess->kill();
        if (!m_startSignal)
            m_startSignal = false;
        throw CoreError(QStringLiteral("写配置到 mihomo stdin 失败: ") + error);
    };
    if (qprocess->write(m_configBytes) != m_configBytes.size())
        fail(qprocess->errorString());
    // Counts only once every byte has left for the pipe: a core that dies first gets the write error.
    const bool drained = co_await waitUntil(
        m_clock, process->changed,
        [p, qprocess] { return qprocess->bytesToWrite() == 0 || p->writeFailed || p->exited; }, kHandOffLimit);
    if (!alive.alive())
        co_return;
    // The pipe's own error comes first, as it tells more than the exit or time-out that may go
    // with it.
    if (p->writeFailed)
        fail(p->writeError);
    // The wait also ends when the core exits, so the buffer is tested again: bytes left over mean
    // the configuration did not get through. An exit with an empty buffer passes and is picked up
    // by watch().
    if (!drained || qprocess->bytesToWrite() > 0)
        fail(p->exited ? QStringLiteral("进程已退出") : QStringLiteral("写入超时"));
    // The end of input tells the core that the configuration is complete; with the pipe left open
    // it would go on reading.
    qprocess->closeWriteChannel();
    // With m_generation at 4, this core is stamped 5. A later stopProcess raises the counter to 6,
    // so onExited compares 5 with 6 and does not take the stop for a crash.
    ++m_generation;
    process->generation = m_generation;
}

void MihomoCoreService::watch(const std::shared_ptr<Process> &process)
{
    process->startMs = m_clock.nowMs();
    process->stderrBuffer.clear();
    m_outputLog.reset();
    process->watching = true;
    std::weak_ptr<Process> weak = process;
    connect(process->process, &QProcess::readyReadStandardOutput, process->process, [this, weak] {
        if (auto p = weak.lock())
            onOutput(p, false);
    });
    connect(process->process, &QProcess::readyReadStandardError, process->process, [this, weak] {
        if (auto p = weak.lock())
            onOutput(p, true);
    });
    // What the core wrote before now waits in the buffers.
    onOutput(process, false);
    onOutput(process, true);
    // The finished handler ran before watching was set and skipped its call, so it is made up for
    // here.
    if (process->exited)
        onExited(process);
}

void MihomoCoreService::onOutput(const std::shared_ptr<Process> &process, bool standardError)
{
    // stopProcess clears m_process before it ends the core, so whatever the core writes while
    // shutting down is left out of the log.
    if (m_process != process)
        return;
    const QByteArray bytes =
        standardError ? process->process->readAllStandardError() : process->process->readAllStandardOutput();
    const QString chunk = decodeOutput(bytes);
    if (chunk.isEmpty())
        return;
    // decodeOutput trims each chunk, so a line break is put back to keep the pieces apart in the
    // crash report.
    if (standardError)
        process->stderrBuffer += chunk + QLatin1Char('\n');
    m_outputLog.offer(standardError ? QStringLiteral("[mihomo stderr]") : QStringLiteral("[mihomo stdout]"), chunk);
}

void MihomoCoreService::onExited(const std::shared_ptr<Process> &process)
{
    // Output still in the buffers belongs to this run.
    onOutput(process, false);
    onOutput(process, true);
    const qint64 runMs = m_clock.nowMs() - process->startMs;
    const int code = process->exitCode;
    appLog(kTag + QStringLiteral("进程退出，退出码: ") + QString::number(code) + QStringLiteral(", 运行时长: ")
           + QString::number(runMs) + QStringLiteral("ms"));
    if (process->generation != m_generation) {
        appLog(kTag + QStringLiteral("旧进程退出，跳过"));
        return;
    }
    // A regular end breaks the series of crashes. A failed run that lasted kQuickCrash or longer
    // does neither: it is not counted, and it leaves the count as it is.
    if (code == 0) {
        m_crashWindow.reset();
        return;
    }
    if (runMs >= kQuickCrash.count())
        return;
    m_crashWindow.recordCrash();
    appLog(kTag + QStringLiteral("⚠️ 核心崩溃 (连续第 ") + QString::number(m_crashWindow.count())
           + QStringLiteral(" 次, exitCode=") + QString::number(code) + QStringLiteral(", ") + QString::number(runMs)
           + QStringLiteral("ms)"));
    Json details = Json::object();
    details["corePath"] = m_corePath.toStdString();
    details["exitCode"] = code;
    details["elapsedMs"] = runMs;
    const QString stderrText = process->stderrBuffer.trimmed();
    if (!stderrText.isEmpty())
        details["stderr"] = stderrText.toStdString();
    // Timers that fired go with the next report; none is freed inside its own time-out.
    std::erase_if(m_reportTimers, [](const std::shared_ptr<Timer> &t) { return !t->isActive(); });
    auto timer = std::shared_ptr<Timer>(m_clock.createTimer());
    m_reportTimers.push_back(timer);
    // The callback uses the service, so the timer is kept in m_reportTimers, which the destructor
    // clears. stopProcess does not clear it: a report already due still goes out after a stop.
    timer->start(m_timing.crashReportDelay, false, [this, details] {
        m_errors.publish({CoreErrorKind::antivirusBlocked, details});
    });
}

QCoro::Task<> MihomoCoreService::waitForApiReady(std::shared_ptr<Process> process)
{
    const Lifetime::Watch alive = m_life.watch();
    // A core that has ended cannot become ready, and whoever answers then is not our core.
    const auto checkRunning = [&] {
        if (process->exited)
            throw CoreError(QStringLiteral("mihomo 进程在 API 就绪前已退出（退出码 ")
                            + QString::number(process->exitCode) + QStringLiteral("）"));
    };
    for (int attempt = 1; attempt <= m_timing.apiAttempts; ++attempt) {
        checkRunning();
        std::optional<HttpResponse> response;
        // A refused or timed-out request is expected while the core is still starting and counts
        // as one failed attempt.
        try {
            response =
                co_await m_requests.send("GET", QStringLiteral("/version"), std::nullopt, m_timing.apiAttemptLimit);
        } catch (const std::exception &) {
        }
        if (!alive.alive())
            co_return;
        // Ready means status 200 with a JSON object as body. The version is only logged: a string
        // as it is, any other value as JSON text, a missing one as "unknown".
        if (response && response->statusCode == 200) {
            try {
                const Json body = parseJson(response->body);
                if (body.is_object()) {
                    checkRunning();
                    const auto version = body.find("version");
                    const QString text = version != body.end() && version->is_string()
                                             ? QString::fromStdString(version->get<std::string>())
                                         : version != body.end() ? QString::fromStdString(version->dump())
                                                                 : QStringLiteral("unknown");
                    appLog(kTag + QStringLiteral("API 就绪（第") + QString::number(attempt)
                           + QStringLiteral("次尝试），版本: ") + text);
                    co_return;
                }
            } catch (const JsonError &) {
            }
        }
        checkRunning();
        co_await m_clock.sleep(m_timing.apiPause);
        if (!alive.alive())
            co_return;
    }
    // The longest the loop can take, apart from overhead: 3 attempts with a limit of 1000 ms and a
    // pause of 500 ms would give 3 * 1500 = 4500 ms.
    const qint64 totalMs = m_timing.apiAttempts * (m_timing.apiAttemptLimit + m_timing.apiPause).count();
    throw CoreError(QStringLiteral("mihomo HTTP API 启动超时（约") + QString::number(totalMs) + QStringLiteral("ms / ")
                    + QString::number(m_timing.apiAttempts) + QStringLiteral("次尝试）"));
}

// A best effort before the core is ended: errors and other status codes are logged and swallowed,
// so they cannot keep stopProcess from going on. The limit of 2000 ms bounds the delay when the
// API hangs.
QCoro::Task<> MihomoCoreService::switchTunOff()
{
    const Lifetime::Watch alive = m_life.watch();
    Json body = Json::object();
    body["tun"] = Json::object({{"enable", false}});
    std::optional<HttpResponse> response;
    QString error;
    try {
        response = co_await m_requests.send("PATCH", QStringLiteral("/configs"), body, Millis(2000));
    } catch (const TransportError &e) {
        error = e.message();
    } catch (const std::exception &e) {
        error = errorText(e);
    }
    if (!alive.alive())
        co_return;
    if (!response) {
        appLog(kTag + QStringLiteral("TUN 优雅关闭失败（忽略）: ") + error);
        co_return;
    }
    if (response->statusCode == 200 || response->statusCode == 204) {
        appLog(kTag + QStringLiteral("✅ TUN 优雅关闭请求已发送"));
        // Gives the core time to take the device down before stopProcess terminates it.
        co_await m_clock.sleep(Millis(150));
    } else {
        appLog(kTag + QStringLiteral("TUN 优雅关闭：API 返回 ") + QString::number(response->statusCode)
               + QStringLiteral("（忽略）"));
    }
}

QCoro::Task<bool> MihomoCoreService::stopProcess()
{
    const Lifetime::Watch alive = m_life.watch();
    // Raised before the first wait, so that a core which ends at any point during the stop already
    // counts as an old one.
    ++m_generation;
    if (std::shared_ptr<Process> process = m_process) {
        co_await switchTunOff();
        if (!alive.alive())
            co_return true;
        // Another call may have changed m_process during the wait, so only this core is released.
        // The local reference keeps the record alive for the steps below.
        if (m_process == process)
            m_process.reset();
        Process *p = process.get();
        if (!p->exited && p->process->state() != QProcess::NotRunning) {
            // Asks first and kills only when terminateWait runs out. The result of the second wait
            // is not tested: the record's destructor kills and reaps a process that is still there
            // when the last reference goes.
            p->process->terminate();
            const bool ended = co_await waitUntil(
                m_clock, process->changed, [p] { return p->exited; }, m_timing.terminateWait);
            if (!alive.alive())
                co_return true;
            if (!ended) {
                appLog(kTag + QStringLiteral("等待进程退出超时，升级到 SIGKILL"));
                p->process->kill();
                co_await waitUntil(
                    m_clock, process->changed, [p] { return p->exited; }, m_timing.killWait);
                if (!alive.alive())
                    co_return true;
            }
        }
        disconnect(p->process, &QProcess::readyReadStandardOutput, nullptr, nullptr);
        disconnect(p->process, &QProcess::readyReadStandardError, nullptr, nullptr);
    }
    // Done even when no core was running. Afterwards a start needs a new configuration, since
    // runStart refuses empty bytes.
    wipeConfigBytes();
    m_startSignal.reset();
    co_return true;
}

void MihomoCoreService::wipeConfigBytes()
{
    if (m_configBytes.isEmpty())
        return;
    // Our own copy: detach first so that no buffer shared with a caller is zeroed.
    std::memset(m_configBytes.data(), 0, size_t(m_configBytes.size()));
    m_configBytes.clear();
}

}  // namespace tamsel
