/*
 * Turns a stored text asset into readable text. Loading reads the bytes and insists on valid
 * UTF-8, then a look at the start of the trimmed text decides whether it passes through or goes to
 * decryption, first with the primary keys and then with the fallback keys. Read failures throw,
 * whereas failed decryption is only logged and hands its input back.
 */
#include "config/AssetDecoder.h"

#include "config/ProtectedContent.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QFile>

#include <stdexcept>

namespace tamsel {

QString AssetDecoder::readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(toStd(QStringLiteral("Unable to load asset: %1 (%2)").arg(path, file.errorString())));
    const QByteArray bytes = file.readAll();
    // readAll() has no error result of its own, so without this check a partly read asset would
    // pass as complete.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(toStd(QStringLiteral("Unable to load asset: %1 (%2)").arg(path, file.errorString())));
    auto text = decodeUtf8Strict(bytes);
    if (!text)
        throw std::runtime_error(toStd(QStringLiteral("Unable to load asset: %1 (not UTF-8 text)").arg(path)));
    return *text;
}

QCoro::Task<QString> AssetDecoder::loadAsset(QString path)
{
    co_return decode(readText(path));
}

QString AssetDecoder::decode(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (looksPlain(trimmed))
        return text;
    return restore(trimmed);
}

bool AssetDecoder::looksPlain(const QString &text)
{
    if (text.isEmpty())
        return true;
    const QChar first = text.front();
    if (first == u'{' || first == u'[' || first == u'<' || first == u'#')
        return true;
    // The match is case-sensitive and only at the start: "port: 7890" is plain, while a YAML text
    // opening with "mode:" goes to restore().
    for (const char *prefix : {"---", "proxies:", "mixed-port:", "port:", "dns:", "rules:"}) {
        if (text.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

QString AssetDecoder::restore(const QString &text)
{
    if (auto plain = protectedcontent::tryDecrypt(text, protectedcontent::primaryKeys())) {
        appLog(QStringLiteral("[AssetDecoder] ✅ 解密成功，结果长度=") + QString::number(plain->size()));
        return *plain;
    }
    appLog(QStringLiteral("[AssetDecoder] 🔄 自定义 key 解密失败，回退尝试默认 key..."));
    if (auto plain = protectedcontent::tryDecrypt(text, protectedcontent::fallbackKeys())) {
        appLog(QStringLiteral("[AssetDecoder] ✅ 使用默认 key 解密成功"));
        return *plain;
    }
    appLog(QStringLiteral("[AssetDecoder] ❌ 所有 key 都无法解密，返回原内容"));
    return text;
}

}  // namespace tamsel
