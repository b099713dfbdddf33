#pragma once

#include "util/Json.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace testnet {

// tesmer-fakepanel as a child process on a free port, with its request record.
class FakePanelProcess {
public:
    // The scenario is written to a temporary file.
    explicit FakePanelProcess(const tamsel::Json &scenario, QStringList extraArgs = {});
    FakePanelProcess(const QString &scenarioFile, QStringList extraArgs);
    ~FakePanelProcess();

    FakePanelProcess(const FakePanelProcess &) = delete;
    FakePanelProcess &operator=(const FakePanelProcess &) = delete;

    // "http://127.0.0.1:PORT", or empty when it did not come up.
    const QString &url() const { return m_url; }
    // The API URL of one of the scenario's bases ("a" → url/a).
    QString base(const QString &name) const { return m_url + u'/' + name; }
    QString recordPath() const { return m_dir.filePath(QStringLiteral("record.jsonl")); }
    QString dirPath() const { return m_dir.path(); }

    // Every request so far, one JSON object each.
    QList<tamsel::Json> records() const;
    // The bases ("/a") the requests to one panel path arrived under, in order.
    QStringList basesOf(const QString &panelPath) const;
    tamsel::Json lastRecord() const;

    QProcess &process() { return m_process; }
    // SIGTERM, then whether it ended normally with exit 0.
    bool stop();

    // The path of the binary beside the test.
    static QString binary(const char *name);

private:
    void start(const QString &scenarioFile, QStringList extraArgs);

    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_url;
};

// One run of tesmer-cli from beside the test.
struct CliRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs tesmer-cli with TAMSEL_DATA_DIR set to `dataDir`, no TAMSEL_CONFIG_FILE
// and the `extra` variables; exit code -1 when it did not start or end in time.
CliRun runPanelCli(const QStringList &args, const QString &dataDir, const QStringList &extra = {});

// A header of a recorded request (first of that name, any case).
std::optional<QString> recordedHeader(const tamsel::Json &record, const QString &name);
// The recorded header names in the order they arrived.
QStringList recordedHeaderNames(const tamsel::Json &record);

}  // namespace testnet
