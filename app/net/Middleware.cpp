/*
 * Swaps a panel path for an encrypted one and supplies the header that carries its IV.
 * transformPath strips the API prefix, encrypts the rest and returns the IV beside the new path;
 * the caller has to hand that same IV to ivHeaders. Neither does anything unless isEnabled accepts
 * the key.
 */
#include "net/Middleware.h"

#include "crypto/AesUtil.h"
#include "crypto/CryptoPrimitives.h"
#include "util/Log.h"
#include "util/Text.h"

namespace tamsel {

QString Middleware::webPath(const QString &path)
{
    QString web = path;
    if (web.startsWith(QStringLiteral("api/v1/")))
        web = web.mid(7);
    else if (web.startsWith(QStringLiteral("/api/v1/")))
        web = web.mid(8);
    if (!web.startsWith(u'/'))
        web.prepend(u'/');
    return web;
}

QString Middleware::randomIv()
{
    // AES takes a 16-byte IV, and the 16 hex digits of 8 random bytes fill it exactly when used as
    // text.
    return QString::fromLatin1(crypto::randomBytes(8).toHex());
}

PathTransform Middleware::encryptPath(const QString &webPath, const QString &key, const QString &prefix)
{
    const QString iv = randomIv();
    // The IV text itself, not its hex-decoded bytes, is the AES IV.
    const QString cipherBase64 = AesUtil::encrypt(webPath, key, iv);
    // The first Base64 may contain "/" and "+"; encoding that text again yields neither, so the
    // result stays one path segment.
    const QString segment = QString::fromLatin1(cipherBase64.toUtf8().toBase64());
    return {iv, prefix + u'/' + segment};
}

PathTransform Middleware::transformPath(const ApiSettings &settings, const QString &path)
{
    if (!isEnabled(settings))
        return {std::nullopt, path};
    try {
        const QString web = webPath(path);
        const QString prefix = settings.path.isEmpty() ? kDefaultPrefix : settings.path;
        PathTransform result = encryptPath(web, settings.key, prefix);
        appLog(QStringLiteral("[Middleware] 原路径: ") + path);
        appLog(QStringLiteral("[Middleware] Web路径: ") + web);
        appLog(QStringLiteral("[Middleware] 加密路径: ") + result.path);
        return result;
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[Middleware] 加密失败，使用原路径: ") + errorText(e));
        // The path goes back as given, with any "api/v1/" still on it, and the missing IV makes
        // ivHeaders add no header.
        return {std::nullopt, path};
    }
}

HeaderMap Middleware::ivHeaders(const ApiSettings &settings, const std::optional<QString> &iv)
{
    if (!isEnabled(settings) || !iv)
        return {};
    appLog(QStringLiteral("[Middleware] X-IV: ") + *iv);
    return {{kIvHeader, *iv}};
}

}  // namespace tamsel
