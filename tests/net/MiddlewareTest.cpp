/*
 * Checks how API paths are encrypted by playing the receiving panel: the transformed path is
 * decoded with the key and the returned IV and compared with the plain web path. The same IV must
 * also come back from ivHeaders as the X-IV header. Further tests cover keys of the wrong length,
 * a fresh IV for repeated requests, and the mapping from API path to web path.
 */
#include "net/Middleware.h"

#include "crypto/CryptoPrimitives.h"
#include "util/Log.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tamsel;

namespace {

ApiSettings settingsWith(const QString &key, const QString &path = {})
{
    ApiSettings settings;
    settings.key = key;
    settings.path = path;
    return settings;
}

// What a panel that accepts these paths does: strip the prefix, undo both
// Base64 layers, decrypt with its key and the IV from the header.
QString serverDecode(const QString &sentPath, const QString &prefix, const QString &key, const QString &iv)
{
    EXPECT_TRUE(sentPath.startsWith(prefix + u'/')) << sentPath.toStdString();
    // Skips the prefix and the slash after it: for "/ez" that is four characters.
    const QByteArray segment = sentPath.mid(prefix.size() + 1).toLatin1();
    const QByteArray inner = QByteArray::fromBase64(segment);
    const QByteArray cipher = QByteArray::fromBase64(inner);
    // fromBase64 skips characters it does not know, so decoding alone proves little. Encoding
    // again and comparing shows that both layers were exact Base64.
    EXPECT_EQ(inner.toBase64(), segment);
    EXPECT_EQ(cipher.toBase64(), inner);
    return QString::fromUtf8(crypto::aesCbcDecrypt(key.toUtf8(), iv.toUtf8(), cipher));
}

}  // namespace

TEST(Middleware, KeysThatAreNotSixteenCharactersLeaveThePathAlone)
{
    // Empty, 15 and 17 characters: the two lengths next to 16 show that neither a shorter nor a
    // longer key is padded or cut.
    for (const QString &key : {QString(), QStringLiteral("123456789012345"), QStringLiteral("12345678901234567")}) {
        LogCapture log;
        const PathTransform result = Middleware::transformPath(settingsWith(key), "api/v1/user/info");
        EXPECT_EQ(result.path, "api/v1/user/info");
        EXPECT_FALSE(result.iv);
        EXPECT_TRUE(Middleware::ivHeaders(settingsWith(key), QStringLiteral("0011223344556677")).isEmpty());
        EXPECT_TRUE(log.lines().isEmpty());
    }
}

TEST(Middleware, EncryptedPathIsReversedByThePanel)
{
    const QString key = QStringLiteral("0123456789abcdef");
    struct Case {
        QString prefix;  // configured
        QString expectedPrefix;
        QString path;
        QString web;
    };
    // An empty configured prefix is expected to become "/ez". The last row shows that the query
    // string and non-ASCII text are encrypted along with the path.
    const Case cases[] = {
        {"", "/ez", "api/v1/user/info", "/user/info"},
        {"", "/ez", "/api/v1/user/info", "/user/info"},
        {"/secret", "/secret", "passport/auth/login", "/passport/auth/login"},
        {"", "/ez", "api/v1/user/order/fetch?pagination[page]=1&状态=1", "/user/order/fetch?pagination[page]=1&状态=1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        LogCapture log;
        const PathTransform result = Middleware::transformPath(settingsWith(key, c.prefix), c.path);
        // ASSERT rather than EXPECT, because the IV is dereferenced from here on.
        ASSERT_TRUE(result.iv);
        // The 16 hex characters are used as text, not decoded to 8 bytes, which gives the 16-byte
        // IV that AES-CBC needs.
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{16}$").match(*result.iv).hasMatch()) << result.iv->toStdString();
        EXPECT_EQ(serverDecode(result.path, c.expectedPrefix, key, *result.iv), c.web);
        const HeaderMap headers = Middleware::ivHeaders(settingsWith(key, c.prefix), result.iv);
        EXPECT_EQ(headers.value("X-IV"), result.iv);
        EXPECT_TRUE(log.contains("[Middleware] 原路径: " + c.path));
        EXPECT_TRUE(log.contains("[Middleware] Web路径: " + c.web));
        EXPECT_TRUE(log.contains("[Middleware] 加密路径: " + result.path));
        EXPECT_TRUE(log.contains("[Middleware] X-IV: " + *result.iv));
    }
}

TEST(Middleware, EveryRequestGetsItsOwnIv)
{
    const ApiSettings settings = settingsWith("0123456789abcdef");
    const PathTransform first = Middleware::transformPath(settings, "api/v1/user/info");
    const PathTransform second = Middleware::transformPath(settings, "api/v1/user/info");
    EXPECT_NE(first.iv, second.iv);
    // With the same key and path, only the IV can make the encrypted paths differ.
    EXPECT_NE(first.path, second.path);
}

TEST(Middleware, WebPath)
{
    // The "api/v1" part is dropped when present, and the result starts with exactly one slash
    // whether or not the input had one.
    EXPECT_EQ(Middleware::webPath("api/v1/user/info"), "/user/info");
    EXPECT_EQ(Middleware::webPath("/api/v1/user/info"), "/user/info");
    EXPECT_EQ(Middleware::webPath("passport/auth/login"), "/passport/auth/login");
    EXPECT_EQ(Middleware::webPath("/guest/comm/config"), "/guest/comm/config");
}
