#include "logging/LogFixture.h"

#include "logging/CrashReporter.h"
#include "logging/LogSanitizer.h"
#include "util/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <gtest/gtest.h>

using namespace tamsel;

namespace {

struct CrashFixture {
    PinnedZone zone;
    QTemporaryDir dir;
    FixedAppFolders folders{dir.path()};
    qint64 micros = localTime(2024, 5, 10, 9, 0, 0, 123).toMSecsSinceEpoch() * 1000;
    CrashReporter reporter{folders, [] { return PackageVersion{"2.3.4", "56"}; }, [this] { return micros; }};

    QString crashDir() const { return dir.path() + "/support/crashes"; }
    QString read(const QString &name) const { return QString::fromUtf8(testutil::readFile(crashDir() + "/" + name)); }
};

QString header(const QString &stamp, const QString &source)
{
    return "=== Fatal Crash Report ===\n"
           "Time:     "
           + stamp + "\nApp:      Tamsel v2.3.4+56 (qorv.tesmer.app)\nPlatform: windows " + platformVersionText()
           + "\nLocale:   " + QLocale::system().name() + "\nSource:   " + source + "\n";
}

}  // namespace

TEST(CrashReporter, ReportWithExtrasAndNoStackHasTheFixedLayout)
{
    CrashFixture f;
    LogCapture capture;
    f.reporter.init();
    EXPECT_TRUE(capture.contains("[CrashReporter] 初始化完成，目录: " + f.crashDir()));
    f.reporter.report("StateError: boom", std::nullopt, "zone",
                      {{"library", "widgets library"}, {"context", QVariant()}, {"attempt", 3}});

    const QString name = "crash_2024-05-10T09-00-00-123.log";
    EXPECT_EQ(f.read(name), header("2024-05-10T09-00-00-123", "zone")
                                + "Extras:\n"
                                  "  library = widgets library\n"
                                  "  context = null\n"
                                  "  attempt = 3\n"
                                  "\n"
                                  "Error:\n"
                                  "  StateError: boom\n"
                                  "\n"
                                  "Stack:\n"
                                  "  (no stack captured)\n"
                                  "==========================\n");
    EXPECT_EQ(capture.lines().mid(1), QStringList({"[CrashReporter] ⛔ Fatal (zone): StateError: boom",
                                                   "[CrashReporter] 💾 已保存: " + f.crashDir() + "/" + name}));
}

TEST(CrashReporter, StackIsPrintedUnindentedAndEmptyExtrasPrintNothing)
{
    CrashFixture f;
    f.reporter.init();
    f.reporter.report("boom", QString("#0  frame one\n#1  frame two\n"), "platform", {});
    EXPECT_EQ(f.read("crash_2024-05-10T09-00-00-123.log"), header("2024-05-10T09-00-00-123", "platform")
                                                               + "\nError:\n  boom\n\nStack:\n"
                                                                 "#0  frame one\n#1  frame two\n"
                                                                 "==========================\n");
}

TEST(CrashReporter, ReportBeforeInitIsLoggedButNotWritten)
{
    CrashFixture f;
    LogCapture capture;
    f.reporter.report("early failure", std::nullopt, "framework");
    EXPECT_EQ(capture.lines(), QStringList({"[CrashReporter] ⛔ Fatal (framework): early failure",
                                            "[CrashReporter] ⚠️ 尚未初始化，跳过落盘"}));
    EXPECT_FALSE(QFileInfo::exists(f.crashDir()));
}

TEST(CrashReporter, FileNameCarriesMicrosecondsOnlyWhenNotZero)
{
    PinnedZone zone;
    const qint64 at = localTime(2024, 5, 10, 9, 0, 0, 123).toMSecsSinceEpoch() * 1000;
    EXPECT_EQ(CrashReporter::fileNameFor(at), "crash_2024-05-10T09-00-00-123.log");
    EXPECT_EQ(CrashReporter::fileNameFor(at + 456), "crash_2024-05-10T09-00-00-123456.log");
    EXPECT_EQ(CrashReporter::fileNameFor(at + 7), "crash_2024-05-10T09-00-00-123007.log");
    EXPECT_EQ(CrashReporter::fileNameFor(at - 123000), "crash_2024-05-10T09-00-00-000.log");
}

TEST(CrashReporter, ReportFileAndLogLineAreSanitised)
{
    CrashFixture f;
    f.reporter.init();
    const QString jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl";
    LogCapture capture;
    f.reporter.report("request /api?token=s3cret&page=2 failed with " + jwt, QString("#0  send Bearer abcdefgh1234"),
                      "zone", {{"headers", "Cookie: session=topsecret"}});
    const QString text = f.read("crash_2024-05-10T09-00-00-123.log");
    for (const char *secret : {"s3cret", "eyJhbGci", "abcdefgh1234", "topsecret"})
        EXPECT_FALSE(text.contains(secret)) << secret;
    EXPECT_TRUE(text.contains("  request /api?token=[REDACTED]&page=2 failed with [JWT_REDACTED]\n"));
    EXPECT_TRUE(text.contains("#0  send Bearer [REDACTED]\n"));
    EXPECT_TRUE(text.contains("  headers = Cookie: [REDACTED]\n"));
    EXPECT_EQ(capture.lines().first(),
              "[CrashReporter] ⛔ Fatal (zone): request /api?token=[REDACTED]&page=2 failed with [JWT_REDACTED]");
}

TEST(CrashReporter, FailuresAreLoggedAndNeverThrown)
{
    CrashFixture f;
    testutil::writeFile(f.folders.appSupportDir() + "/crashes", "a file where the folder should be");
    LogCapture capture;
    f.reporter.init();
    EXPECT_FALSE(f.reporter.isInitialised());
    EXPECT_EQ(capture.count("[CrashReporter] 初始化失败（将跳过落盘）: FileSystemException: "), 1);
    f.reporter.report("boom", std::nullopt, "zone");
    EXPECT_TRUE(capture.contains("[CrashReporter] ⚠️ 尚未初始化，跳过落盘"));

    // Initialised, then the folder goes away under it.
    CrashFixture g;
    capture.clear();
    g.reporter.init();
    g.reporter.init();  // a second init does nothing
    EXPECT_EQ(capture.count("初始化完成"), 1);
    ASSERT_TRUE(QDir(g.crashDir()).removeRecursively());
    testutil::writeFile(g.crashDir(), "in the way");
    g.reporter.report("boom", std::nullopt, "zone");
    EXPECT_EQ(capture.count("[CrashReporter] 落盘异常（已忽略）: FileSystemException: "), 1);
}

TEST(CrashReporter, CapturedStackListsFrames)
{
    const QString stack = captureStack();
    ASSERT_FALSE(stack.isEmpty());
    EXPECT_TRUE(stack.startsWith("#0  "));
    EXPECT_GE(stack.count('\n'), 2);
}

TEST(LogSanitizer, MasksCredentialsInOrder)
{
    const QList<QPair<QString, QString>> cases{
        {"GET /api/v1/user/info?token=abc123&page=2", "GET /api/v1/user/info?token=[REDACTED]&page=2"},
        {"/s?keyword=open&key=k1&Auth_Data=x\"y", "/s?keyword=open&key=[REDACTED]&Auth_Data=[REDACTED]\"y"},
        {R"({"email":"a@b.c","password":"hunter2","remember":true})",
         R"({"email":"a@b.c","password": "[REDACTED]","remember":true})"},
        {R"({"Token" : "abc", "x-auth-token":"def"})", R"({"Token": "[REDACTED]", "x-auth-token": "[REDACTED]"})"},
        {"jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOjF9.sig-nat_ure here", "jwt [JWT_REDACTED] here"},
        {"sent Bearer abcdefgh", "sent Bearer [REDACTED]"},
        {"sent Bearer abc", "sent Bearer abc"},
        {"Basic dXNlcjpwYXNz", "Basic [REDACTED]"},
        {"authorization=Basic dXNlcjpwYXNz, next", "Authorization: [REDACTED], next"},
        {"Set-Cookie: sid=1; HttpOnly", "Cookie: [REDACTED]"},
        {"password: hunter2, user: bob", "password: [REDACTED], user: bob"},
        {"Secret : xyz}", "Secret: [REDACTED]}"},
        {"token: eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOjF9.sig", "token: [JWT_REDACTED]"},
        {"PASSWORD=x", "PASSWORD=x"},
        {"nothing to hide", "nothing to hide"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(LogSanitizer::sanitize(in), out) << in.toStdString();
}
