// Dial-up adapter detection: the parsing of ipconfig's listing, and detectPppoe
// running the ipconfig stand-in in a temporary state folder.

#include "connection/NetworkInterfaceUtils.h"
#include "platform/SystemCommands.h"
#include "support/TestUtil.h"
#include "util/Clock.h"
#include "util/Json.h"
#include "util/Log.h"

#include <QDir>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tamsel;
using testutil::runSync;

namespace {

// An English Windows listing, CRLF as ipconfig writes it: a PPPoE miniport that
// must not count, a dial-up adapter, and one with a two-word name and a blank before the colon.
const QByteArray kEnglishListing = "\r\n"
                                   "Windows IP Configuration\r\n"
                                   "\r\n"
                                   "   Host Name . . . . . . . . . . . . : DESKTOP-7K2Q\r\n"
                                   "   Node Type . . . . . . . . . . . . : Hybrid\r\n"
                                   "\r\n"
                                   "Ethernet adapter Ethernet:\r\n"
                                   "\r\n"
                                   "   Media State . . . . . . . . . . . : Media disconnected\r\n"
                                   "   Description . . . . . . . . . . . : WAN Miniport (PPPOE)\r\n"
                                   "   Physical Address. . . . . . . . . : 00-E0-4C-68-12-34\r\n"
                                   "\r\n"
                                   "PPP adapter Broadband Connection:\r\n"
                                   "\r\n"
                                   "   Connection-specific DNS Suffix  . : \r\n"
                                   "   Description . . . . . . . . . . . : Broadband Connection\r\n"
                                   "   IPv4 Address. . . . . . . . . . . : 100.64.12.7(Preferred)\r\n"
                                   "   Default Gateway . . . . . . . . . : 0.0.0.0\r\n"
                                   "\r\n"
                                   "Wireless LAN adapter Wi-Fi:\r\n"
                                   "\r\n"
                                   "   Media State . . . . . . . . . . . : Media disconnected\r\n"
                                   "\r\n"
                                   "PPP adapter Office VPN :\r\n"
                                   "\r\n"
                                   "   Description . . . . . . . . . . . : Office VPN\r\n";

const QByteArray kChineseListing = "\r\n"
                                   "Windows IP 配置\r\n"
                                   "\r\n"
                                   "   主机名  . . . . . . . . . . . . . : DESKTOP-7K2Q\r\n"
                                   "\r\n"
                                   "以太网适配器 以太网:\r\n"
                                   "\r\n"
                                   "   媒体状态  . . . . . . . . . . . . : 媒体已断开连接\r\n"
                                   "\r\n"
                                   "PPP 适配器 宽带连接:\r\n"
                                   "\r\n"
                                   "   描述. . . . . . . . . . . . . . . : 宽带连接\r\n"
                                   "   IPv4 地址 . . . . . . . . . . . . : 100.64.12.7(首选)\r\n"
                                   "\r\n"
                                   "无线局域网适配器 WLAN:\r\n"
                                   "\r\n"
                                   "   媒体状态  . . . . . . . . . . . . : 媒体已断开连接\r\n";

const QString kFailure = QStringLiteral("[NetworkInterfaceUtils] PPPoE 检测异常: ");

// The ipconfig stand-in beside the test binary, with its state in a temporary folder.
class PppoeDetection : public ::testing::Test {
protected:
    QString stateDir() const { return dir.filePath(QStringLiteral("wincmd")); }
    void writeListing(const QByteArray &bytes)
    {
        QDir().mkpath(stateDir());
        testutil::writeFile(QDir(stateDir()).filePath(QStringLiteral("ipconfig-all.txt")), bytes);
    }

    QTemporaryDir dir;
    SystemClock clock;
    StandinSystemCommands commands{clock, stateDir()};
    NetworkInterfaceUtils interfaces{commands};
    LogCapture logs;
};

}  // namespace

TEST(PppoeAdaptersFromIpconfig, HeadingsOfBothLanguages)
{
    const struct {
        const char *name;
        QString text;
        QStringList adapters;
    } cases[] = {
        {"empty", QString(), {}},
        {"no PPP adapter",
         QStringLiteral("Ethernet adapter Ethernet:\n\n   Description . . : WAN Miniport (PPPOE)\n"),
         {}},
        {"lower case, two words, blank before the colon",
         QStringLiteral("ppp ADAPTER My Dialup :\n"),
         {QStringLiteral("My Dialup")}},
        {"Chinese", QStringLiteral("PPP 适配器 宽带连接:\r\n"), {QStringLiteral("宽带连接")}},
        {"up to the first colon", QStringLiteral("PPP adapter a:b:\n"), {QStringLiteral("a")}},
        {"duplicates kept, in order",
         QStringLiteral("PPP adapter B:\nPPP adapter A:\nPPP adapter B:\n"),
         {QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("B")}},
        // The name must sit on the heading's own line.
        {"no colon on the line", QStringLiteral("PPP adapter Dial\nDescription : x\n"), {}},
        {"blank name skipped", QStringLiteral("PPP adapter  :\nPPP adapter Real:\n"), {QStringLiteral("Real")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NetworkInterfaceUtils::pppoeAdaptersFromIpconfig(c.text), c.adapters);
    }
}

TEST_F(PppoeDetection, ReadsTheListingOfEitherLanguage)
{
    const struct {
        const char *name;
        QByteArray listing;
        QStringList adapters;
    } cases[] = {
        {"English", kEnglishListing, {QStringLiteral("Broadband Connection"), QStringLiteral("Office VPN")}},
        {"Chinese", kChineseListing, {QStringLiteral("宽带连接")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeListing(c.listing);
        EXPECT_EQ(runSync(interfaces.detectPppoe()), c.adapters);
    }
    EXPECT_FALSE(logs.contains(kFailure));
    // The exact command line ran, once per detection.
    const QByteArray log = testutil::readFile(QDir(stateDir()).filePath(QStringLiteral("commands.log")));
    EXPECT_EQ(log, "{\"program\":\"ipconfig\",\"args\":[\"/all\"],\"exitCode\":0}\n"
                   "{\"program\":\"ipconfig\",\"args\":[\"/all\"],\"exitCode\":0}\n");
}

TEST_F(PppoeDetection, FailuresGiveAnEmptyListAndALogLine)
{
    // The Chinese listing in the GBK code page is no text in this system's encoding (UTF-8).
    writeListing("PPP \xca\xca\xc5\xe4\xc6\xf7 \xbf\xed\xb4\xf8\xc1\xac\xbd\xd3:\r\n");
    EXPECT_EQ(runSync(interfaces.detectPppoe()), QStringList());
    EXPECT_TRUE(logs.contains(kFailure + QStringLiteral("ipconfig's output is not text in the system encoding")));

    // No ipconfig where the programs are looked for.
    QTemporaryDir empty;
    StandinSystemCommands missing(clock, stateDir(), empty.path());
    NetworkInterfaceUtils noTool(missing);
    EXPECT_EQ(runSync(noTool.detectPppoe()), QStringList());
    EXPECT_EQ(logs.count(kFailure), 2) << logs.lines().join(u'\n').toStdString();
}

TEST_F(PppoeDetection, WithoutAListingTheStandInListsThisMachinesAdapters)
{
    const CommandResult run = runSync(commands.run(QStringLiteral("ipconfig"), {QStringLiteral("/all")}));
    ASSERT_TRUE(run.started) << run.error.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    const QString text = QString::fromUtf8(run.output);
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("\nWindows IP Configuration\n\n   Host Name . . . . . . . . . . . . : ")))
        << text.toStdString();

    // One heading per adapter but the loopback one, in the system's order; PPP ones as the detection reads them.
    QStringList expected;
    QStringList ppp;
    for (const QNetworkInterface &adapter : QNetworkInterface::allInterfaces()) {
        if (adapter.type() == QNetworkInterface::Loopback)
            continue;
        expected << adapter.humanReadableName();
        if (adapter.type() == QNetworkInterface::Ppp)
            ppp << adapter.humanReadableName();
    }
    static const QRegularExpression heading(QStringLiteral("^(?:Ethernet|Wireless LAN|PPP|Unknown) adapter (.+):$"),
                                            QRegularExpression::MultilineOption);
    QStringList headed;
    for (auto it = heading.globalMatch(text); it.hasNext();)
        headed << it.next().captured(1);
    EXPECT_EQ(headed, expected) << text.toStdString();
    EXPECT_EQ(NetworkInterfaceUtils::pppoeAdaptersFromIpconfig(text), ppp);
    EXPECT_EQ(runSync(interfaces.detectPppoe()), ppp);

    // Anything but /all is refused as ipconfig refuses it.
    const CommandResult bad = runSync(commands.run(QStringLiteral("ipconfig"), {QStringLiteral("/bogus")}));
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.output.contains("Error: unrecognized or incomplete command line."));
}
