#pragma once

#include "crypto/KeyMaterial.h"
#include "platform/AppFolders.h"
#include "platform/PlatformCredentialStore.h"
#include "util/Async.h"
#include "util/Json.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace tamsel {

// The encrypted key-value store of the application. Every entry is held in
// memory; every change rewrites the whole file (atomically).
class SecureStorage {
public:
    static constexpr const char *kFileName = ".secure_storage.dat";

    SecureStorage(AppFolders &folders, PlatformCredentialStore &platformStore,
                  KeyMaterial keys = KeyMaterial::builtIn());

    QCoro::Task<std::optional<QString>> read(QString key);
    // Both answer whether the file now holds the change; the memory copy
    // holds it either way.
    QCoro::Task<bool> write(QString key, QString value);
    QCoro::Task<bool> remove(QString key);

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
    QCoro::Task<> loadCache();
    QCoro::Task<> migrateFromPlatformStore();
    bool saveCache();
    bool moveUnreadableFileAside();

    AppFolders &m_folders;
    PlatformCredentialStore &m_platformStore;
    KeyMaterial m_keys;
    std::optional<Json> m_cache;
    SingleFlight<void> m_load;
    bool m_fileUnreadable = false;
    int m_loadCount = 0;
};

}  // namespace tamsel
