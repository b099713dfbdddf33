/*
 * Starts the fake panel as a child process, takes its URL from the first line it prints, and reads
 * back the requests it recorded. Both constructors end in start(), the one place that sets the
 * URL. The query methods reread the record file on each call, so they see requests made since the
 * last one. The free functions run the command-line client in a controlled environment and pick
 * headers out of a record.
 */
#include "net/v2board/FakePanelProcess.h"

#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>

#include <stdexcept>

namespace testnet {

using namespace std::chrono_literals;
using tamsel::Json;

FakePanelProcess::FakePanelProcess(const Json &scenario, QStringList extraArgs)
{
    const QString file = m_dir.filePath(QStringLiteral("scenario.json"));
    testutil::writeFile(file, QByteArray::fromStdString(tamsel::dumpCompact(scenario)));
    start(file, std::move(extraArgs));
}

FakePanelProcess::FakePanelProcess(const QString &scenarioFile, QStringList extraArgs)
{
    start(scenarioFile, std::move(extraArgs));
}

FakePanelProcess::~FakePanelProcess()
{
    // m_dir is declared before m_process and so is destroyed after it: the folder outlives the
    // child that writes there.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
    }
}

QString FakePanelProcess::binary(const char *name)
{
    return QCoreApplication::applicationDirPath() + u'/' + QLatin1String(name);
}

void FakePanelProcess::start(const QString &scenarioFile, QStringList extraArgs)
{
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder for the fake panel");
    m_process.start(binary("tesmer-fakepanel"),
                    QStringList{"--scenario", scenarioFile, "--record", recordPath()} + extraArgs);
    if (!m_process.waitForStarted(10000))
        return;
    // An early exit also ends the wait, so a failed start need not use up the 30 seconds; with
    // nothing to read, the URL stays empty.
    testutil::waitUntil([&] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }, 30s);
    m_url = QString::fromUtf8(m_process.readLine().trimmed());
}

QList<Json> FakePanelProcess::records() const
{
    QFile file(recordPath());
    QList<Json> out;
    if (!file.open(QIODevice::ReadOnly))
        return out;
    QByteArray text = file.readAll();
    // The panel may be writing a line right now: only whole lines count.
    text.truncate(text.lastIndexOf('\n') + 1);
    // A file without a newline gives lastIndexOf -1 and is cut to length 0, so it yields no
    // records. Text that ends in a newline splits into a last empty element, which is skipped.
    for (const QByteArray &line : text.split('\n')) {
        if (!line.isEmpty())
            out.append(tamsel::parseJson(line));
    }
    return out;
}

QStringList FakePanelProcess::basesOf(const QString &panelPath) const
{
    QStringList out;
    for (const Json &r : records()) {
        if (r.value("panelPath", std::string()) == panelPath.toStdString())
            out.append(QString::fromStdString(r.value("base", std::string())));
    }
    return out;
}

Json FakePanelProcess::lastRecord() const
{
    const QList<Json> all = records();
    return all.isEmpty() ? Json::object() : all.back();
}

// waitForFinished() returns false for a process that has already ended, so a second call reports
// false even after a normal end.
bool FakePanelProcess::stop()
{
    m_process.terminate();
    return m_process.waitForFinished(30000) && m_process.exitStatus() == QProcess::NormalExit
           && m_process.exitCode() == 0;
}

CliRun runPanelCli(const QStringList &args, const QString &dataDir, const QStringList &extra)
{
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAMSEL_DATA_DIR"), dataDir);
    env.remove(QStringLiteral("TAMSEL_CONFIG_FILE"));
    // Applied last, so an entry can override the two variables above. Only the first equals sign
    // splits: A=b=c sets A to b=c.
    for (const QString &entry : extra)
        env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    cli.setProcessEnvironment(env);
    cli.start(FakePanelProcess::binary("tesmer-cli"), args);
    if (!cli.waitForStarted(10000) || !cli.waitForFinished(60000))
        return {};
    return {cli.exitCode(), cli.readAllStandardOutput(), cli.readAllStandardError()};
}

std::optional<QString> recordedHeader(const Json &record, const QString &name)
{
    for (const Json &pair : record.value("headers", Json::array())) {
        const QString n = QString::fromStdString(pair.at(0).get<std::string>());
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromStdString(pair.at(1).get<std::string>());
    }
    return std::nullopt;
}

QStringList recordedHeaderNames(const Json &record)
{
    QStringList out;
    for (const Json &pair : record.value("headers", Json::array()))
        out.append(QString::fromStdString(pair.at(0).get<std::string>()));
    return out;
}

}  // namespace testnet
