/*
 * Reads an os-release style file of KEY=value lines and takes the product name from PRETTY_NAME,
 * or from NAME when that is missing or empty. The build number stays 0.
 */
#include "net/DeviceInfoSource.h"

#include <QFile>

#include <stdexcept>

namespace tamsel {

OsReleaseDeviceInfo::OsReleaseDeviceInfo(QString path) : m_path(std::move(path)) {}

QCoro::Task<DeviceInfo> OsReleaseDeviceInfo::read()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read " + m_path + ": " + file.errorString()).toStdString());
    DeviceInfo info;
    QString name;
    for (const QByteArray &rawLine : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        const qsizetype eq = line.indexOf(u'=');
        // Skips lines without "=" and those with nothing before it.
        if (eq <= 0)
            continue;
        QString value = line.mid(eq + 1).trimmed();
        // Strips one matching pair of quotes: "Some OS" in quotes loses both, while a lone quote,
        // being shorter than two characters, is kept.
        if (value.size() >= 2 && (value.startsWith(u'"') || value.startsWith(u'\'')) && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        const QString key = line.left(eq);
        if (key == u"PRETTY_NAME")
            info.productName = value;
        else if (key == u"NAME")
            name = value;
    }
    if (info.productName.isEmpty())
        info.productName = name;
    co_return info;
}

}  // namespace tamsel
