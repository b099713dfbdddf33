/*
 * Runs the core as a child process and gives tests what they need around it: input bytes, free
 * ports, configuration text and HTTP requests. A test builds YAML with config, encodes it and
 * hands it to a CoreProcess, which writes it to standard input and gathers both output streams in
 * two buffers. The buffers grow through collect, called from the readyRead signals and again by
 * the waits and getters. Once the ready line shows up, rest can talk to the controller port.
 */
#include "CoreHarness.h"

#include "crypto/CryptoPrimitives.h"
#include "crypto/KeyMaterial.h"
#include "crypto/VorlaCrypto.h"
#include "crypto/VorlaHandoff.h"
#include "support/LoopbackListeners.h"
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>

#include <csignal>
#include <cstdio>

namespace standintest {

QString corePath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("VorlaCore_amd64"));
}

quint16 freePort(const QHostAddress &address)
{
    return testutil::freeServerPort(address);
}

QByteArray framedContainer(const QByteArray &yaml)
{
    tamsel::VorlaCrypto crypto;
    return tamsel::VorlaHandoff().buildHandoffBytes(crypto.encryptBytes(yaml));
}

QByteArray bareContainer(const QByteArray &yaml)
{
    tamsel::VorlaCrypto crypto;
    return crypto.encryptBytes(yaml);
}

QByteArray frameOnly()
{
    return tamsel::VorlaHandoff().buildFrame();
}

QByteArray frameKey()
{
    return tamsel::KeyMaterial::builtIn().frameKey;
}

// The search for these texts is case-sensitive, so the frame key is listed in both lower-case and
// upper-case hex.
QList<QByteArray> keyMaterialTexts()
{
    const auto &keys = tamsel::KeyMaterial::builtIn();
    return {keys.aesKey.toUtf8(), keys.aesIv.toUtf8(), keys.frameKey.toHex(), keys.frameKey.toHex().toUpper()};
}

CoreProcess::CoreProcess()
{
    m_process.setProgram(corePath());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These inserts replace inherited values, so Go runtime settings in the tester's own shell do
    // not change how the core behaves.
    env.insert(QStringLiteral("GOTRACEBACK"), QStringLiteral("none"));
    env.insert(QStringLiteral("GODEBUG"), QStringLiteral("panicnil=1"));
    env.insert(QStringLiteral("VORLA_EPHEMERAL"), QStringLiteral("1"));
    m_process.setProcessEnvironment(env);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { collect(); });
    QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { collect(); });
}

// Members are destroyed in reverse order, so m_process outlives m_out and m_err. Ending the core
// here lets its last output reach collect while both buffers still exist.
CoreProcess::~CoreProcess()
{
    if (running()) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void CoreProcess::start(const QStringList &args, const QByteArray &input, bool closeInput)
{
    m_process.setArguments(args);
    m_process.start();
    if (!m_process.waitForStarted(10000))
        return;
    feed(input, closeInput);
}

void CoreProcess::feed(const QByteArray &input, bool close)
{
    if (!input.isEmpty())
        m_process.write(input);
    // The write above only queues bytes, and the channel closes after the queue has gone out, so
    // closing right away loses nothing.
    if (close)
        m_process.closeWriteChannel();
}

bool CoreProcess::waitUntilHandlingSignals(std::chrono::milliseconds limit)
{
    const QString status = "/proc/" + QString::number(m_process.processId()) + "/status";
    return testutil::waitUntil(
        [&] {
            // SigCgt is a hex mask of caught signals, with signal n at bit n - 1. SIGTERM is 15,
            // so a mask of 4000 shifted right by 14 gives 1.
            for (const QByteArray &line : testutil::readFile(status).split('\n'))
                if (line.startsWith("SigCgt:"))
                    return ((line.sliced(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1) != 0;
            return false;
        },
        limit);
}

bool CoreProcess::startWithConfig(const QByteArray &yaml, const QString &home)
{
    start({QStringLiteral("-d"), home.isEmpty() ? QDir::tempPath() : home, QStringLiteral("-f"), QStringLiteral("-")},
          framedContainer(yaml));
    if (waitForOutput("msg=\"ready:"))
        return true;
    // The core's own words say why it did not start (a port taken, a refused file).
    std::fprintf(stderr, "core did not start:\n%s%s\n", m_out.constData(), m_err.constData());
    return false;
}

void CoreProcess::collect()
{
    m_out += m_process.readAllStandardOutput();
    m_err += m_process.readAllStandardError();
}

bool CoreProcess::waitForOutput(const QByteArray &needle, std::chrono::milliseconds limit)
{
    // A core that has ended will not print it any more.
    testutil::waitUntil(
        [&] {
            collect();
            return m_out.contains(needle) || !running();
        },
        limit);
    // Picks up what arrived after the last poll. Only the text decides the result, so a core that
    // printed the needle and then ended still counts as a success.
    collect();
    return m_out.contains(needle);
}

bool CoreProcess::waitForExit(std::chrono::milliseconds limit)
{
    const bool ended = testutil::waitUntil([&] { return !running(); }, limit);
    collect();
    return ended;
}

void CoreProcess::sendSignal(int signalNumber)
{
    ::kill(pid_t(m_process.processId()), signalNumber);
}

QByteArray CoreProcess::out()
{
    collect();
    return m_out;
}

QByteArray CoreProcess::err()
{
    collect();
    return m_err;
}

nlohmann::ordered_json HttpResult::json() const
{
    // With exceptions turned off, a body that is not JSON gives a discarded value, for which
    // is_object() is false.
    return nlohmann::ordered_json::parse(body.toStdString(), nullptr, false);
}

HttpResult rest(const QByteArray &verb, quint16 port, const QByteArray &encodedPath, const QByteArray &body,
                const QByteArray &authorization)
{
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(port) + encodedPath));
    // Shorter than the 20 s wait below, so a core that never answers still leaves a finished
    // reply, with status 0.
    request.setTransferTimeout(15000);
    if (!authorization.isNull())
        request.setRawHeader("Authorization", authorization);
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, verb, body));
    testutil::waitUntil([&] { return reply->isFinished(); }, 20s);
    HttpResult result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    return result;
}

QByteArray config(quint16 mixedPort, quint16 controllerPort, const QByteArray &secret, const QByteArray &extra)
{
    QByteArray text = "mixed-port: " + QByteArray::number(mixedPort) + "\n";
    text += "external-controller: 127.0.0.1:" + QByteArray::number(controllerPort) + "\n";
    // The secret goes between the quotes unescaped, so it must not contain a double quote or a
    // backslash.
    text += "secret: \"" + secret + "\"\n";
    text += "allow-lan: false\nmode: rule\nlog-level: info\n";
    return text + extra;
}

}  // namespace standintest
