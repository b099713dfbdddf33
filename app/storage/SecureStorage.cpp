/*
 * Loads an encrypted JSON object of texts into memory and writes it back whole after a change.
 * Reads and changes first await the load, which takes the file if there is one and otherwise
 * imports the platform credential store. A change edits the memory copy and raises a counter;
 * saving then repeats shared rewrites until one covers that count. Encryption and file writing run
 * on a worker thread over copies, and the result comes back through a future.
 */
#include "storage/SecureStorage.h"

#include "crypto/AesUtil.h"
#include "crypto/CryptoPrimitives.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QSaveFile>

#include <QCoro/QCoroFuture>

#include <memory>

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
    // One member of another type rejects the whole file: {"a":"x","b":1} does not load as just
    // "a".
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

SecureStorage::~SecureStorage()
{
    // Ends the watches first, so a save that resumes later returns without touching members.
    m_life.end();
    // Joined before the final write, so that two writes of the file cannot overlap, and because
    // destroying a joinable std::thread ends the process.
    if (m_worker.joinable())
        m_worker.join();
    // A change the finished rewrite did not hold must not be lost on the way out.
    if (m_cache && m_saved < m_changes && !m_fileUnreadable) {
        // m_saved advances only when saveOnce resumes, so a rewrite that was just joined still
        // counts as open and the current copy is written once more, on this thread.
        const SaveResult result = writeFile(filePath(), QByteArray::fromStdString(dumpCompact(*m_cache)), m_keys);
        if (!result.ok)
            appLog(kTag + QStringLiteral("保存缓存失败: ") + result.error);
    }
}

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
    co_return co_await saveCache();
}

QCoro::Task<bool> SecureStorage::writeAll(QList<std::pair<QString, QString>> entries)
{
    co_await ensureLoaded();
    // Applied in order, so a key given twice keeps its last value. Nothing suspends inside the
    // loop, so no rewrite can copy half of the entries.
    for (const auto &[key, value] : entries)
        (*m_cache)[key.toStdString()] = value.toStdString();
    co_return co_await saveCache();
}

QCoro::Task<bool> SecureStorage::remove(QString key)
{
    co_await ensureLoaded();
    // Erasing a missing key alters nothing in memory but still counts as a change and rewrites the
    // file.
    m_cache->erase(key.toStdString());
    co_return co_await saveCache();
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

// Leaves m_cache set after a failed load too, which is why callers dereference it unchecked after
// ensureLoaded.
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
                // decrypt answers failure with empty text, while even an empty store is written as
                // "{}". The flag makes saveOnce move the file aside before the first rewrite.
                m_fileUnreadable = true;
                m_cache = Json::object();
            } else {
                try {
                    m_cache = parseStoreText(plain);
                } catch (...) {
                    // Text that decrypts but does not parse gets the same flag; the outer catch
                    // then logs the error and starts with an empty store.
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
        // No file is written here, so unless a later change saves one, the next start tries the
        // import again.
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
    // From here ensureLoaded returns at once for other callers, although the import is still
    // saving. Their changes go into this same copy and are covered by the change counter.
    m_cache = std::move(cache);
    // The old entries go only once the file is known to hold them.
    if (!co_await saveCache()) {
        appLog(kTag + QStringLiteral("⚠️ 迁移数据未能写入文件，保留 Windows DPAPI 旧数据"));
        co_return;
    }
    try {
        // If this fails, the old entries merely stay behind: the file exists now, so the next load
        // does not ask the platform store.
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
    // QFile::rename refuses an existing target, so a free name is sought: a second move within the
    // same second gets the stamp plus "-1".
    for (int n = 1; QFile::exists(target); ++n)
        target = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, target))
        return false;
    appLog(kTag + QStringLiteral("⚠️ 无法读取的存储文件已移至: ") + QFileInfo(target).fileName());
    return true;
}

QCoro::Task<bool> SecureStorage::saveCache()
{
    if (!m_cache)
        co_return false;
    const Lifetime::Watch alive = m_life.watch();
    // Say a running rewrite covers change 3 and this one is number 4. The first pass joins that
    // rewrite, which sets m_saved to 3; the second pass starts or joins one that covers 4.
    const quint64 wanted = ++m_changes;
    // A rewrite already running took its copy before this change: the next one holds it.
    while (m_saved < wanted) {
        co_await m_saving.run([this] { return saveOnce(); });
        // The store may be gone after the wait, so this comes before the loop condition reads
        // members again.
        if (!alive.alive())
            co_return false;
    }
    co_return m_lastSaveOk;
}

QCoro::Task<> SecureStorage::saveOnce()
{
    const Lifetime::Watch alive = m_life.watch();
    // Nothing suspends between this line and the dump below, so the number matches the copy
    // exactly; changes made during the write get higher numbers.
    const quint64 changes = m_changes;
    SaveResult result;
    try {
        // An unreadable file may still be recoverable with the right key: keep it.
        if (m_fileUnreadable) {
            if (!moveUnreadableFileAside())
                throw StoreError("FileSystemException: unreadable store file could not be moved aside");
            m_fileUnreadable = false;
        }
        auto promise = std::make_shared<QPromise<SaveResult>>();
        QFuture<SaveResult> done = promise->future();
        promise->start();
        // Captures copies and not the store, so later changes to the cache cannot disturb the
        // write.
        m_worker = std::thread(
            [promise, path = filePath(), plain = QByteArray::fromStdString(dumpCompact(*m_cache)), keys = m_keys] {
                promise->addResult(writeFile(path, plain, keys));
                promise->finish();
            });
        result = co_await done;
        if (!alive.alive())
            co_return;
        // The result is already there, so this hardly waits. It must happen before the next
        // rewrite, since assigning to a joinable std::thread ends the process.
        m_worker.join();
    } catch (const std::exception &e) {
        result = {false, errorText(e)};
    }
    // A failed rewrite leaves the change in memory; the next change tries again.
    m_saved = changes;
    // m_saved has advanced after a failure too; that ends the loops waiting in saveCache, which
    // then answer false instead of retrying endlessly.
    m_lastSaveOk = result.ok;
    if (!result.ok)
        appLog(kTag + QStringLiteral("保存缓存失败: ") + result.error);
}

SecureStorage::SaveResult SecureStorage::writeFile(const QString &path, const QByteArray &plain,
                                                   const KeyMaterial &keys)
{
    // Padding fills up to the next 16-byte block: the two bytes of "{}" become 16, and 24
    // characters in Base64.
    const QByteArray padded = crypto::pkcs7Pad(plain);
    const QByteArray cipher = crypto::aesCtr(keys.aesKey.toUtf8(), keys.aesIv.toUtf8(), padded).toBase64();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {false, QStringLiteral("FileSystemException: ") + file.errorString()};
    file.write(cipher);
    // QSaveFile replaces the old file only here, and commit also fails if an earlier write did, so
    // the result of write is not checked.
    if (!file.commit())
        return {false, QStringLiteral("FileSystemException: ") + file.errorString()};
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return {true, {}};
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
        // Counter mode is the same operation in both directions. A wrong key raises no error here;
        // it usually shows in the padding, UTF-8 or JSON checks that follow.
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
