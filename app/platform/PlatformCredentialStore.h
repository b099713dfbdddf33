#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <stdexcept>
#include <utility>
#include <vector>

namespace tamsel {

using CredentialEntries = std::vector<std::pair<QString, QString>>;

// The platform's own secure credential store, where older versions kept their
// entries. Used only to import them once.
class PlatformCredentialStore {
public:
    virtual ~PlatformCredentialStore() = default;
    // All entries of this application; throws when the store cannot be read.
    virtual QCoro::Task<CredentialEntries> readAll() = 0;
    virtual QCoro::Task<> deleteAll() = 0;
};

// This machine has no such store: the stand-in holds what a test puts in.
class MemoryCredentialStore final : public PlatformCredentialStore {
public:
    QCoro::Task<CredentialEntries> readAll() override;
    QCoro::Task<> deleteAll() override;

    CredentialEntries entries;
    bool failRead = false;
    bool failDelete = false;
    int deleteCalls = 0;
};

}  // namespace tamsel
