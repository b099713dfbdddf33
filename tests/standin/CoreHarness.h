#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>

namespace standintest {

using namespace std::chrono_literals;

// A deadline for the core's own work. Sanitized builds run several times slower,
// so a deadline there is stretched; it still catches a core that waits or hangs.
constexpr std::chrono::milliseconds deadline(std::chrono::milliseconds normal)
{
#if defined(__SANITIZE_ADDRESS__)
    return normal * 5;
#else
    return normal;
#endif
}

// The stand-in core next to the test binary.
QString corePath();

// A port that was free a moment ago on `address`, a new one on each call.
quint16 freePort(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));

// What the client writes on the core's standard input, built by the app's own encoder.
QByteArray framedContainer(const QByteArray &yaml);
QByteArray bareContainer(const QByteArray &yaml);
QByteArray frameOnly();
// The frame key of this build, for re-signing a frame that a test changed.
QByteArray frameKey();
// Key material as text, to prove that no output ever shows it.
QList<QByteArray> keyMaterialTexts();

// The core as a child process, started the way the client starts it.
class CoreProcess {
public:
    CoreProcess();
    ~CoreProcess();
    CoreProcess(const CoreProcess &) = delete;
    CoreProcess &operator=(const CoreProcess &) = delete;

    // Runs the core with `args`, writes `input` and closes standard input.
    void start(const QStringList &args, const QByteArray &input, bool closeInput = true);
    // Writes to standard input, then closes it when `close` is set.
    void feed(const QByteArray &input, bool close = true);
    // True once the core has reached its own code: it has its SIGTERM handler.
    bool waitUntilHandlingSignals(std::chrono::milliseconds limit = 10s);
    // -d <home> -f -, with a framed container of `yaml`; waits until the core is ready.
    bool startWithConfig(const QByteArray &yaml, const QString &home = {});

    bool waitForOutput(const QByteArray &needle, std::chrono::milliseconds limit = 10s);
    bool waitForExit(std::chrono::milliseconds limit);
    void sendSignal(int signalNumber);

    bool running() const { return m_process.state() != QProcess::NotRunning; }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    int exitCode() const { return m_process.exitCode(); }
    QByteArray out();
    QByteArray err();

private:
    void collect();

    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

struct HttpResult {
    int status = 0;  // 0: no HTTP answer
    QByteArray body;
    QByteArray contentType;
    nlohmann::ordered_json json() const;
};

// One request to the controller; `authorization` is the whole header value, left out when null.
HttpResult rest(const QByteArray &verb, quint16 port, const QByteArray &encodedPath, const QByteArray &body = {},
                const QByteArray &authorization = {});

// A configuration with the given ports, secret and extra YAML appended.
QByteArray config(quint16 mixedPort, quint16 controllerPort, const QByteArray &secret, const QByteArray &extra);

}  // namespace standintest
