#pragma once

#include "core/CoreOutputLog.h"
#include "core/CorePorts.h"
#include "core/CoreRequests.h"
#include "core/CrashWindow.h"
#include "util/Async.h"
#include "util/Clock.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

class QProcess;

namespace tamsel {

class ControllerSecret;
class CoreErrorBus;
class CoreExecutable;
class SystemCommands;
class VorlaCrypto;

struct InitCoreParams {
    QString homeDir;
    int version = 0;
    Json toJson() const;  // {"home-dir", "version"}
};

struct SetupConfigParams {
    QByteArray data;      // the hand-off bytes
    Json toJson() const;  // {"data": base64}
};

// Owns the one core child process: starts it with the hand-off on standard
// input, waits for its controller, logs its output under a limit, watches its
// exit and holds starts back after repeated quick crashes.
class MihomoCoreService : public QObject {
    Q_OBJECT
public:
    struct Timing {
        Millis versionProbeLimit{5000};
        int portFreeAttempts = 10;
        Millis portFreePause{200};
        int apiAttempts = 20;
        Millis apiAttemptLimit{1000};
        Millis apiPause{300};
        Millis terminateWait{5000};
        Millis killWait{2000};
        Millis crashReportDelay{50};
    };
    // A core that ends with another code sooner than this after the hand-off crashed.
    static constexpr Millis kQuickCrash{10'000};

    struct Dependencies {
        Clock &clock;
        SystemCommands &commands;
        CoreExecutable &executable;
        ControllerSecret &secret;
        CoreErrorBus &errors;
        VorlaCrypto &crypto;
        CorePorts ports;
    };

    explicit MihomoCoreService(Dependencies deps, QObject *parent = nullptr);
    MihomoCoreService(Dependencies deps, Timing timing, QObject *parent = nullptr);
    ~MihomoCoreService() override;

    QCoro::Task<bool> init(InitCoreParams params);
    // "" when the core runs with the configuration, "[preValidate] <reason>" when
    // the bytes were refused (a running core is left alone); throws CoreError
    // when the core does not start.
    QCoro::Task<QString> setupConfig(SetupConfigParams params);
    QCoro::Task<bool> stopProcess();
    QCoro::Task<QString> start();
    QCoro::Task<bool> startListener();
    QString resolveCorePath();

    // "" when the bytes are acceptable, else the reason.
    QString preValidate(const QByteArray &bytes) const;

    CoreRequests &requests() { return m_requests; }
    const CorePorts &ports() const { return m_ports; }
    const QString &homeDir() const { return m_homeDir; }

    bool isStartSignalSettled() const { return m_startSignal.has_value(); }
    std::optional<bool> startSignal() const { return m_startSignal; }
    // The held process, also after it ended, until the next start or stop.
    std::optional<qint64> pid() const;
    bool isRunning() const;
    int crashCount() const { return m_crashWindow.count(); }

private:
    struct Process;

    QCoro::Task<QString> applyConfig(QByteArray bytes);
    QCoro::Task<> startProcess();
    QCoro::Task<> runStart();
    QCoro::Task<> probeVersion(QString corePath);
    QCoro::Task<> killStaleProcesses(QString corePath);
    QCoro::Task<> handOff(std::shared_ptr<Process> process);
    void watch(const std::shared_ptr<Process> &process);
    void onOutput(const std::shared_ptr<Process> &process, bool standardError);
    void onExited(const std::shared_ptr<Process> &process);
    QCoro::Task<> waitForApiReady(std::shared_ptr<Process> process);
    QCoro::Task<> switchTunOff();
    // Throws CoreError for the executable errors that the user must hear about.
    void classifyStartError(const QString &corePath, int code, const QString &message);
    void wipeConfigBytes();

    Clock &m_clock;
    SystemCommands &m_commands;
    CoreExecutable &m_executable;
    ControllerSecret &m_secret;
    CoreErrorBus &m_errors;
    VorlaCrypto &m_crypto;
    CorePorts m_ports;
    Timing m_timing;

    std::shared_ptr<Process> m_process;
    std::optional<bool> m_startSignal;
    bool m_starting = false;
    int m_generation = 0;
    CrashWindow m_crashWindow;
    QString m_homeDir;
    QString m_corePath;
    QByteArray m_configBytes;
    CoreRequests m_requests;
    CoreOutputLog m_outputLog;
    // The setupConfig that runs now; later calls wait for it and look again.
    std::shared_ptr<detail::SharedResult<void>> m_setupInFlight;
    std::vector<std::shared_ptr<Timer>> m_reportTimers;
    Lifetime m_life;
};

}  // namespace tamsel
