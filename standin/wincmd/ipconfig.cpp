// The stand-in for Windows' ipconfig, enough of it for the dial-up adapter detection:
//
//   ipconfig /all   (the option in any case)
//
// With ipconfig-all.txt in the state folder it prints that file's bytes as they
// are (a test writes the listing of a machine of any language and code page);
// else an English listing of this machine's adapters in the layout of
// ipconfig /all, PPP ones headed "PPP adapter NAME:". Exit codes as on Windows:
// 0 on success, 1 on bad usage.

#include "WincmdState.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QSysInfo>

#include <cstdio>

using namespace tamsel::standin;

namespace {

const QString kFixtureName = QStringLiteral("ipconfig-all.txt");

int usageError()
{
    printError(QStringLiteral("Error: unrecognized or incomplete command line."));
    printError(QString());
    printError(QStringLiteral("USAGE:"));
    printError(QStringLiteral("    ipconfig [/allcompartments] [/? | /all]"));
    return 1;
}

// "   Label . . . . : value", the label padded with dot leaders so that the colons line up.
QString field(const QString &label, const QString &value)
{
    QString line = label;
    for (qsizetype i = line.size(); i < 33; ++i)
        line += i % 2 == 0 ? QLatin1Char('.') : QLatin1Char(' ');
    return QStringLiteral("   ") + line + QStringLiteral(" : ") + value;
}

QString headingKind(QNetworkInterface::InterfaceType type)
{
    switch (type) {
    case QNetworkInterface::Ethernet:
        return QStringLiteral("Ethernet adapter");
    case QNetworkInterface::Wifi:
        return QStringLiteral("Wireless LAN adapter");
    case QNetworkInterface::Ppp:
        return QStringLiteral("PPP adapter");
    default:
        return QStringLiteral("Unknown adapter");
    }
}

QStringList adapterLines(const QNetworkInterface &adapter)
{
    QStringList lines;
    lines << QString() << headingKind(adapter.type()) + QLatin1Char(' ') + adapter.humanReadableName() + u':'
          << QString();
    const bool connected = adapter.flags().testFlags(QNetworkInterface::IsUp | QNetworkInterface::IsRunning);
    if (!connected)
        lines << field(QStringLiteral("Media State"), QStringLiteral("Media disconnected"));
    lines << field(QStringLiteral("Connection-specific DNS Suffix"), QString())
          << field(QStringLiteral("Description"), adapter.name());
    if (const QString hardware = adapter.hardwareAddress(); !hardware.isEmpty())
        lines << field(QStringLiteral("Physical Address"), hardware.toUpper().replace(u':', u'-'));
    if (!connected)
        return lines;
    for (const QNetworkAddressEntry &entry : adapter.addressEntries()) {
        const QHostAddress address = entry.ip();
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            lines << field(QStringLiteral("IPv4 Address"), address.toString() + QStringLiteral("(Preferred)"))
                  << field(QStringLiteral("Subnet Mask"), entry.netmask().toString());
        } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            QHostAddress bare = address;
            bare.setScopeId(QString());
            const bool linkLocal = address.isLinkLocal();
            const QString text =
                linkLocal ? bare.toString() + u'%' + QString::number(adapter.index()) : bare.toString();
            lines << field(linkLocal ? QStringLiteral("Link-local IPv6 Address") : QStringLiteral("IPv6 Address"),
                           text + QStringLiteral("(Preferred)"));
        }
    }
    return lines;
}

void printListing()
{
    printOut(QString());
    printOut(QStringLiteral("Windows IP Configuration"));
    printOut(QString());
    printOut(field(QStringLiteral("Host Name"), QSysInfo::machineHostName()));
    // ipconfig leaves the loopback adapter out.
    for (const QNetworkInterface &adapter : QNetworkInterface::allInterfaces()) {
        if (adapter.type() == QNetworkInterface::Loopback)
            continue;
        for (const QString &line : adapterLines(adapter))
            printOut(line);
    }
}

int ipconfig(const WincmdState &state, const QStringList &arguments)
{
    if (arguments.size() != 1 || arguments[0].compare(QLatin1String("/all"), Qt::CaseInsensitive) != 0)
        return usageError();
    QFile fixture(QDir(state.dir()).filePath(kFixtureName));
    if (!fixture.exists()) {
        printListing();
        return 0;
    }
    if (!fixture.open(QIODevice::ReadOnly)) {
        printError(QStringLiteral("ipconfig: cannot read ") + fixture.fileName());
        return 1;
    }
    const QByteArray bytes = fixture.readAll();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return WincmdState::run(QStringLiteral("ipconfig"), argc, argv, ipconfig);
}
