#pragma once

#include "platform/AppFolders.h"
#include "platform/PlatformCredentialStore.h"
#include "storage/SecureStorage.h"
#include "support/TestUtil.h"

#include <QTemporaryDir>

#include <memory>

// A secure store over real files in a fresh temporary folder.
struct StorageFixture {
    QTemporaryDir dir;
    tamsel::FixedAppFolders folders{dir.path()};
    tamsel::MemoryCredentialStore platform;
    std::unique_ptr<tamsel::SecureStorage> storage = std::make_unique<tamsel::SecureStorage>(folders, platform);

    // A new store instance over the same folder, as at the next start.
    tamsel::SecureStorage &restart()
    {
        storage = std::make_unique<tamsel::SecureStorage>(folders, platform);
        return *storage;
    }
    QString path() const { return storage->filePath(); }
};
