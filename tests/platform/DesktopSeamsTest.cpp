// The desktop seams: which addresses leave the application, the desktop's
// opener through QDesktopServices, and the recording fakes.
#include "platform/Clipboard.h"
#include "platform/RecordingClipboard.h"
#include "platform/RecordingUrlLauncher.h"
#include "platform/UrlLauncher.h"
#include "support/RecordingCustomerService.h"
#include "support/TestUtil.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tamsel;

namespace {

// One address and whether the application may hand it to the desktop.
struct Address {
    const char *url;
    bool openable;
};

const Address kAddresses[] = {
    {"https://example.com/path?q=1", true},
    {"http://example.com", true},
    {"HTTPS://EXAMPLE.COM", true},
    {"  https://example.com  ", true},
    {"mailto:help@example.com", true},
    {"mailto:help@example.com?subject=Hi", true},
    {"tg://resolve?domain=tamsel", true},
    {"tg:resolve?domain=tamsel", true},
    {"", false},
    {"   ", false},
    {"example.com", false},
    {"/etc/passwd", false},
    {"file:///etc/passwd", false},
    {"javascript:alert(1)", false},
    {"ftp://example.com/a", false},
    {"data:text/html,hi", false},
    {"tamsel://open", false},
    {"http://", false},
    {"https:example.com", false},
    {"mailto:", false},
    {"http://exa mple.com", false},
    {"https://[::1", false},
};

// Stands in for the browser: QDesktopServices hands matching schemes here.
class SchemeSink : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public slots:
    // QDesktopServices finds this slot by its name "handle", so the class needs Q_OBJECT and the
    // name must match the string given to setUrlHandler.
    void handle(const QUrl &url) { opened.append(url.toString()); }
};

}  // namespace

TEST(UrlLauncher, OnlyWebMailAndTelegramAddressesOpen)
{
    for (const Address &a : kAddresses) {
        SCOPED_TRACE(a.url);
        EXPECT_EQ(UrlLauncher::isOpenable(QString::fromUtf8(a.url)), a.openable);
        RecordingUrlLauncher launcher;
        // The recording fake has to follow the same rule as the static check, or tests using it
        // would accept other addresses.
        EXPECT_EQ(launcher.canOpen(QString::fromUtf8(a.url)), a.openable);
    }
}

TEST(UrlLauncher, TheDesktopOpenerStartsOnlyWhatTheRuleLetsThrough)
{
    // The refused schemes get a handler as well, so an address that slipped through would land in
    // the sink and be counted instead of starting a real program.
    const QStringList schemes = {"http", "https", "mailto", "tg", "file", "javascript", "ftp", "data", "tamsel"};
    SchemeSink sink;
    for (const QString &scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &sink, "handle");

    DesktopUrlLauncher launcher;
    for (const Address &a : kAddresses) {
        SCOPED_TRACE(a.url);
        // Cleared per address, so the count below belongs to this one alone.
        sink.opened.clear();
        EXPECT_EQ(launcher.open(QString::fromUtf8(a.url)), a.openable);
        EXPECT_EQ(sink.opened.size(), a.openable ? 1 : 0);
    }
    // The handlers point at the local sink and have to be removed before it is destroyed.
    for (const QString &scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

// The rule comes before the set answer: the file address is refused and not recorded. Addresses
// that pass are recorded even when the answer is a refusal or an exception, which makes three
// entries from four calls.
TEST(RecordingUrlLauncher, RecordsWhatWouldOpenAndAnswersAsSet)
{
    RecordingUrlLauncher launcher;
    EXPECT_TRUE(launcher.open(QStringLiteral("https://a.example")));
    EXPECT_FALSE(launcher.open(QStringLiteral("file:///etc/passwd")));
    launcher.setAnswer(RecordingUrlLauncher::Answer::refused);
    EXPECT_FALSE(launcher.open(QStringLiteral("mailto:x@example.com")));
    launcher.setAnswer(RecordingUrlLauncher::Answer::throws);
    EXPECT_THROW(launcher.open(QStringLiteral("tg://resolve?domain=x")), std::runtime_error);
    EXPECT_EQ(launcher.launched(), QStringList({"https://a.example", "mailto:x@example.com", "tg://resolve?domain=x"}));
}

TEST(Clipboard, TheSystemClipboardAndTheRecordingOneHoldText)
{
    SystemClipboard system;
    system.setText(QStringLiteral("订阅链接 https://a.example/s?token=1"));
    EXPECT_EQ(system.text(), QStringLiteral("订阅链接 https://a.example/s?token=1"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), system.text());

    RecordingClipboard recording;
    // Before the first write there is no current value, while text() gives an empty string.
    EXPECT_EQ(recording.current(), std::nullopt);
    EXPECT_EQ(recording.text(), QString());
    recording.setText(QStringLiteral("one"));
    recording.setText(QStringLiteral("two"));
    EXPECT_EQ(recording.current(), QStringLiteral("two"));
    EXPECT_EQ(recording.writes(), QStringList({"one", "two"}));
    // The desktop's clipboard is left alone.
    EXPECT_EQ(system.text(), QStringLiteral("订阅链接 https://a.example/s?token=1"));
}

TEST(RecordingCustomerService, CountsOpeningsAndRecordsTheClientCalls)
{
    RecordingCustomerService service;
    // Connected before the message is pushed, since a spy counts just the signals sent after it
    // was created.
    QSignalSpy messages(&service, &CustomerService::newMessage);
    User user;
    user.id = 7;
    testutil::runSync(service.initializeGlobalClient(user));
    service.pushMessage({QStringLiteral("hello"), QStringLiteral("Ann"), {}});
    EXPECT_EQ(service.unreadCount(), 1);
    EXPECT_EQ(messages.count(), 1);
    testutil::runSync(service.open());
    EXPECT_EQ(service.openCount(), 1);
    // Opening the service marks the messages as read.
    EXPECT_EQ(service.unreadCount(), 0);
    // open() has its own counter and leaves no entry among the client calls.
    EXPECT_EQ(service.takeCalls(), QStringList({"initialize:7"}));
    service.disconnectGlobalClient();
    EXPECT_EQ(service.takeCalls(), QStringList({"disconnect"}));
    // takeCalls() returns what was added since it was last called, so a second call in a row is
    // empty.
    EXPECT_EQ(service.takeCalls(), QStringList());
    service.setInitializeFailure(QStringLiteral("inbox unreachable"));
    EXPECT_THROW(testutil::runSync(service.initializeGlobalClient(user)), std::runtime_error);
    // calls() keeps the full history that takeCalls() does not clear: the first initialisation,
    // the disconnect and the failed initialisation.
    EXPECT_EQ(service.calls().size(), 3);
}

#include "DesktopSeamsTest.moc"
