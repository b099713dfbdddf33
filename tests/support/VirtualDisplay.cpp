#include "VirtualDisplay.h"

#include <QStandardPaths>

namespace testutil {

VirtualDisplay::VirtualDisplay()
{
    if (!available())
        return;
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    // The server's own messages are no part of the test's output.
    m_server.setStandardErrorFile(QProcess::nullDevice());
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_server.waitForStarted(10000))
        return;
    // The number comes on a line of its own once the server accepts connections.
    QByteArray out;
    while (!out.contains('\n') && m_server.state() == QProcess::Running && m_server.waitForReadyRead(30000))
        out += m_server.readAllStandardOutput();
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (ok && number >= 0)
        m_display = QStringLiteral(":%1").arg(number);
}

VirtualDisplay::~VirtualDisplay()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

bool VirtualDisplay::available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty();
}

}  // namespace testutil
