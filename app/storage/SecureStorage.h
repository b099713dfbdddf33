#pragma once

#include "crypto/KeyMaterial.h"
#include "platform/AppFolders.h"
#include "platform/PlatformCredentialStore.h"
#include "util/Async.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <thread>
#include <utility>

namespace tamsel {

// The encrypted key-value store of the application. Every entry is held in
// memory; every change rewrites the whole file (atomically). The rewrite runs
// off the UI thread, and changes made while one runs share the next one.
class SecureStorage {
public:
    static constexpr const char *kFileName = ".secure_storage.dat";

    SecureStorage(AppFolders &folders, PlatformCredentialStore &platformStore,
                  KeyMaterial keys = KeyMaterial::builtIn());
    // Waits for a rewrite in progress and writes what it did not hold yet.
    ~SecureStorage();
    SecureStorage(const SecureStorage &) = delete;
    SecureStorage &operator=(const SecureStorage &) = delete;

    QCoro::Task<std::optional<QString>> read(QString key);
    // Both answer whether the file now holds the change; the memory copy
    // holds it either way.
    QCoro::Task<bool> write(QString key, QString value);
    QCoro::Task<bool> remove(QString key);
    // Several entries in one change: one rewrite of the file.
    QCoro::Task<bool> writeAll(QList<std::pair<QString, QString>> entries);

    // Loads the store once; callers that arrive during the load share it.
    QCoro::Task<> ensureLoaded();
    // The import already happens on the first load; this only says so.
    QCoro::Task<> migrateFromPlatformSecureStorage();

    QString filePath() const;
    bool isLoaded() const { return m_cache.has_value(); }
    int loadCount() const { return m_loadCount; }

    QString encrypt(const QString &plain) const;
    // The empty text on any failure (logged).
    QString decrypt(const QString &cipherText) const;

private:
    struct SaveResult {
        bool ok = false;
        QString error;
    };

    QCoro::Task<> loadCache();
    QCoro::Task<> migrateFromPlatformStore();
    // Answers whether the file holds the store as it is at the call.
    QCoro::Task<bool> saveCache();
    QCoro::Task<> saveOnce();
    bool moveUnreadableFileAside();
    // Runs on a worker thread: touches nothing of the store.
    static SaveResult writeFile(const QString &path, const QByteArray &plain, const KeyMaterial &keys);

    AppFolders &m_folders;
    PlatformCredentialStore &m_platformStore;
    KeyMaterial m_keys;
    std::optional<Json> m_cache;
    SingleFlight<void> m_load;
    bool m_fileUnreadable = false;
    int m_loadCount = 0;
    quint64 m_changes = 0;  // changes made to the memory copy
    quint64 m_saved = 0;    // changes the last finished rewrite covered
    bool m_lastSaveOk = false;
    SingleFlight<void> m_saving;
    std::thread m_worker;
    Lifetime m_life;
};

}  // namespace tamsel
