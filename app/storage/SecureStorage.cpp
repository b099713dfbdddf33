#include "storage/SecureStorage.h"

#include "crypto/AesUtil.h"
#include "crypto/CryptoPrimitives.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace tamsel {
namespace {

const QString kTag = QStringLiteral("[SecureStorage] ");

class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file must hold a JSON object whose members are all texts.
Json parseStoreText(const QString &text)
{
    Json parsed = parseJson(text);
    if (!parsed.is_object())
        throw StoreError("type '" + jsonTypeName(parsed).toStdString()
                         + "' is not a subtype of type 'Map<String, dynamic>'");
    for (auto it = parsed.begin(); it != parsed.end(); ++it)
        if (!it.value().is_string())
            throw StoreError("type '" + jsonTypeName(it.value()).toStdString()
                             + "' is not a subtype of type 'String' in type cast");
    return parsed;
}

}  // namespace

SecureStorage::SecureStorage(AppFolders &folders, PlatformCredentialStore &platformStore, KeyMaterial keys)
    : m_folders(folders), m_platformStore(platformStore), m_keys(std::move(keys))
{}

QString SecureStorage::filePath() const
{
    return m_folders.appSupportDir() + QLatin1Char('/') + QLatin1String(kFileName);
}

QCoro::Task<std::optional<QString>> SecureStorage::read(QString key)
{
    co_await ensureLoaded();
    const Json *v = member(*m_cache, key.toStdString());
    if (!v)
        co_return std::nullopt;
    co_return asText(*v);
}

QCoro::Task<bool> SecureStorage::write(QString key, QString value)
{
    co_await ensureLoaded();
    (*m_cache)[key.toStdString()] = value.toStdString();
    co_return saveCache();
}

QCoro::Task<bool> SecureStorage::remove(QString key)
{
    co_await ensureLoaded();
    m_cache->erase(key.toStdString());
    co_return saveCache();
}

QCoro::Task<> SecureStorage::ensureLoaded()
{
    if (m_cache)
        co_return;
    co_await m_load.run([this] { return loadCache(); });
}

QCoro::Task<> SecureStorage::migrateFromPlatformSecureStorage()
{
    appLog(kTag + QStringLiteral("migrateFromPlatformSecureStorage: 迁移已由 _loadCache 自动完成"));
    co_return;
}

QCoro::Task<> SecureStorage::loadCache()
{
    ++m_loadCount;
    try {
        QFile file(filePath());
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly))
                throw StoreError(("FileSystemException: " + file.errorString()).toStdString());
            const QString plain = decrypt(QString::fromUtf8(file.readAll()));
            if (plain.isEmpty()) {
                m_fileUnreadable = true;
                m_cache = Json::object();
            } else {
                try {
                    m_cache = parseStoreText(plain);
                } catch (...) {
                    m_fileUnreadable = true;
                    throw;
                }
                appLog(kTag + QStringLiteral("📋 文件存储加载成功，共 ") + QString::number(m_cache->size())
                       + QStringLiteral(" 个 key"));
            }
        } else {
            co_await migrateFromPlatformStore();
        }
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("❌ 加载缓存失败: ") + errorText(e));
        m_cache = Json::object();
    }
    if (!m_cache)
        m_cache = Json::object();
}

QCoro::Task<> SecureStorage::migrateFromPlatformStore()
{
    CredentialEntries entries;
    try {
        entries = co_await m_platformStore.readAll();
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("⚠️ Windows DPAPI 迁移失败: ") + errorText(e));
        m_cache = Json::object();
        co_return;
    }
    if (entries.empty()) {
        appLog(kTag + QStringLiteral("Windows DPAPI 无旧数据"));
        m_cache = Json::object();
        co_return;
    }
    appLog(kTag + QStringLiteral("🔄 Windows DPAPI → 文件存储: 发现 ") + QString::number(entries.size())
           + QStringLiteral(" 项，开始迁移..."));
    Json cache = Json::object();
    for (const auto &[key, value] : entries)
        cache[key.toStdString()] = value.toStdString();
    m_cache = std::move(cache);
    // The old entries go only once the file is known to hold them.
    if (!saveCache()) {
        appLog(kTag + QStringLiteral("⚠️ 迁移数据未能写入文件，保留 Windows DPAPI 旧数据"));
        co_return;
    }
    try {
        co_await m_platformStore.deleteAll();
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("⚠️ Windows DPAPI 旧数据删除失败: ") + errorText(e));
    }
    appLog(kTag + QStringLiteral("✅ Windows DPAPI → 文件存储迁移完成"));
}

bool SecureStorage::moveUnreadableFileAside()
{
    const QString path = filePath();
    if (!QFile::exists(path))
        return true;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 1; QFile::exists(target); ++n)
        target = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, target))
        return false;
    appLog(kTag + QStringLiteral("⚠️ 无法读取的存储文件已移至: ") + QFileInfo(target).fileName());
    return true;
}

bool SecureStorage::saveCache()
{
    if (!m_cache)
        return false;
    try {
        // An unreadable file may still be recoverable with the right key: keep it.
        if (m_fileUnreadable) {
            if (!moveUnreadableFileAside())
                throw StoreError("FileSystemException: unreadable store file could not be moved aside");
            m_fileUnreadable = false;
        }
        const QString cipher = encrypt(dumpCompactText(*m_cache));
        QSaveFile file(filePath());
        if (!file.open(QIODevice::WriteOnly))
            throw StoreError(("FileSystemException: " + file.errorString()).toStdString());
        file.write(cipher.toLatin1());
        if (!file.commit())
            throw StoreError(("FileSystemException: " + file.errorString()).toStdString());
        QFile::setPermissions(filePath(), QFile::ReadOwner | QFile::WriteOwner);
        return true;
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("保存缓存失败: ") + errorText(e));
        return false;
    }
}

QString SecureStorage::encrypt(const QString &plain) const
{
    const QByteArray padded = crypto::pkcs7Pad(plain.toUtf8());
    const QByteArray cipher = crypto::aesCtr(m_keys.aesKey.toUtf8(), m_keys.aesIv.toUtf8(), padded);
    return QString::fromLatin1(cipher.toBase64());
}

QString SecureStorage::decrypt(const QString &cipherText) const
{
    try {
        const QByteArray cipher = decodeBase64Strict(cipherText.toUtf8());
        const QByteArray padded = crypto::aesCtr(m_keys.aesKey.toUtf8(), m_keys.aesIv.toUtf8(), cipher);
        auto text = decodeUtf8Strict(crypto::pkcs7Unpad(padded));
        if (!text)
            throw StoreError("FormatException: Invalid UTF-8 data");
        return *text;
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("解密失败: ") + errorText(e));
        return QString();
    }
}

}  // namespace tamsel
