/*
 * Runs the log service on real files in a temporary folder, from start through buffered writing,
 * day change, size cut and clean-up to export, and checks the processor description used in its
 * banner. Time comes from the fixture's manual clock, so stamps, the flush timer and the daily
 * clean-up move only when a test moves it. Lines are buffered: a test must call flush, shut the
 * service down or wait for the timer before it reads a day file. Results are read back through
 * LogReader and, where the stream format matters, through openssl as well.
 */
#include "logging/LogFixture.h"

#include "logging/CpuInfoCollector.h"
#include "logging/CrashReporter.h"
#include "logging/LogReader.h"
#include "logging/LogService.h"
#include "util/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

using namespace tamsel;
using namespace std::chrono_literals;

namespace {

// The stamp of the fixture's unmoved clock, 26 bytes with its closing space. Size calculations
// below rely on that length.
const QString kStamp = QStringLiteral("[2024-05-10 09:00:00.123] ");
const QString kCutNotice = QStringLiteral("[日志截断] 文件超过10MB，已保留最后5MB（按行截断）");

// Splits a text that must end in a line break. The split leaves an empty last piece after that
// break, which is removed; empty lines inside the text stay.
QStringList linesOf(const QString &text)
{
    QStringList lines = text.split('\n');
    EXPECT_TRUE(lines.last().isEmpty()) << "text does not end with a line break";
    lines.removeLast();
    return lines;
}

QString decrypt(const QByteArray &file)
{
    return LogReader().decryptLogBytes(file);
}

}  // namespace

TEST(LogService, SwitchOffAnswersNoneCreatesNoFolderAndLeavesAppLogAlone)
{
    LogFixture f;
    // The capture is in place before the service exists, so a later line showing up in it proves
    // that init(false) did not redirect appLog.
    LogCapture capture;
    auto service = f.makeService();
    EXPECT_EQ(service->init(false), std::nullopt);
    EXPECT_TRUE(capture.contains("[LogService] 文件日志已禁用（enableFileLog=false）"));
    EXPECT_FALSE(QFileInfo::exists(f.logDir()));
    EXPECT_FALSE(service->isEnabled());
    EXPECT_EQ(service->logDirectoryPath(), std::nullopt);
    EXPECT_FALSE(service->currentLogFile());

    appLog("still the capture's");
    EXPECT_TRUE(capture.contains("still the capture's"));
    service->write("dropped");
    // Destroying the service must not create the folder either, even after a write that was
    // dropped.
    service.reset();
    EXPECT_FALSE(QFileInfo::exists(f.logDir()));
}

TEST(LogService, FirstStartWritesMagicStartLinesAndBannerThenTakesOverAppLog)
{
    LogFixture f;
    auto service = f.makeService();
    ASSERT_EQ(service->init(true), f.logDir());
    appLog("[Main] 日志目录: " + f.logDir());
    service->flush();

    const QByteArray file = f.readDay("2024-05-10");
    ASSERT_TRUE(file.startsWith("VRLCTR02"));
    // The banner's rule is 59 times U+2550, built here so that its length can be checked by
    // reading.
    const QString rule(59, QChar(0x2550));
    // The list is compared as a whole, so an extra, lost or reordered line fails. All stamps are
    // equal because the clock stands still, and the last entry is the appLog call made after init,
    // which shows that appLog now ends up in the file.
    const QStringList expected{
        kStamp + "══════ LogService 初始化 ══════",
        kStamp + "enableFileLog=true, _enabled=true",
        kStamp + rule,
        kStamp + "📝 日志服务已启动",
        kStamp + "   App 版本: 2.3.4 (56)",
        kStamp + "   平台: windows " + platformVersionText(),
        kStamp + "   CPU: amd64 | Intel64 Family 6 Model 154 | cores=8",
        kStamp + "   日志目录: " + f.logDir(),
        kStamp + rule,
        kStamp + "[Main] 日志目录: " + f.logDir(),
    };
    EXPECT_EQ(linesOf(QString::fromUtf8(opensslLogStream(file))), expected);
    EXPECT_EQ(linesOf(decrypt(file)), expected);
}

TEST(LogService, UnreadablePackageInformationShowsUnknownVersion)
{
    LogFixture f;
    auto options = LogFixture::options();
    // The callback throws while the banner is being put together. The exception must stay inside
    // init, which still succeeds and only loses the version text.
    options.packageInfo = []() -> PackageVersion { throw std::runtime_error("no package"); };
    auto service = f.makeService(options);
    ASSERT_TRUE(service->init(true));
    service->flush();
    EXPECT_TRUE(linesOf(decrypt(f.readDay("2024-05-10"))).contains(kStamp + "   App 版本: 未知"));
}

TEST(LogService, RestartOnTheSameDayContinuesOneStream)
{
    LogFixture f;
    {
        auto first = f.makeService();
        ASSERT_TRUE(first->init(true));
        appLog("first run");
    }  // shutting down writes out what is buffered
    f.clock.advance(1500ms);
    {
        auto second = f.makeService();
        ASSERT_TRUE(second->init(true));
        appLog("second run");
    }

    const QByteArray file = f.readDay("2024-05-10");
    ASSERT_EQ(file.count("VRLCTR02"), 1);
    // One openssl pass from offset 0 covers both runs. Had the second run started its keystream
    // afresh instead of going on at the file's end, its lines would come out garbled here and fail
    // the stamp check.
    const QStringList lines = linesOf(QString::fromUtf8(opensslLogStream(file)));
    const QRegularExpression timePrefix(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] )");
    for (const QString &line : lines)
        EXPECT_TRUE(timePrefix.match(line).hasMatch()) << line.toStdString();
    const QStringList markers{kStamp + "══════ LogService 初始化 ══════", kStamp + "first run",
                              "[2024-05-10 09:00:01.623] ══════ LogService 初始化 ══════",
                              "[2024-05-10 09:00:01.623] second run"};
    // Starting at -1 also catches a marker that was not found: indexOf then answers -1, which is
    // not greater than any earlier position.
    qsizetype at = -1;
    for (const QString &marker : markers) {
        const qsizetype next = lines.indexOf(marker);
        ASSERT_GT(next, at) << marker.toStdString();
        at = next;
    }
    // The second run's line is the last one, so shutting down adds no line of its own.
    EXPECT_EQ(at, lines.size() - 1);
}

TEST(LogService, LinesKeepTheTimeOfTheCallAndTheirOrder)
{
    LogFixture f;
    auto service = f.makeService();
    ASSERT_TRUE(service->init(true));
    // The clock moves 1 ms after each call, so the stamps run from 09:00:00.123 to 09:00:01.122. A
    // stamp taken when the buffer is written, and not when appLog is called, would break the
    // sequence.
    for (int i = 0; i < 1000; ++i) {
        appLog(QString("line %1").arg(i));
        f.clock.advance(1ms);
    }
    service->flush();
    const QStringList lines = linesOf(decrypt(f.readDay("2024-05-10")));
    ASSERT_GE(lines.size(), 1000);
    // The banner lines come first and their number is of no interest here, so only the last 1000
    // lines are compared.
    const QStringList last = lines.mid(lines.size() - 1000);
    for (int i = 0; i < 1000; ++i) {
        const QString stamp = localTime(2024, 5, 10, 9, 0, 0, 123).addMSecs(i).toString("yyyy-MM-dd HH:mm:ss.zzz");
        ASSERT_EQ(last[i], "[" + stamp + QString("] line %1").arg(i));
    }
}

TEST(LogService, FlushTimerWritesBufferedLinesWithoutAnExplicitFlush)
{
    LogFixture f;
    auto service = f.makeService();
    ASSERT_TRUE(service->init(true));
    // Puts the banner on disk first, so that growth beyond this size can only come from the line
    // logged next.
    service->flush();
    const qint64 before = QFileInfo(f.dayFile("2024-05-10")).size();
    appLog("waits for the timer");
    f.clock.advance(200ms);
    // Moving the clock makes the flush due, but the file is polled because the write need not be
    // finished when advance returns.
    ASSERT_TRUE(testutil::waitUntil([&] { return QFileInfo(f.dayFile("2024-05-10")).size() > before; }));
    EXPECT_TRUE(decrypt(f.readDay("2024-05-10")).endsWith("] waits for the timer\n"));
}

TEST(LogService, TextWithLineBreaksIsWrittenUnchanged)
{
    LogFixture f;
    auto service = f.makeService();
    ASSERT_TRUE(service->init(true));
    appLog("first\nsecond ✓");
    service->flush();
    // Only the start of the message gets a stamp; its second line stands bare in the file. A
    // reader of the log can therefore not expect a stamp on each line.
    EXPECT_TRUE(decrypt(f.readDay("2024-05-10")).endsWith(kStamp + "first\nsecond ✓\n"));
}

TEST(LogService, FirstLineOfANewDayGoesToThatDaysFile)
{
    LogFixture f;
    f.clock.setNow(localTime(2024, 5, 10, 23, 59, 59, 950));
    auto service = f.makeService();
    ASSERT_TRUE(service->init(true));
    appLog("before midnight");
    // 23:59:59.950 plus 100 ms is 00:00:00.050 on 11 May, so the date changes between two calls
    // with no flush in between. The line's own time decides its file, not the time of writing.
    f.clock.advance(100ms);
    appLog("after midnight");
    appLog("and on");
    service->flush();

    EXPECT_TRUE(decrypt(f.readDay("2024-05-10")).endsWith("[2024-05-10 23:59:59.950] before midnight\n"));
    const QByteArray next = f.readDay("2024-05-11");
    // The new day's file begins with its own magic and a stream from offset 0, and the exact
    // comparison shows that the start banner is not repeated in it.
    EXPECT_EQ(QString::fromUtf8(opensslLogStream(next)),
              "[2024-05-11 00:00:00.050] after midnight\n[2024-05-11 00:00:00.050] and on\n");
}

TEST(LogService, FileOfAnOlderFormIsContinuedAtItsFileOffset)
{
    LogFixture f;
    const KeyMaterial &keys = KeyMaterial::builtIn();
    QByteArray legacy;
    for (const char *line : {"old line one", "old line two", "old line three"})
        legacy += AesUtil::encrypt(line, keys.aesKey, keys.aesIv).toLatin1() + '\n';
    QDir().mkpath(f.logDir());
    // The file has to be there before init, which finds it as today's file and appends to it.
    testutil::writeFile(f.dayFile("2024-05-10"), legacy);

    auto service = f.makeService();
    ASSERT_TRUE(service->init(true));
    appLog("appended");
    service->flush();

    const QByteArray file = f.readDay("2024-05-10");
    // The old bytes stay untouched and no magic is put in front or in between. The new stream
    // starts at the keystream position equal to the old length, which is what lets the reader join
    // the two parts.
    EXPECT_TRUE(file.startsWith(legacy));
    const QString text = decrypt(file);
    EXPECT_TRUE(
        text.startsWith("old line one\nold line two\nold line three\n" + kStamp + "══════ LogService 初始化 ══════\n"))
        << text.left(200).toStdString();
    EXPECT_TRUE(text.endsWith(kStamp + "appended\n"));
}

TEST(LogService, FileOfExactlyTenMiBIsNotCutAndTheNextLineCutsToWholeLines)
{
    LogFixture f;
    auto service = f.makeService();
    ASSERT_TRUE(service->init(true));
    // The size below has to include the magic and the whole banner, so these must be on disk
    // before it is taken.
    service->flush();
    const QString path = f.dayFile("2024-05-10");
    const qint64 start = QFileInfo(path).size();
    // 26 bytes of stamp, the text and the line break fill the file to the limit exactly.
    const QString filler(int(LogService::kCutThreshold - start - 27), QLatin1Char('x'));
    appLog(filler);
    service->flush();
    ASSERT_EQ(QFileInfo(path).size(), LogService::kCutThreshold);
    EXPECT_FALSE(decrypt(testutil::readFile(path)).contains("[日志截断]"));

    // This line takes the file past the limit. The filler line before it is nearly 10 MiB and
    // cannot fit into the part that is kept, so only the new line survives, followed by the
    // notice. The line logged right after it lands behind the notice and is not lost in the
    // rewrite.
    appLog("over the limit");
    appLog("logged while cutting");
    service->flush();
    const QByteArray file = testutil::readFile(path);
    const QString expected =
        kStamp + "over the limit\n" + kStamp + kCutNotice + "\n" + kStamp + "logged while cutting\n";
    // openssl reads the rewritten file from its magic at offset 0, so the cut encrypts the kept
    // text anew and does not copy the old cipher bytes.
    EXPECT_EQ(QString::fromUtf8(opensslLogStream(file)), expected);
    EXPECT_EQ(decrypt(file), expected);

    // The stream goes on from the new end.
    appLog("after the cut");
    service->flush();
    EXPECT_EQ(decrypt(testutil::readFile(path)), expected + kStamp + "after the cut\n");
}

TEST(LogService, CutKeepsTheLongestRunOfLastWholeLinesWithinFiveMiB)
{
    LogFixture f;
    auto service = f.makeService();
    ASSERT_TRUE(service->init(true));
    service->flush();
    const QString path = f.dayFile("2024-05-10");
    // Keeps count of the file size in bytes, starting from what is on disk. The loop ends with the
    // first line that passes the threshold, so exactly one cut happens, and it happens on the last
    // line.
    qint64 size = QFileInfo(path).size();
    QStringList written;
    for (int i = 0; size <= LogService::kCutThreshold; ++i) {
        // The multiplier spreads the lengths between 3000 and 11999 characters, for instance 3000,
        // 10919 and 9838 for the first three lines. Each of these characters takes 3 bytes in
        // UTF-8, so a limit counted in characters would be noticed.
        const QString line = kStamp + QString("%1 ").arg(i) + QString(3000 + (i * 7919) % 9000, QChar(0x4e2d));
        written << line;
        size += line.toUtf8().size() + 1;
        // The service adds the stamp itself, so it is taken off here while the expected line keeps
        // it.
        appLog(line.mid(kStamp.size()));
    }
    service->flush();

    QStringList lines = linesOf(QString::fromUtf8(opensslLogStream(testutil::readFile(path))));
    ASSERT_EQ(lines.takeLast(), kStamp + kCutNotice);
    ASSERT_FALSE(lines.isEmpty());
    // What is left is the tail of what was written, line for line.
    ASSERT_EQ(lines, written.mid(written.size() - lines.size()));
    // Counts the line breaks between the kept lines but not the final one, the same way
    // keepLastWholeLines measures.
    const qint64 kept = lines.join('\n').toUtf8().size();
    EXPECT_LE(kept, LogService::kKeepAfterCut);
    const QString dropped = written[written.size() - lines.size() - 1];
    // Adding the next older line and its separator would pass the limit, which proves that the
    // kept run is the longest possible.
    EXPECT_GT(kept + 1 + dropped.toUtf8().size(), LogService::kKeepAfterCut);
}

TEST(LogService, SingleLastLineOverFiveMiBIsKeptWhole)
{
    LogFixture f;
    auto service = f.makeService();
    ASSERT_TRUE(service->init(true));
    appLog(QString(5 << 20, 'a'));
    // 5 MiB and 6 MiB together pass the 10 MiB limit, so the second line sets off the cut. It is
    // larger than the 5 MiB to keep, yet the last line is neither split nor dropped.
    const QString huge(6 << 20, 'b');
    appLog(huge);
    service->flush();
    EXPECT_EQ(decrypt(f.readDay("2024-05-10")), kStamp + huge + "\n" + kStamp + kCutNotice + "\n");
}

TEST(LogService, CutReadsMalformedBytesAsTheReaderDoes)
{
    LogFixture f;
    const QByteArray tail(9 << 19, 'c');  // 4.5 MiB
    // About 10.5 MiB in total. The 4.5 MiB tail and the short line before it fit into 5 MiB, while
    // the 6 MiB line of 'a' does not, so the cut falls just before "bad".
    const QByteArray content = QByteArray(6 << 20, 'a') + "\nbad \xff byte\n" + tail + "\n";
    QDir().mkpath(f.logDir());
    testutil::writeFile(f.dayFile("2024-05-10"), "VRLCTR02" + LogReader().applyKeystream(content, 0));

    auto service = f.makeService();  // the file is over the limit: the first banner line cuts it
    ASSERT_TRUE(service->init(true));
    service->flush();
    // The kept text is the reader's: the stray byte is now a replacement character.
    const QByteArray plain = opensslLogStream(f.readDay("2024-05-10"));
    // 0xff cannot occur in UTF-8. The cut decodes and encodes the text again, so the one byte
    // becomes the three bytes ef bf bd of U+FFFD in the file itself.
    EXPECT_TRUE(plain.startsWith("bad \xef\xbf\xbd byte\n" + tail + "\n"));
    const QString text = QString::fromUtf8(plain);
    // The banner line that set off the cut follows the old text directly, and the notice comes
    // after it.
    EXPECT_TRUE(text.contains(tail + "\n" + kStamp + "══════ LogService 初始化 ══════\n"));
    EXPECT_TRUE(text.contains(kStamp + kCutNotice + "\n"));
    EXPECT_FALSE(text.contains("aaaa"));
}

TEST(LogService, KeepLastWholeLines)
{
    struct Case {
        const char *text;
        qint64 limit;
        const char *kept;
    };
    // The limit counts the lines and the breaks between them but not the final break: "bb\nccc" is
    // 2 + 1 + 3 = 6 bytes. At 5 only "ccc" is left.
    const Case cases[] = {
        {"a\nbb\nccc\n", 6, "bb\nccc\n"},       // pieces and separators exactly at the limit
        {"a\nbb\nccc\n", 5, "ccc\n"},           // one byte short for the next line
        {"a\nbb\nccc\n", 1, "ccc\n"},           // the last line alone is longer than the limit
        {"a\nbb\nccc\n", 100, "a\nbb\nccc\n"},  // everything fits
        {"a\nbb", 100, "a\nbb\n"},              // a text cut off mid-line still ends in a line break
        {"\n\nx\n", 100, "\n\nx\n"},            // empty lines are lines
        {"", 100, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LogService::keepLastWholeLines(c.text, c.limit), QByteArray(c.kept)) << c.text << " / " << c.limit;
}

TEST(LogService, CleanupDeletesDatedFilesMoreThanSevenDaysOldAtStartAndEveryDay)
{
    LogFixture f;
    QDir().mkpath(f.logDir());
    // The name must end in the dated pattern but may have something in front:
    // old_app_2024-01-01.log is deleted, while the .bak file and notes.log stay. Age comes from
    // the date in the name, as these files have all just been written.
    const QStringList names{"app_2024-05-03.log", "app_2024-05-04.log", "notes.log", "old_app_2024-01-01.log",
                            "app_2024-01-01.log.bak"};
    for (const QString &name : names)
        testutil::writeFile(f.logDir() + "/" + name, "x");

    auto service = f.makeService();  // 10 May 09:00
    ASSERT_TRUE(service->init(true));
    auto present = [&] { return QDir(f.logDir()).entryList(QDir::Files, QDir::Name); };
    // Counted from local midnight, 3 May is 7 days and 9 hours back and goes; 4 May is 6 days and
    // 9 hours back and stays.
    EXPECT_EQ(present(),
              QStringList({"app_2024-01-01.log.bak", "app_2024-05-04.log", "app_2024-05-10.log", "notes.log"}));

    f.clock.advance(24h);  // 11 May 09:00: 4 May is now 7 days and 9 hours old
    // No line was logged on 11 May, so there is no file for that day yet. The folder is checked
    // right after advance, so the daily clean-up must be done by the time advance returns.
    EXPECT_EQ(present(), QStringList({"app_2024-01-01.log.bak", "app_2024-05-10.log", "notes.log"}));
}

TEST(LogService, CleanupBoundaryIsSevenTimesTwentyFourHoursAfterLocalMidnight)
{
    LogFixture f;
    f.clock.setNow(localTime(2024, 5, 9, 12));
    auto service = f.makeService();
    ASSERT_TRUE(service->init(true));
    const QString old = f.logDir() + "/app_2024-05-03.log";
    testutil::writeFile(old, "x");

    // 3 May 00:00 plus 7 times 24 hours is exactly this moment. The comparison is strict, so the
    // file goes one millisecond later.
    f.clock.setNow(localTime(2024, 5, 10, 0, 0, 0, 0));
    service->cleanupOldLogs();
    EXPECT_TRUE(QFileInfo::exists(old)) << "exactly 7 days old is kept";
    f.clock.setNow(localTime(2024, 5, 10, 0, 0, 0, 1));
    service->cleanupOldLogs();
    EXPECT_FALSE(QFileInfo::exists(old));
}

TEST(LogService, InitFailureWritesTheErrorFileAndLeavesAppLogAlone)
{
    // The folder cannot be made; today's file cannot be opened.
    const QList<std::function<void(LogFixture &)>> blockers{
        [](LogFixture &f) { testutil::writeFile(f.folders.appSupportDir() + "/logs", "a file, not a folder"); },
        [](LogFixture &f) { QDir().mkpath(f.dayFile("2024-05-10")); },
    };
    for (const auto &block : blockers) {
        LogFixture f;
        block(f);
        LogCapture capture;
        auto service = f.makeService();
        EXPECT_EQ(service->init(true), std::nullopt);
        EXPECT_FALSE(service->isEnabled());
        EXPECT_EQ(capture.count("[LogService] 初始化失败: FileSystemException: "), 1);

        // The error file lies beside the log folder and not in it, so it can be written even when
        // that folder cannot be made.
        const QString error = QString::fromUtf8(testutil::readFile(f.folders.appSupportDir() + "/log_init_error.txt"));
        EXPECT_TRUE(error.startsWith("Error: FileSystemException: ")) << error.toStdString();
        EXPECT_TRUE(error.contains("\nStack: #0  "));
        EXPECT_TRUE(error.endsWith("\nTime: 2024-05-10 09:00:00.123"));

        // A failed init must not leave appLog pointing at a service that cannot write.
        appLog("not for the file");
        EXPECT_TRUE(capture.contains("not for the file"));
    }
}

TEST(LogService, CurrentLogFileIsTodaysElseTheLastModified)
{
    LogFixture f;
    auto service = f.makeService();
    ASSERT_TRUE(service->init(true));
    appLog("today");
    auto today = service->currentLogFile();
    ASSERT_TRUE(today);
    EXPECT_EQ(today->name, "app_2024-05-10.log");
    EXPECT_TRUE(service->decryptLogBytes(today->bytes).endsWith("] today\n")) << "the export sees buffered lines";

    // Both files get modification times about a day ahead of the real clock, later than that of
    // the service's own file. 8 May is made one hour newer than 9 May, so picking by the date in
    // the name would give the wrong file.
    for (const auto &[name, age] : {std::pair{"app_2024-05-08.log", 0}, std::pair{"app_2024-05-09.log", 3600}}) {
        testutil::writeFile(f.logDir() + "/" + name, name);
        QFile file(f.logDir() + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Uses the system clock and not the fixture's, because the file written by the service
        // carries a modification time set by the file system.
        file.setFileTime(QDateTime::currentDateTime().addDays(1).addSecs(-age), QFileDevice::FileModificationTime);
    }
    f.clock.setNow(localTime(2024, 5, 11, 8));  // no file of 11 May yet
    auto newest = service->currentLogFile();
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->name, "app_2024-05-08.log");
    // The bytes are handed out raw: this file holds plain text and comes back without any
    // decryption.
    EXPECT_EQ(newest->bytes, QByteArray("app_2024-05-08.log"));
    const QFileInfoList listed = service->listLogFiles();
    ASSERT_EQ(listed.size(), 3);
    // The list is ordered by modification time, newest first, so 9 May stands between 8 May and
    // the service's own file of 10 May.
    EXPECT_EQ(listed[1].fileName(), "app_2024-05-09.log");
}

TEST(LogService, ExportOfTheCurrentFileOpensWithOpensslAes256Cbc)
{
    LogFixture f;
    auto service = f.makeService();
    ASSERT_TRUE(service->init(true));
    appLog("to be exported ✓");
    // Takes one snapshot that serves both the export and the comparison, so lines logged later
    // could not make them differ.
    const auto current = service->currentLogFile();
    ASSERT_TRUE(current);
    const auto exported = service->buildExportBytes(current->bytes);
    ASSERT_TRUE(exported);
    const KeyMaterial &keys = KeyMaterial::builtIn();
    // The export is one Base64 line; -A reads it as such.
    const QByteArray plain =
        opensslDecrypt({"-aes-256-cbc", "-a", "-A"}, keys.aesKey.toUtf8(), keys.aesIv.toUtf8(), *exported);
    EXPECT_EQ(QString::fromUtf8(plain), service->decryptLogBytes(current->bytes));
    EXPECT_TRUE(QString::fromUtf8(plain).endsWith(kStamp + "to be exported ✓\n"));
}

TEST(CpuInfoCollector, DescribesTheProcessorFromTheEnvironment)
{
    struct Case {
        QList<QPair<QString, QString>> env;
        QString description;
    };
    // PROCESSOR_ARCHITEW6432, which Windows sets for 32-bit processes on a 64-bit system, wins
    // over PROCESSOR_ARCHITECTURE, so the first case gives amd64 and not 386. When it is set but
    // empty, the second variable is used. A value that is not there becomes "unknown", or "?" for
    // the core count.
    const QList<Case> cases{
        {{{"PROCESSOR_ARCHITEW6432", "AMD64"},
          {"PROCESSOR_ARCHITECTURE", "x86"},
          {"PROCESSOR_IDENTIFIER", "Intel64 Family 6"},
          {"NUMBER_OF_PROCESSORS", "16"}},
         "amd64 | Intel64 Family 6 | cores=16"},
        {{{"PROCESSOR_ARCHITEW6432", ""}, {"PROCESSOR_ARCHITECTURE", "x86"}}, "386 | unknown | cores=?"},
        {{{"PROCESSOR_ARCHITECTURE", "ARM64"}, {"NUMBER_OF_PROCESSORS", "8"}}, "arm64 | unknown | cores=8"},
        {{}, "unknown | unknown | cores=?"},
    };
    for (const Case &c : cases) {
        QProcessEnvironment env;
        for (const auto &[name, value] : c.env)
            env.insert(name, value);
        EXPECT_EQ(CpuInfoCollector(env).summary(), c.description);
    }
    // Names are lowered in case, x86 becomes 386, an empty name becomes "unknown", and a name
    // without a special rule, such as MIPS, is passed on in lower case.
    const QList<QPair<QString, QString>> arches{{"amd64", "amd64"}, {"Arm", "arm"},   {"IA64", "ia64"},
                                                {"X86", "386"},     {"MIPS", "mips"}, {"", "unknown"}};
    for (const auto &[in, out] : arches)
        EXPECT_EQ(CpuInfoCollector::normalizeArch(in), out) << in.toStdString();
}
