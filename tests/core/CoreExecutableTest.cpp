/*
 * Checks how the bundled core program is named, validated and resolved. Small builders make PE,
 * ELF and Mach-O beginnings in memory; a table passes them straight to checkCoreHeader, and the
 * CoreFileTest fixture writes them to disk for checkCoreFile and resolveCorePath. The two check
 * functions return a reason, and an empty one means the file is accepted, while resolveCorePath
 * throws CoreError instead. A successful resolution also starts the removal of a legacy folder
 * that finishes later, so tests must wait for it before they look at its effects.
 */
#include "core/CoreExecutable.h"

#include "core/CoreError.h"
#include "support/TestUtil.h"
#include "util/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <optional>
#include <unistd.h>

using namespace tamsel;

namespace {

// The smallest length the check accepts, and the default length of the files written here.
constexpr qint64 kMiB = 1048576;

// Grows the buffer with zeros when the field lies past its end, so a header can be built first and
// cut to length afterwards.
void put16(QByteArray &bytes, qsizetype at, quint16 value, bool bigEndian = false)
{
    if (bytes.size() < at + 2)
        bytes.resize(at + 2, '\0');
    auto *p = reinterpret_cast<uchar *>(bytes.data() + at);
    bigEndian ? qToBigEndian(value, p) : qToLittleEndian(value, p);
}

void put32(QByteArray &bytes, qsizetype at, quint32 value)
{
    if (bytes.size() < at + 4)
        bytes.resize(at + 4, '\0');
    qToLittleEndian(value, reinterpret_cast<uchar *>(bytes.data() + at));
}

// The defaults describe a file that passes for amd64 on Windows, so a case names only the fields
// it changes.
struct Pe {
    quint16 machine = 0x8664;
    quint32 offset = 0x80;
    // Stored little-endian, this gives the bytes 'P', 'E', 0, 0.
    quint32 signature = 0x4550;
    // When empty, nothing is written at that place, which keeps the buffer from growing for
    // offsets near its end.
    std::optional<quint16> subsystem = 6;
    qsizetype size = 512;  // a longer buffer shows that only the first 512 bytes count
};

QByteArray peHeader(const Pe &pe)
{
    QByteArray bytes(pe.size, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // Byte 60 of the DOS header holds the offset of the PE header.
    put32(bytes, 60, pe.offset);
    put32(bytes, pe.offset, pe.signature);
    put16(bytes, pe.offset + 4, pe.machine);
    // 72 is 4 signature bytes, 20 bytes of file header and 48 bytes into the optional header,
    // where MajorSubsystemVersion stands.
    if (pe.subsystem)
        put16(bytes, pe.offset + 72, *pe.subsystem);
    // Cuts off what the writes above added beyond the wanted size, but keeps at least the 64 bytes
    // of the DOS header.
    bytes.resize(std::max(pe.size, qsizetype(64)), '\0');
    return bytes;
}

// Starts with at least 20 bytes so that the machine field at 18 and 19 can be written, then
// truncates. A size of 19 therefore leaves half of that field.
QByteArray elfHeader(quint16 machine, char encoding = 1, qsizetype size = 64)
{
    QByteArray bytes(std::max(size, qsizetype(20)), '\0');
    // The literal is in two parts because \x takes every hex digit that follows, and the E of
    // "ELF" is one.
    bytes.replace(0, 4,
                  "\x7F"
                  "ELF");
    bytes[4] = 2;
    // Encoding 1 is little-endian and 2 is big-endian. The machine field is written to match;
    // another value, such as 0, falls back to little-endian.
    bytes[5] = encoding;
    put16(bytes, 18, machine, encoding == 2);
    bytes.truncate(size);
    return bytes;
}

QByteArray bytesOf(std::initializer_list<uchar> list, qsizetype size = 64)
{
    QByteArray bytes(size, '\0');
    qsizetype i = 0;
    for (uchar b : list)
        bytes[i++] = char(b);
    bytes.truncate(std::max(size, i));
    return bytes;
}

// A core file of `length` bytes beginning with `header` (sparse beyond it).
void writeCore(const QString &path, const QByteArray &header, qint64 length = kMiB)
{
    QFile file(path);
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(header);
    ASSERT_TRUE(file.resize(length));
}

// Sets or unsets an environment variable for one scope and puts the former state back at its end.
// An empty optional means "not set", which is kept apart from a variable set to an empty value.
class EnvVar {
public:
    // The old value is read in the initialiser list, before the body overwrites it.
    EnvVar(const char *name, std::optional<QByteArray> value)
        : m_name(name), m_previous(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    ~EnvVar() { set(m_previous); }

private:
    void set(const std::optional<QByteArray> &value) { value ? qputenv(m_name, *value) : qunsetenv(m_name); }
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char *m_name;
    std::optional<QByteArray> m_previous;
};

}  // namespace

TEST(CoreExecutable, ProcessorWordFromTheEnvironmentValue)
{
    // Letter case does not matter, plain ARM counts as arm64, and an empty value falls back to
    // amd64.
    const struct {
        QString value;
        QString word;
    } cases[] = {
        {"ARM64", "arm64"}, {"arm64", "arm64"}, {"ARM", "arm64"},   {"x86", "386"},
        {"X86", "386"},     {"AMD64", "amd64"}, {"amd64", "amd64"}, {"", "amd64"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(processorWordFromEnvironment(c.value), c.word) << c.value.toStdString();
}

TEST(CoreExecutable, CurrentProcessorWordPrefersTheEnvironment)
{
    {
        EnvVar env("PROCESSOR_ARCHITECTURE", QByteArray("ARM64"));
        EXPECT_EQ(currentProcessorWord(), "arm64");
    }
    {
        EnvVar env("PROCESSOR_ARCHITECTURE", QByteArray("x86"));
        EXPECT_EQ(currentProcessorWord(), "386");
    }
#ifndef Q_OS_WIN
    // Without the variable the answer depends on the host, so it is checked only where the host is
    // known to be x86_64.
    if (QSysInfo::currentCpuArchitecture() == "x86_64") {
        EnvVar env("PROCESSOR_ARCHITECTURE", std::nullopt);
        EXPECT_EQ(currentProcessorWord(), "amd64");
    }
#endif
}

TEST(CoreExecutable, NameAndPathPerPlatform)
{
#ifdef Q_OS_WIN
    EXPECT_EQ(currentOsWord(), "windows");
    EXPECT_EQ(coreExecutableName("arm64"), "VorlaCore_arm64.exe");
#else
    EXPECT_EQ(currentOsWord(), "linux");
    EXPECT_EQ(coreExecutableName("arm64"), "VorlaCore_arm64");
#endif
    // The word is given, so the path does not depend on the host's processor. The file name still
    // follows the platform the tests are built for, not the os argument.
    const CoreExecutable exe("/opt/tamsel/bin", "/tmp/support", "386", "linux");
    EXPECT_EQ(exe.word(), "386");
    EXPECT_EQ(exe.path(), "/opt/tamsel/bin/" + coreExecutableName("386"));
}

TEST(CoreExecutable, HeaderCheckTable)
{
    const QString path = "/x/VorlaCore_amd64";
    // Only the first 512 bytes count. Offset 488 plus 24 bytes of signature and file header ends
    // at 512 and fits; 489 ends at 513 and is refused, even with a 1024-byte buffer. The version
    // at offset + 72 takes two bytes: from 438 it ends at 512 and is checked, from 439 it would
    // end at 513 and the check is skipped.
    const QByteArray pe = peHeader({});
    // 0x3E is the ELF machine number for amd64. The bytes 00 3E marked as little-endian read as
    // 0x3E00, which shows that the encoding byte decides the order.
    const QByteArray elf = elfHeader(0x3E);
    const struct {
        const char *name;
        QByteArray header;
        // Passed separately from the header, so a case can claim 64 MiB with a tiny buffer; -1
        // stands for a missing file. Length is judged before format: an empty file is "too small",
        // not "unknown".
        qint64 length;
        QString os;
        QString word;
        // Unknown machines print as four upper-case digits, as in 0x00F3, while mismatches print
        // in lower case without padding, as in 0xb7.
        QString reason;
    } cases[] = {
        // Presence and size.
        {"no file", {}, -1, "windows", "amd64", "file not found: /x/VorlaCore_amd64"},
        {"one byte short of 1 MiB", pe, kMiB - 1, "windows", "amd64", "file too small: 1048575 bytes (min 1048576)"},
        {"empty file", {}, 0, "linux", "amd64", "file too small: 0 bytes (min 1048576)"},
        {"exactly 1 MiB", pe, kMiB, "windows", "amd64", ""},
        {"unknown os", pe, kMiB, "darwin", "amd64", "unsupported os: darwin"},

        // Formats.
        {"elf on windows", elf, kMiB, "windows", "amd64", "format mismatch: file is elf, expected pe for windows"},
        {"pe on linux", pe, kMiB, "linux", "amd64", "format mismatch: file is pe, expected elf for linux"},
        {"no magic", QByteArray(600, 'A'), kMiB, "windows", "amd64",
         "format mismatch: file is unknown, expected pe for windows"},
        {"empty buffer", {}, kMiB, "linux", "amd64", "format mismatch: file is unknown, expected elf for linux"},
        {"lone M", "M", kMiB, "windows", "amd64", "format mismatch: file is unknown, expected pe for windows"},
        {"three ELF bytes",
         "\x7F"
         "EL",
         kMiB, "linux", "amd64", "format mismatch: file is unknown, expected elf for linux"},
        {"mach-o 32 big", bytesOf({0xFE, 0xED, 0xFA, 0xCE}), kMiB, "windows", "amd64",
         "format mismatch: file is macho, expected pe for windows"},
        {"mach-o 32 little", bytesOf({0xCE, 0xFA, 0xED, 0xFE}), kMiB, "windows", "amd64",
         "format mismatch: file is macho, expected pe for windows"},
        {"mach-o 64 big", bytesOf({0xFE, 0xED, 0xFA, 0xCF}), kMiB, "linux", "amd64",
         "format mismatch: file is macho, expected elf for linux"},
        {"mach-o 64 little", bytesOf({0xCF, 0xFA, 0xED, 0xFE}), kMiB, "linux", "amd64",
         "format mismatch: file is macho, expected elf for linux"},
        {"fat 32 big", bytesOf({0xCA, 0xFE, 0xBA, 0xBE}), kMiB, "windows", "amd64",
         "format mismatch: file is macho, expected pe for windows"},
        {"fat 64 big", bytesOf({0xCA, 0xFE, 0xBA, 0xBF}), kMiB, "windows", "amd64",
         "format mismatch: file is macho, expected pe for windows"},
        {"fat little is not mach-o", bytesOf({0xBE, 0xBA, 0xFE, 0xCA}), kMiB, "windows", "amd64",
         "format mismatch: file is unknown, expected pe for windows"},

        // PE fields.
        {"dos header cut", pe.first(63), kMiB, "windows", "amd64", "file too small for DOS header"},
        {"offset just fits", peHeader({.offset = 488, .subsystem = std::nullopt}), kMiB, "windows", "amd64", ""},
        {"offset one past", peHeader({.offset = 489, .subsystem = std::nullopt, .size = 1024}), 64 * kMiB, "windows",
         "amd64", "PE header offset out of range: 489"},
        {"offset beyond 512 in a long file", peHeader({.offset = 600, .size = 2048}), 64 * kMiB, "windows", "amd64",
         "PE header offset out of range: 600"},
        {"offset near 4 GiB", peHeader({.offset = 0x100, .subsystem = std::nullopt}).replace(60, 4, "\xFF\xFF\xFF\xFF"),
         kMiB, "windows", "amd64", "PE header offset out of range: 4294967295"},
        {"NE signature", peHeader({.signature = 0x454E}), kMiB, "windows", "amd64", "not a PE: signature = 0x454e"},
        {"unknown machine", peHeader({.machine = 0x0200}), kMiB, "windows", "amd64", "unknown PE machine: 0x0200"},
        {"unknown machine in upper case", peHeader({.machine = 0xABCD}), kMiB, "windows", "amd64",
         "unknown PE machine: 0xABCD"},
        {"arm64 file on x64", peHeader({.machine = 0xAA64}), kMiB, "windows", "amd64",
         "PE machine mismatch: actual=arm64 (0xaa64), expected=amd64"},
        {"386 file on x64", peHeader({.machine = 0x014C}), kMiB, "windows", "amd64",
         "PE machine mismatch: actual=386 (0x14c), expected=amd64"},
        {"arm file on arm64", peHeader({.machine = 0x01C4}), kMiB, "windows", "arm64",
         "PE machine mismatch: actual=arm (0x1c4), expected=arm64"},
        {"arm64 file on arm64", peHeader({.machine = 0xAA64}), kMiB, "windows", "arm64", ""},
        {"386 file on 386", peHeader({.machine = 0x014C}), kMiB, "windows", "386", ""},
        {"subsystem 10", peHeader({.subsystem = 10}), kMiB, "windows", "amd64", ""},
        {"subsystem 11", peHeader({.subsystem = 11}), kMiB, "windows", "amd64", "PE MajorSubsystemVersion=11 > 10"},
        {"subsystem 11 at the buffer end", peHeader({.offset = 438, .subsystem = 11}), kMiB, "windows", "amd64",
         "PE MajorSubsystemVersion=11 > 10"},
        {"subsystem beyond the buffer", peHeader({.offset = 439, .subsystem = 11, .size = 1024}), kMiB, "windows",
         "amd64", ""},

        // ELF fields.
        {"elf little amd64", elf, kMiB, "linux", "amd64", ""},
        {"elf big amd64", elfHeader(0x3E, 2), kMiB, "linux", "amd64", ""},
        {"elf big arm64", elfHeader(0xB7, 2), kMiB, "linux", "arm64", ""},
        {"elf 386", elfHeader(0x03), kMiB, "linux", "386", ""},
        {"elf arm64 on amd64", elfHeader(0xB7), kMiB, "linux", "amd64",
         "ELF machine mismatch: actual=arm64 (0xb7), expected=amd64"},
        {"elf arm on arm64", elfHeader(0x28, 2), kMiB, "linux", "arm64",
         "ELF machine mismatch: actual=arm (0x28), expected=arm64"},
        {"elf unknown machine", elfHeader(0xF3), kMiB, "linux", "amd64", "unknown ELF machine: 0x00F3"},
        {"elf big read little", elfHeader(0x3E, 1).replace(18, 2, QByteArray("\x00\x3E", 2)), kMiB, "linux", "amd64",
         "unknown ELF machine: 0x3E00"},
        {"elf cut at 19", elfHeader(0x3E, 1, 19), kMiB, "linux", "amd64", "file too small for ELF header"},
        {"elf of 20 bytes", elfHeader(0x3E, 1, 20), kMiB, "linux", "amd64", ""},
        {"elf bad encoding", elfHeader(0x3E, 0), kMiB, "linux", "amd64", "unknown ELF data encoding: 0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(checkCoreHeader(c.header, c.length, path, c.os, c.word), c.reason) << c.name;
}

// The temporary folder plays the program folder, and "support" inside it plays the support folder,
// so nothing outside it is touched.
class CoreFileTest : public ::testing::Test {
protected:
    QString file(const QString &name) const { return QDir(m_dir.path()).filePath(name); }
    QString legacyDir() const { return file("support/cores"); }

    // The file lies one level down, so the clean-up has to remove a whole tree; removing a single
    // folder would fail because it is not empty.
    void makeLegacyDir()
    {
        ASSERT_TRUE(QDir().mkpath(legacyDir() + "/old"));
        testutil::writeFile(legacyDir() + "/old/VorlaCore_amd64.exe", "stale");
    }

    // The system and processor are passed in, so results do not depend on the machine that runs
    // the tests.
    CoreExecutable executable(const QString &os = "linux", const QString &word = "amd64")
    {
        return CoreExecutable(m_dir.path(), file("support"), word, os);
    }

    QTemporaryDir m_dir;
    LogCapture m_log;
};

TEST_F(CoreFileTest, FileCheckReadsOnlyTheHeaderBuffer)
{
    writeCore(file("elf"), elfHeader(0x3E));
    EXPECT_EQ(checkCoreFile(file("elf"), "linux", "amd64"), "");
    EXPECT_EQ(checkCoreFile(file("elf"), "linux", "arm64"),
              "ELF machine mismatch: actual=amd64 (0x3e), expected=arm64");

    writeCore(file("short"), elfHeader(0x3E), kMiB - 1);
    EXPECT_EQ(checkCoreFile(file("short"), "linux", "amd64"), "file too small: 1048575 bytes (min 1048576)");

    // A valid PE header at 600 lies outside the first 512 bytes.
    writeCore(file("far.exe"), peHeader({.offset = 600, .size = 1024}), 8 * kMiB);
    EXPECT_EQ(checkCoreFile(file("far.exe"), "windows", "amd64"), "PE header offset out of range: 600");

    EXPECT_EQ(checkCoreFile(file("none"), "linux", "amd64"), "file not found: " + file("none"));
}

TEST_F(CoreFileTest, UnreadableFileIsAnError)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their permissions";
    writeCore(file("locked"), elfHeader(0x3E));
    ASSERT_TRUE(QFile::setPermissions(file("locked"), QFileDevice::WriteOwner));
    // Failing to read the file says nothing about its contents, so it is thrown and not returned
    // as a reason.
    EXPECT_THROW(checkCoreFile(file("locked"), "linux", "amd64"), CoreError);
}

TEST_F(CoreFileTest, ResolveLogsAndRemovesTheLegacyFolderLater)
{
    writeCore(file("VorlaCore_amd64"), elfHeader(0x3E));
    makeLegacyDir();
    CoreExecutable exe = executable();

    EXPECT_EQ(exe.resolveCorePath(), file("VorlaCore_amd64"));
    // Exactly one line so far: the message about the removed folder may come only once the
    // clean-up has run.
    EXPECT_EQ(m_log.lines(), QStringList{"[MihomoCoreService] 核心解析决策: useBundled (arch=amd64)"});
    EXPECT_TRUE(QDir(legacyDir()).exists()) << "the clean-up does not hold up the resolution";

    testutil::runSync(exe.cleanupFinished());
    EXPECT_FALSE(QDir(legacyDir()).exists());
    // Only the "cores" folder goes; its parent must stay.
    EXPECT_TRUE(QDir(file("support")).exists());
    EXPECT_TRUE(m_log.contains("[MihomoCoreService] 🗑️ 已清理旧 user core 目录: " + legacyDir()));

    // Without a legacy folder there is nothing to log.
    m_log.clear();
    EXPECT_EQ(exe.resolveCorePath(), file("VorlaCore_amd64"));
    testutil::runSync(exe.cleanupFinished());
    // The one line left is the resolution itself.
    EXPECT_EQ(m_log.lines().size(), 1);
}

TEST_F(CoreFileTest, CleanupOutlivesItsExecutable)
{
    writeCore(file("VorlaCore_amd64"), elfHeader(0x3E));
    makeLegacyDir();
    // The temporary object dies at the end of this statement, so the clean-up must not depend on
    // it. With no object left to ask for cleanupFinished(), the test polls the folder.
    executable().resolveCorePath();
    EXPECT_TRUE(testutil::waitUntil([&] { return !QDir(legacyDir()).exists(); }));
}

TEST_F(CoreFileTest, WindowsCheckRunsOnAnyHost)
{
    // The content is a Windows program, but the name is the one the host platform uses, because
    // that is the name resolveCorePath looks for.
    writeCore(file(coreExecutableName("arm64")), peHeader({.machine = 0xAA64, .subsystem = 10}));
    EXPECT_EQ(executable("windows", "arm64").resolveCorePath(), file(coreExecutableName("arm64")));
}

TEST_F(CoreFileTest, FailuresCarryThePathAndKeepTheLegacyFolder)
{
    makeLegacyDir();
    // One object serves all three attempts, so each call has to look at the file afresh and not
    // remember an earlier failure.
    CoreExecutable exe = executable();
    const QString path = file("VorlaCore_amd64");
    const auto failure = [&]() -> QString {
        try {
            exe.resolveCorePath();
        } catch (const CoreError &e) {
            return e.message();
        }
        return "no error";
    };

    EXPECT_EQ(failure(), "bundled mihomo 核心不存在: " + path);

    writeCore(path, elfHeader(0xB7));
    EXPECT_EQ(failure(),
              "bundled mihomo 核心校验失败: " + path + " (ELF machine mismatch: actual=arm64 (0xb7), expected=amd64)");

    // A PE file is also the wrong format for Linux, but at 4096 bytes the length is reported
    // first.
    writeCore(path, peHeader({}), 4096);
    EXPECT_EQ(failure(), "bundled mihomo 核心校验失败: " + path + " (file too small: 4096 bytes (min 1048576))");

    // Must finish even though no attempt succeeded; the folder check after it then cannot pass
    // just by being early.
    testutil::runSync(exe.cleanupFinished());
    EXPECT_TRUE(QDir(legacyDir()).exists());
    // Failures are reported through the exception alone, so nothing is logged here.
    EXPECT_TRUE(m_log.lines().isEmpty());
}

TEST_F(CoreFileTest, OnlyARegularFileOrALinkToOneCountsAsTheCore)
{
    CoreExecutable exe = executable();
    const QString path = file("VorlaCore_amd64");
    // The word "resolved" in front of the path lets one string comparison tell success from an
    // error message.
    const auto failure = [&]() -> QString {
        try {
            return "resolved " + exe.resolveCorePath();
        } catch (const CoreError &e) {
            return e.message();
        }
    };

    // A folder with the core's name exists as a path, so a bare existence test would accept it.
    ASSERT_TRUE(QDir().mkpath(path));
    EXPECT_EQ(failure(), "bundled mihomo 核心不存在: " + path);
    EXPECT_EQ(checkCoreFile(path, "linux", "amd64"), "file not found: " + path);
    ASSERT_TRUE(QDir(path).removeRecursively());

    // A link to nowhere is no file either; a link to a good core is that core.
    ASSERT_TRUE(QFile::link(file("real"), path));
    EXPECT_EQ(failure(), "bundled mihomo 核心不存在: " + path);
    EXPECT_EQ(checkCoreFile(path, "linux", "amd64"), "file not found: " + path);
    writeCore(file("real"), elfHeader(0x3E));
    // The result is the path of the link, not that of its target.
    EXPECT_EQ(failure(), "resolved " + path);
    EXPECT_EQ(checkCoreFile(path, "linux", "amd64"), "");
    testutil::runSync(exe.cleanupFinished());
}

TEST_F(CoreFileTest, WithoutASupportFolderNothingIsRemoved)
{
    writeCore(file("VorlaCore_amd64"), elfHeader(0x3E));
    ASSERT_TRUE(QDir().mkpath(file("cores")));
    const QString previous = QDir::currentPath();
    // An empty support folder could turn the legacy path into a relative "cores". Making the
    // temporary folder current puts a real folder of that name within reach, so a wrong removal
    // would show.
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    CoreExecutable exe(m_dir.path(), QString(), "amd64", "linux");
    exe.resolveCorePath();
    testutil::runSync(exe.cleanupFinished());
    // The current directory belongs to the whole process, so it is restored for the tests that
    // follow.
    QDir::setCurrent(previous);
    EXPECT_TRUE(QDir(file("cores")).exists());
}

TEST_F(CoreFileTest, CleanupFailureIsLoggedAndIgnored)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root removes folders whatever their permissions";
    writeCore(file("VorlaCore_amd64"), elfHeader(0x3E));
    makeLegacyDir();
    // Without write permission on the folder, its entry "old" cannot be removed, which makes the
    // clean-up fail.
    ASSERT_TRUE(QFile::setPermissions(legacyDir(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    CoreExecutable exe = executable();
    EXPECT_EQ(exe.resolveCorePath(), file("VorlaCore_amd64"));
    testutil::runSync(exe.cleanupFinished());
    // Gives write permission back so that the temporary folder can be deleted at the end.
    QFile::setPermissions(legacyDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Only the beginning is compared, since the reason after it is left open.
    EXPECT_TRUE(m_log.contains("[MihomoCoreService] 清理旧 user core 失败 (忽略): "));
}

TEST(CoreExecutable, StandInCoreBesideTheTestsPasses)
{
    if (QSysInfo::currentCpuArchitecture() != "x86_64")
        GTEST_SKIP() << "the stand-in core is built for amd64";
    // Checks a file that must already lie beside the test program, not one put together by the
    // builders above, so the test relies on the build placing it there.
    const QString path = QCoreApplication::applicationDirPath() + "/VorlaCore_amd64";
    EXPECT_EQ(checkCoreFile(path, "linux", "amd64"), "");
}
