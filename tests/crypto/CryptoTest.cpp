/*
 * Checks AES text helpers, an encrypted container format, a keyed frame put in front of such
 * containers, and raw CTR mode. Several expected results come from the openssl command line tool,
 * which must be runnable, so a mistake shared by the code's own encrypt and decrypt sides still
 * shows. The built-in key material links the tests: default-built objects use it, and the tests
 * hand the same key texts to openssl. Byte offsets in the checks spell out the layouts, so a
 * change of format has to be made here too.
 */
#include "crypto/AesUtil.h"
#include "crypto/CryptoPrimitives.h"
#include "crypto/VorlaCrypto.h"
#include "crypto/VorlaHandoff.h"
#include "support/TestUtil.h"
#include "util/Log.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tamsel;

namespace {

const KeyMaterial &keys()
{
    return KeyMaterial::builtIn();
}

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// openssl enc over binary input, answering binary output.
QByteArray opensslEnc(const QStringList &args, const QByteArray &input)
{
    // The input goes to openssl through standard input. A nonzero exit is recorded as a failure
    // but does not stop the test, so the caller still compares whatever output came back.
    auto r = testutil::runCommand(QStringLiteral("openssl"), QStringList{QStringLiteral("enc")} + args, input);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return r.out;
}

}  // namespace

TEST(AesUtil, EncryptFitsKeyAndIvTo16BytesLikeTheReferenceTool)
{
    const QString plain = QStringLiteral("/api/v1/user/info?x=1 中文");
    const QString key32 = QStringLiteral("0123456789abcdef0123456789ABCDEF");
    const QString key10 = QStringLiteral("short-key!");
    const QString iv = QStringLiteral("iv-of-sixteen-16");

    // A long key is cut to its first 16 bytes: AES-128 whatever its length.
    EXPECT_EQ(AesUtil::encrypt(plain, key32, iv), AesUtil::encrypt(plain, key32.left(16), iv));

    // A short key is padded with zero bytes.
    const QByteArray key10Padded = key10.toUtf8() + QByteArray(6, '\0');
    // The -K option takes the key as hex digits, so the 10 key bytes plus 6 zero bytes are passed
    // as 32 digits. The tool adds block padding by default, which the helper's output has to
    // match.
    QByteArray expected = opensslEnc({"-aes-128-cbc", "-K", hex(key10Padded), "-iv", hex(iv.toUtf8())}, plain.toUtf8());
    EXPECT_EQ(AesUtil::encrypt(plain, key10, iv), QString::fromLatin1(expected.toBase64()));

    // Padding turns empty text into one full block. Its 16 bytes are five groups of three plus one
    // byte over, which base64 writes as 24 characters ending in two equals signs.
    const QString empty = AesUtil::encrypt(QString(), key32, iv);
    EXPECT_EQ(empty.size(), 24);
    EXPECT_TRUE(empty.endsWith(QStringLiteral("==")));
}

TEST(AesUtil, DecryptReversesEncryptUnderTheSharedKeys)
{
    const QString plain = QStringLiteral("[2026-01-01 10:00:00.000] 日志 line");
    // decrypt takes no key arguments, so the text has to be encrypted under the built-in pair for
    // the round trip to work.
    const QString cipher = AesUtil::encrypt(plain, keys().aesKey, keys().aesIv);
    EXPECT_EQ(AesUtil::decrypt(cipher), plain);
}

TEST(AesUtil, DecryptFailuresAreLoggedAndRethrown)
{
    // A single character fits in one block, so the last ciphertext byte belongs to the block that
    // also holds the padding. Changing that byte scrambles the whole decrypted block.
    const QString valid = AesUtil::encrypt(QStringLiteral("x"), keys().aesKey, keys().aesIv);
    QByteArray tampered = QByteArray::fromBase64(valid.toLatin1());
    tampered[tampered.size() - 1] = char(tampered.back() ^ 0x5a);  // breaks the padding of the last block
    // The inputs fail at different stages: characters outside the base64 alphabet, four valid
    // characters that give only 3 bytes and so no whole block, and a whole block with wrong
    // padding.
    const QString cases[] = {QStringLiteral("not base64 !!"), QStringLiteral("QUJD"),
                             QString::fromLatin1(tampered.toBase64())};
    for (const auto &bad : cases) {
        // A new capture for each input keeps the count at one message per failure instead of
        // adding up over the loop.
        LogCapture log;
        EXPECT_THROW(AesUtil::decrypt(bad), std::exception) << bad.toStdString();
        EXPECT_EQ(log.count(QStringLiteral("[AesUtil] Decryption error: ")), 1) << bad.toStdString();
    }
}

TEST(AesUtil, WebAlignedExportIsAes256UnderTheWholeKeyText)
{
    const QString plain = QStringLiteral("导出的日志\nline 2\n");
    const QString exported = AesUtil::encryptAesCbcWebAligned(plain);
    EXPECT_NE(exported, AesUtil::encrypt(plain, keys().aesKey, keys().aesIv));
    // Here the key text is used at its full 32 bytes, while encrypt cuts the same text to 16. The
    // -a and -A options make openssl read base64 as one unbroken line.
    const QByteArray decrypted = opensslEnc(
        {"-d", "-aes-256-cbc", "-a", "-A", "-K", hex(keys().aesKey.toUtf8()), "-iv", hex(keys().aesIv.toUtf8())},
        exported.toLatin1());
    EXPECT_EQ(QString::fromUtf8(decrypted), plain);
}

TEST(VorlaCrypto, EmptyTextGivesBareHeaderAndEveryContainerHasItsOwnIv)
{
    VorlaCrypto crypto;
    const QByteArray empty = crypto.encryptString(QString());
    // The 20 bytes are a 4-byte tag and a 16-byte IV. The payload has the same length as the UTF-8
    // text because no padding is added.
    EXPECT_EQ(empty.size(), 20);
    EXPECT_TRUE(VorlaCrypto::isEncrypted(empty));
    EXPECT_EQ(crypto.decrypt(empty), QString());

    const QString text = QStringLiteral("mixed-port: 7890\nproxies:\n  - name: 🇭🇰 香港\n");
    const QByteArray a = crypto.encryptString(text);
    const QByteArray b = crypto.encryptString(text);
    EXPECT_EQ(a.size(), 20 + text.toUtf8().size());
    // Bytes 4 to 19 hold the IV. It must differ between two calls with the same text and key,
    // since an equal IV would give the same key stream and so the same payload.
    EXPECT_NE(a.mid(4, 16), b.mid(4, 16));
    EXPECT_NE(a.mid(20), b.mid(20));
    EXPECT_EQ(crypto.decrypt(a), text);
    EXPECT_EQ(crypto.decrypt(b), text);
}

TEST(VorlaCrypto, RejectsWhatIsNoContainer)
{
    VorlaCrypto crypto;
    // The first row has the right tag but 4 + 15 = 19 bytes, one short of the header. The 3-byte
    // and empty rows expect "not encrypted" instead, which fixes the order: the tag is checked
    // before the length.
    const std::pair<QByteArray, const char *> cases[] = {
        {QByteArray("VRLS") + QByteArray(15, 'x'), "VorlaCrypto.decrypt: too short"},
        {QByteArray("VRL"), "VorlaCrypto.decrypt: not encrypted"},
        {QByteArray("XXLS") + QByteArray(40, 'x'), "VorlaCrypto.decrypt: not encrypted"},
        {QByteArray(), "VorlaCrypto.decrypt: not encrypted"},
    };
    for (const auto &[data, message] : cases) {
        try {
            crypto.decryptBytes(data);
            ADD_FAILURE() << "no error for " << data.size() << " bytes";
        } catch (const VorlaCrypto::FormatError &e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

TEST(VorlaCrypto, InvalidUtf8PlaintextDecryptsAsBytesButNotAsText)
{
    VorlaCrypto crypto;
    // The byte 0xff never occurs in UTF-8, so only the step from bytes to text can fail. The bytes
    // themselves must come back unchanged.
    const QByteArray bad("\xff\xfe valid tail", 13);
    const QByteArray container = crypto.encryptBytes(bad);
    EXPECT_EQ(crypto.decryptBytes(container), bad);
    EXPECT_THROW(crypto.decrypt(container), VorlaCrypto::FormatError);
}

TEST(KeyLengths, AreCountedInUtf8BytesAndKeyComesFirst)
{
    const QString asciiKey = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString wideKey = QStringLiteral("0123456789abcdef0123456789abcde") + QChar(0x00e9);  // 32 chars, 33 bytes
    const QString asciiIv = QStringLiteral("0123456789abcdef");
    const QString wideIv = QStringLiteral("012345678901234") + QChar(0x4e2d);  // 16 chars, 18 bytes
    const QByteArray frameKey(32, 'k');
    struct Case {
        QString key, iv;
        const char *crypto, *handoff;
    };
    // The last row has both texts at a wrong length and still expects the key message, which pins
    // the order of the checks.
    const Case cases[] = {
        {wideKey, asciiIv, "VorlaCrypto: AES_KEY must be exactly 32 UTF-8 bytes (got 33)",
         "VorlaHandoff: AES_KEY must be exactly 32 utf8 bytes (got 33)"},
        {asciiKey, wideIv, "VorlaCrypto: AES_IV must be exactly 16 UTF-8 bytes (got 18)",
         "VorlaHandoff: AES_IV must be exactly 16 utf8 bytes (got 18)"},
        {wideKey, wideIv, "VorlaCrypto: AES_KEY must be exactly 32 UTF-8 bytes (got 33)",
         "VorlaHandoff: AES_KEY must be exactly 32 utf8 bytes (got 33)"},
    };
    for (const auto &c : cases) {
        // Construction stands outside the try block because it must accept texts of a wrong
        // length. The error is due only when the keys are used, by runtimeKey here and by
        // buildFrame below.
        VorlaCrypto crypto({c.key, c.iv, frameKey});
        try {
            crypto.runtimeKey();
            ADD_FAILURE() << "runtimeKey accepted " << c.key.toStdString();
        } catch (const VorlaCrypto::KeyError &e) {
            EXPECT_STREQ(e.what(), c.crypto);
        }
        VorlaHandoff handoff({c.key, c.iv, frameKey});
        try {
            handoff.buildFrame();
            ADD_FAILURE() << "buildFrame accepted " << c.key.toStdString();
        } catch (const VorlaHandoff::KeyError &e) {
            EXPECT_STREQ(e.what(), c.handoff);
        }
    }
}

TEST(VorlaHandoff, FrameLayoutAndHmacCheckWithTheReferenceTool)
{
    VorlaHandoff handoff;
    const QByteArray frame = handoff.buildFrame();
    // The size is 8 header bytes, 32 key bytes, 16 IV bytes and a 32-byte HMAC-SHA-256. The test
    // stops here on a mismatch, as the slices below rely on it.
    ASSERT_EQ(frame.size(), 88);
    // The explicit length keeps the final zero byte in the comparison. Bytes 5 and 6, 0x20 and
    // 0x10, are the key and IV lengths 32 and 16.
    EXPECT_EQ(frame.left(8), QByteArray("VRKH\x01\x20\x10\x00", 8));
    EXPECT_EQ(frame.mid(8, 32), keys().aesKey.toUtf8());
    EXPECT_EQ(frame.mid(40, 16), keys().aesIv.toUtf8());

    auto dgst = [](const QByteArray &signedPart) {
        auto r = testutil::runCommand(QStringLiteral("openssl"),
                                      {"dgst", "-sha256", "-mac", "HMAC", "-macopt",
                                       "hexkey:" + QString::fromLatin1(keys().frameKey.toHex()), "-binary"},
                                      signedPart);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return r.out;
    };
    // The HMAC covers all that precedes it: 8 + 32 + 16 = 56 bytes.
    EXPECT_EQ(dgst(frame.left(56)), frame.mid(56));

    QByteArray changed = frame.left(56);
    // Offset 20 lies inside the key text, which spans bytes 8 to 39, so one flipped bit there must
    // change the digest.
    changed[20] = char(changed[20] ^ 1);
    EXPECT_NE(dgst(changed), frame.mid(56));

    const QByteArray container = VorlaCrypto().encryptString(QStringLiteral("port: 1"));
    const QByteArray bytes = handoff.buildHandoffBytes(container);
    EXPECT_EQ(bytes.size(), 88 + container.size());
    EXPECT_EQ(bytes.left(88), frame);  // the frame has no random part
    EXPECT_EQ(bytes.mid(88), container);
}

// A receiver that knows only the byte layout and the frame's key texts.
TEST(VorlaHandoff, ContainerDecodesWithAReceiverBuiltFromTheLayout)
{
    const QString yaml = QStringLiteral("mixed-port: 6000\nsecret: abc\nproxies:\n  - {name: \"节点 ✈\", type: ss}\n");
    const QByteArray bytes = VorlaHandoff().buildHandoffBytes(VorlaCrypto().encryptString(yaml));

    const QByteArray frame = bytes.left(88);
    ASSERT_EQ(frame.left(4), QByteArray("VRKH"));
    const int keyLen = quint8(frame[5]);
    const int ivLen = quint8(frame[6]);
    QByteArray keyText = frame.mid(8, keyLen);
    QByteArray ivText = frame.mid(8 + keyLen, ivLen);
    // The frame carries the texts in plain order, but the container key is derived from them
    // reversed. Skipping either reversal gives another key and unreadable text.
    std::reverse(keyText.begin(), keyText.end());
    std::reverse(ivText.begin(), ivText.end());
    // Without -nopad openssl would append a padding block, giving 32 bytes instead of 16. The IV
    // text is encrypted once, that result is encrypted again, and the two 16-byte blocks together
    // form the 32-byte container key.
    const QStringList ecb = {"-aes-256-ecb", "-nopad", "-K", hex(keyText)};
    const QByteArray first = opensslEnc(ecb, ivText);
    const QByteArray second = opensslEnc(ecb, first);
    const QByteArray containerKey = first + second;

    const QByteArray container = bytes.mid(88);
    ASSERT_EQ(container.left(4), QByteArray("VRLS"));
    const QByteArray plain = opensslEnc(
        {"-d", "-aes-256-ctr", "-K", hex(containerKey), "-iv", hex(container.mid(4, 16))}, container.mid(20));
    EXPECT_EQ(QString::fromUtf8(plain), yaml);
}

TEST(CryptoPrimitives, CtrAtAnOffsetContinuesTheStream)
{
    const QByteArray key(16, 'k');
    // The counter ends in fffe, so the third block, from byte 32 on, needs a carry into the byte
    // before: 0dfffe, 0dffff, 0e0000.
    const QByteArray counter = QByteArray::fromHex("000102030405060708090a0b0c0dfffe");
    const QByteArray data = QByteArray(100, 'a') + QByteArray("tail bytes");
    const QByteArray whole = crypto::aesCtr(key, counter, data);
    // The splits fall inside the first block, on its end and just past it. At 33 the second call
    // must start two blocks on, past the carry, and skip one byte of key stream; at 100 it skips
    // six blocks and 4 bytes.
    for (qint64 split : {1, 15, 16, 17, 33, 100}) {
        const QByteArray parts =
            crypto::aesCtr(key, counter, data.left(split)) + crypto::aesCtr(key, counter, data.mid(split), split);
        EXPECT_EQ(parts, whole) << split;
    }
}
