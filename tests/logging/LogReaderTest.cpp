/*
 * Checks how the bytes of a log file become text again and become an export, over three layouts:
 * the magic with one AES-CTR stream behind it, older Base64 lines with or without a stream after
 * them, and plain stamped text. The inputs are built in memory with the reader's own
 * applyKeystream and with AesUtil, so the openssl runs are the independent check of the format.
 * The sample lines hold a non-ASCII character, which makes byte offsets differ from character
 * counts.
 */
#include "logging/LogFixture.h"

#include "crypto/AesUtil.h"
#include "logging/LogReader.h"
#include "util/Log.h"

#include <gtest/gtest.h>

using namespace tamsel;

namespace {

const QString kLines = QStringLiteral("[2024-05-10 09:00:00.123] first ✓\n[2024-05-10 09:00:01.000] second\n");

// Gives one line without its line break. Callers add the break themselves, because it counts
// towards the file offset at which a following stream starts.
QByteArray legacyLine(const QString &text)
{
    const KeyMaterial &keys = KeyMaterial::builtIn();
    return AesUtil::encrypt(text, keys.aesKey, keys.aesIv).toLatin1();
}

KeyMaterial otherKeys()
{
    return {QString(32, 'k'), QString(16, 'v'), QByteArray(32, 'f')};
}

}  // namespace

TEST(LogReader, CurrentFormDecryptsToTheLinesWritten)
{
    PinnedZone zone;
    LogReader reader;
    EXPECT_EQ(reader.decryptLogBytes(QByteArray()), QString());
    EXPECT_EQ(reader.decryptLogBytes("VRLCTR02"), QString());
    const QByteArray file = "VRLCTR02" + reader.applyKeystream(kLines.toUtf8(), 0);
    EXPECT_EQ(reader.decryptLogBytes(file), kLines);
    EXPECT_EQ(QString::fromUtf8(opensslLogStream(file)), kLines);
}

// CTR mode carries no integrity check, so a wrong key still yields as many bytes as went in. Those
// bytes are mostly not valid UTF-8, hence the replacement characters in place of an error text.
TEST(LogReader, WrongKeyGivesGarbledTextNotAnError)
{
    const QByteArray file = "VRLCTR02" + LogReader().applyKeystream(kLines.toUtf8(), 0);
    const QString text = LogReader(otherKeys()).decryptLogBytes(file);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_NE(text, kLines);
    EXPECT_FALSE(text.startsWith("无法解密日志"));
    EXPECT_TRUE(text.contains(QChar::ReplacementCharacter));
}

TEST(LogReader, PlainFilesAreAnsweredUnchanged)
{
    const LogReader reader;
    for (const QString &plain : {kLines, "  \n" + kLines, kLines + "no stamp on this one\n"})
        EXPECT_EQ(reader.decryptLogBytes(plain.toUtf8()), plain) << plain.toStdString();
}

TEST(LogReader, Base64LinesDecryptOneByOneKeepingEmptyLines)
{
    const LogReader reader;
    const QByteArray undecryptable(24, 'A');  // looks like Base64 but is no cipher text
    // The "\r\n" comes back as a plain "\n". The 24 Base64 characters stand for 18 bytes, which is
    // no whole number of 16-byte AES blocks, so that line is passed through as it is.
    const QByteArray file = legacyLine("old one") + "\n\n" + legacyLine("old ✓ two") + "\r\n" + undecryptable + "\n";
    LogCapture capture;  // the failing line is logged by the AES helper
    EXPECT_EQ(reader.decryptLogBytes(file), QString("old one\n\nold ✓ two\n" + QString(undecryptable) + "\n"));
}

TEST(LogReader, Base64LinesContinuedByAStreamAtFileOffsets)
{
    const LogReader reader;
    const QByteArray head =
        legacyLine("old one") + "\n" + legacyLine("old two") + "\n" + legacyLine("old three") + "\n";
    // The keystream position is the position in the file, line breaks of the head included, so the
    // stream starts at head.size() and not at 0.
    const QByteArray file = head + reader.applyKeystream(kLines.toUtf8(), head.size());
    EXPECT_EQ(LogReader::legacyPrefixLength(file), head.size());
    EXPECT_EQ(reader.decryptLogBytes(file), "old one\nold two\nold three\n" + kLines);

    // A file of the older form continued without any Base64 head: positions are offsets from 0.
    EXPECT_EQ(reader.decryptLogBytes(reader.applyKeystream(kLines.toUtf8(), 0)), kLines);
}

TEST(LogReader, ZeroFilledHeadYieldsTheLaterLines)
{
    const LogReader reader;
    const QByteArray zeros(300, '\0');
    EXPECT_EQ(reader.decryptLogBytes(zeros + reader.applyKeystream(kLines.toUtf8(), 300)), kLines);
    // A current-form file behind the zeros is read from its magic.
    EXPECT_EQ(reader.decryptLogBytes(zeros + "VRLCTR02" + reader.applyKeystream(kLines.toUtf8(), 0)), kLines);
    // Fewer than 256 zero bytes are no damaged head: the bytes are a stream from offset 0.
    const QByteArray short255 = QByteArray(255, '\0') + reader.applyKeystream(kLines.toUtf8(), 255);
    // The 255 zeros are decrypted like other bytes and come out as noise, but they still use up
    // 255 keystream positions, so the lines behind them are readable.
    const QString garbledHead = reader.decryptLogBytes(short255);
    EXPECT_NE(garbledHead, kLines);
    EXPECT_TRUE(garbledHead.endsWith(kLines));
}

TEST(LogReader, PatternChecks)
{
    EXPECT_TRUE(LogReader::isPlainLogText("\n  \n[2024-05-10 09:00:00.123] x"));
    EXPECT_FALSE(LogReader::isPlainLogText("[2024-05-10 09:00:00] x"));
    EXPECT_FALSE(LogReader::isPlainLogText("\n \n"));
    // The first sample is 32 characters long and its trailing empty lines do not count against it.
    // In the next one the 4-character second line is enough to refuse the whole text.
    EXPECT_TRUE(LogReader::looksLikeLegacyBase64("QUJDREVGR0hJSktMTU5PUFFSU1RVVg==\n\n"));
    EXPECT_FALSE(LogReader::looksLikeLegacyBase64("QUJDREVGR0hJSktMTU5PUA=="
                                                  "\nQUJD"));  // a line under 24 characters
    EXPECT_FALSE(LogReader::looksLikeLegacyBase64("\n"));
}

TEST(LogReader, ExportOpensWithOpensslAes256CbcAsTheReaderReadsIt)
{
    const LogReader reader;
    const KeyMaterial &keys = KeyMaterial::builtIn();
    const QByteArray head = legacyLine("old one") + "\n";
    const QList<QByteArray> files{
        "VRLCTR02" + reader.applyKeystream(kLines.toUtf8(), 0),
        head + reader.applyKeystream(kLines.toUtf8(), head.size()),
        kLines.toUtf8(),
        QByteArray(),
    };
    for (const QByteArray &file : files) {
        const auto exported = reader.buildExportBytes(file);
        ASSERT_TRUE(exported);
        EXPECT_FALSE(exported->contains('\n'));
        // The export takes the key's bytes as they are under AES-256, while the stream in the file
        // uses them after padKeyTo16 under AES-128.
        const QByteArray plain =
            opensslDecrypt({"-aes-256-cbc", "-a", "-A"}, keys.aesKey.toUtf8(), keys.aesIv.toUtf8(), *exported);
        EXPECT_EQ(QString::fromUtf8(plain), reader.decryptLogBytes(file));
    }
}
