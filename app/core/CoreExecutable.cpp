/*
 * Locates the core executable and decides from its size and first 512 bytes whether it suits the
 * given system and processor. Resolving goes from the path to the file check to the header check,
 * where the magic bytes give the format and the PE or ELF check compares the machine field with
 * the expected word. A refusal travels as a reason text, empty meaning accepted, and becomes a
 * CoreError when resolving. After a successful check a queued call deletes an older folder of
 * cores, and shared run records let callers wait for it.
 */
#include "core/CoreExecutable.h"

#include "core/CoreError.h"
#include "util/Clock.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QtEndian>

#include <coroutine>
#include <filesystem>

namespace tamsel {

namespace {

// 1 MiB; a shorter file is refused before its header is looked at.
constexpr qint64 kMinCoreSize = 1048576;
constexpr qint64 kHeaderBufferSize = 512;

const QString kLogTag = QStringLiteral("[MihomoCoreService] ");

// There is no bounds check: the caller must know that `at` plus two bytes lie within the header.
// Going through a byte pointer makes any alignment work.
quint16 read16(QByteArrayView bytes, qint64 at, bool bigEndian = false)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.data() + at);
    return bigEndian ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
}

quint32 read32(QByteArrayView bytes, qint64 at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(bytes.data() + at));
}

bool startsWith(QByteArrayView bytes, std::initializer_list<uchar> magic)
{
    // A header shorter than the magic, an empty one included, is no match and is not read past its
    // end.
    if (bytes.size() < qsizetype(magic.size()))
        return false;
    qsizetype i = 0;
    for (uchar b : magic) {
        if (uchar(bytes[i++]) != b)
            return false;
    }
    return true;
}

// Neither supported system expects "macho"; recognising it makes the mismatch message say what the
// file is.
QString detectFormat(QByteArrayView header)
{
    if (startsWith(header, {'M', 'Z'}))
        return QStringLiteral("pe");
    if (startsWith(header, {0x7F, 'E', 'L', 'F'}))
        return QStringLiteral("elf");
    // Thin Mach-O (32/64-bit) in either byte order, fat Mach-O (32/64-bit) big-endian only.
    const bool macho = startsWith(header, {0xFE, 0xED, 0xFA, 0xCE}) || startsWith(header, {0xCE, 0xFA, 0xED, 0xFE})
                       || startsWith(header, {0xFE, 0xED, 0xFA, 0xCF}) || startsWith(header, {0xCF, 0xFA, 0xED, 0xFE})
                       || startsWith(header, {0xCA, 0xFE, 0xBA, 0xBE}) || startsWith(header, {0xCA, 0xFE, 0xBA, 0xBF});
    return macho ? QStringLiteral("macho") : QStringLiteral("unknown");
}

QString upperHex4(quint32 value)
{
    // Pads to four digits, so 0x1C2 becomes "01C2". Callers add the "0x" themselves, which keeps
    // the x in lower case.
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

// An empty result means an unknown machine, which checkPe reports separately from a known machine
// that is the wrong one.
QString peMachineWord(quint16 machine)
{
    switch (machine) {
    case 0x014C:
        return QStringLiteral("386");
    case 0x8664:
        return QStringLiteral("amd64");
    case 0xAA64:
        return QStringLiteral("arm64");
    case 0x01C4:
        return QStringLiteral("arm");
    default:
        return {};
    }
}

QString elfMachineWord(quint16 machine)
{
    switch (machine) {
    case 0x3E:
        return QStringLiteral("amd64");
    case 0xB7:
        return QStringLiteral("arm64");
    case 0x03:
        return QStringLiteral("386");
    case 0x28:
        return QStringLiteral("arm");
    default:
        return {};
    }
}

QString checkPe(QByteArrayView header, const QString &expectedWord)
{
    const qint64 size = header.size();
    // The position of the PE header is stored in bytes 60 to 63, so 64 bytes are the least that
    // can be read.
    if (size < 64)
        return QStringLiteral("file too small for DOS header");
    // 64-bit sums: the offset is read from the file and may be anywhere up to 4 GiB.
    const qint64 offset = read32(header, 60);
    // The 24 bytes are the 4-byte signature and the 20-byte COFF header. As at most 512 bytes
    // arrive here, an offset of 488 still passes and 489 is refused.
    if (size < offset + 24)
        return QStringLiteral("PE header offset out of range: ") + QString::number(offset);
    const quint32 signature = read32(header, offset);
    // The bytes "PE", 0, 0 read as a little-endian number.
    if (signature != 0x4550)
        return QStringLiteral("not a PE: signature = 0x") + QString::number(signature, 16);
    const quint16 machine = read16(header, offset + 4);
    const QString actual = peMachineWord(machine);
    if (actual.isEmpty())
        return QStringLiteral("unknown PE machine: 0x") + upperHex4(machine);
    if (actual != expectedWord) {
        return QStringLiteral("PE machine mismatch: actual=%1 (0x%2), expected=%3")
            .arg(actual, QString::number(machine, 16), expectedWord);
    }
    // The optional header starts at offset + 24 and holds MajorSubsystemVersion 48 bytes in, for
    // 32-bit and 64-bit files alike. With the PE header at 128 the field is at 200, so 202 bytes
    // are needed; with fewer the version is left unchecked.
    if (size >= offset + 74) {
        const quint16 subsystem = read16(header, offset + 72);
        if (subsystem > 10)
            return QStringLiteral("PE MajorSubsystemVersion=%1 > 10").arg(subsystem);
    }
    return {};
}

QString checkElf(QByteArrayView header, const QString &expectedWord)
{
    // The machine field takes bytes 18 and 19, the last ones this check reads.
    if (header.size() < 20)
        return QStringLiteral("file too small for ELF header");
    // Byte 5 tells the file's byte order, 1 for little-endian and 2 for big-endian, and the
    // machine field follows it. An amd64 file stores 3E 00; read the other way round that would be
    // the unknown machine 0x3E00.
    const uchar encoding = uchar(header[5]);
    if (encoding != 1 && encoding != 2)
        return QStringLiteral("unknown ELF data encoding: %1").arg(encoding);
    const quint16 machine = read16(header, 18, encoding == 2);
    const QString actual = elfMachineWord(machine);
    if (actual.isEmpty())
        return QStringLiteral("unknown ELF machine: 0x") + upperHex4(machine);
    if (actual != expectedWord) {
        return QStringLiteral("ELF machine mismatch: actual=%1 (0x%2), expected=%3")
            .arg(actual, QString::number(machine, 16), expectedWord);
    }
    return {};
}

}  // namespace

QString processorWordFromEnvironment(const QString &processorArchitecture)
{
    const QString value = (processorArchitecture.isEmpty() ? QStringLiteral("AMD64") : processorArchitecture).toUpper();
    // A value containing "ARM" counts as arm64, while "X86" must match exactly, so "x86" gives
    // "386" but "x86_64" falls through to "amd64".
    if (value.contains(QLatin1String("ARM")))
        return QStringLiteral("arm64");
    return value == QLatin1String("X86") ? QStringLiteral("386") : QStringLiteral("amd64");
}

QString currentProcessorWord()
{
#ifdef Q_OS_WIN
    return processorWordFromEnvironment(qEnvironmentVariable("PROCESSOR_ARCHITECTURE"));
#else
    if (!qEnvironmentVariableIsEmpty("PROCESSOR_ARCHITECTURE"))
        return processorWordFromEnvironment(qEnvironmentVariable("PROCESSOR_ARCHITECTURE"));
    const QString arch = QSysInfo::currentCpuArchitecture();
    if (arch == QLatin1String("x86_64"))
        return QStringLiteral("amd64");
    if (arch == QLatin1String("arm64") || arch == QLatin1String("aarch64"))
        return QStringLiteral("arm64");
    if (arch == QLatin1String("i386") || arch == QLatin1String("i686"))
        return QStringLiteral("386");
    // Any other processor keeps Qt's name ("arm", "riscv64", ...): defaulting to
    // "amd64" would let an amd64 core pass the check on a machine that cannot run it.
    return arch;
#endif
}

QString currentOsWord()
{
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

QString coreExecutableName(const QString &word)
{
#ifdef Q_OS_WIN
    return QStringLiteral("VorlaCore_") + word + QStringLiteral(".exe");
#else
    return QStringLiteral("VorlaCore_") + word;
#endif
}

// The checks run from length to system to format to machine, and the first that fails supplies the
// reason. `path` serves the message alone.
QString checkCoreHeader(QByteArrayView header, qint64 fileLength, const QString &path, const QString &os,
                        const QString &expectedWord)
{
    if (fileLength < 0)
        return QStringLiteral("file not found: ") + path;
    if (fileLength < kMinCoreSize)
        return QStringLiteral("file too small: %1 bytes (min %2)").arg(fileLength).arg(kMinCoreSize);

    QString expectedFormat;
    if (os == QLatin1String("windows"))
        expectedFormat = QStringLiteral("pe");
    else if (os == QLatin1String("linux"))
        expectedFormat = QStringLiteral("elf");
    else
        return QStringLiteral("unsupported os: ") + os;

    // Cutting to 512 bytes gives the same verdict whether a caller passes the whole file or just
    // its start.
    header = header.first(std::min<qsizetype>(header.size(), kHeaderBufferSize));
    const QString format = detectFormat(header);
    if (format != expectedFormat) {
        return QStringLiteral("format mismatch: file is %1, expected %2 for %3").arg(format, expectedFormat, os);
    }
    return format == QLatin1String("pe") ? checkPe(header, expectedWord) : checkElf(header, expectedWord);
}

QString checkCoreFile(const QString &path, const QString &os, const QString &expectedWord)
{
    // A folder (or a link to nowhere) at the path is no core; a link to a regular file is.
    const QFileInfo info(path);
    if (!info.isFile())
        return checkCoreHeader({}, -1, path, os, expectedWord);
    const qint64 length = info.size();
    // Refused on size alone, without opening the file; the empty header is never examined because
    // the length check returns first.
    if (length < kMinCoreSize)
        return checkCoreHeader({}, length, path, os, expectedWord);

    QFile file(path);  // closed on every way out
    if (!file.open(QIODevice::ReadOnly))
        throw CoreError(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    const QByteArray header = file.read(std::min(length, kHeaderBufferSize));
    // A failed read can look like a short or empty header, so the file's error state is asked
    // before the bytes are judged.
    if (file.error() != QFileDevice::NoError)
        throw CoreError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return checkCoreHeader(header, length, path, os, expectedWord);
}

namespace {

// Exceptions from the removal are logged and go no further, so the queued call that runs this
// still reaches finish() and the waiters resume.
void removeLegacyFolder(const QString &folder)
{
    try {
        if (!QDir(folder).exists())
            return;
        std::filesystem::remove_all(QFileInfo(folder).filesystemFilePath());
        appLog(kLogTag + QStringLiteral("🗑️ 已清理旧 user core 目录: ") + folder);
    } catch (const std::exception &e) {
        appLog(kLogTag + QStringLiteral("清理旧 user core 失败 (忽略): ") + errorText(e));
    }
}

// Takes everything by value: it outlives the CoreExecutable that started it. A
// posted call rather than a coroutine: at exit the loop frees what it still holds.
void scheduleLegacyCleanup(QString folder, std::shared_ptr<detail::SharedResult<void>> run)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [folder = std::move(folder), run = std::move(run)] {
            removeLegacyFolder(folder);
            run->finish();
        },
        Qt::QueuedConnection);
}

}  // namespace

CoreExecutable::CoreExecutable(QString executableDir, QString appSupportDir, QString word, QString os)
    : m_executableDir(std::move(executableDir)), m_appSupportDir(std::move(appSupportDir)), m_word(std::move(word)),
      m_os(std::move(os))
{}

QString CoreExecutable::path() const
{
    return QDir(m_executableDir).filePath(coreExecutableName(m_word));
}

// The old folder is scheduled for removal only once the bundled core has passed, so a missing or
// refused core leaves it in place.
QString CoreExecutable::resolveCorePath()
{
    const QString corePath = path();
    if (!QFileInfo(corePath).isFile())
        throw CoreError(QStringLiteral("bundled mihomo 核心不存在: ") + corePath);
    const QString reason = checkCoreFile(corePath, m_os, m_word);
    if (!reason.isEmpty())
        throw CoreError(QStringLiteral("bundled mihomo 核心校验失败: %1 (%2)").arg(corePath, reason));
    appLog(kLogTag + QStringLiteral("核心解析决策: useBundled (arch=") + m_word + QStringLiteral(")"));
    startLegacyCleanup();
    return corePath;
}

void CoreExecutable::startLegacyCleanup()
{
    // Without a support folder "cores" would name a folder below the working directory.
    if (m_appSupportDir.isEmpty())
        return;
    // Each successful resolve adds a run; dropping the finished ones here keeps the list from
    // growing with every start of the core.
    std::erase_if(m_cleanups, [](const auto &run) { return run->done; });
    auto run = std::make_shared<CleanupRun>();
    m_cleanups.push_back(run);
    scheduleLegacyCleanup(QDir(m_appSupportDir).filePath(QStringLiteral("cores")), run);
}

QCoro::Task<> CoreExecutable::cleanupFinished()
{
    // The copied pointers also keep each run alive while it is awaited, even if a later clean-up
    // erases it from the member list.
    const auto runs = m_cleanups;  // the ones started so far; `this` may go while we wait
    for (const auto &run : runs) {
        detail::SharedResultAwaiter<void> awaiter{run};  // named: g++ 12 destroys a co_await temporary twice
        co_await awaiter;
    }
}

}  // namespace tamsel
