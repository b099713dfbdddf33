/*
 * Answers from a plain list in memory; each fail switch makes its call throw, and a delete attempt
 * is counted even when it then fails.
 */
#include "platform/PlatformCredentialStore.h"

namespace tamsel {

QCoro::Task<CredentialEntries> MemoryCredentialStore::readAll()
{
    if (failRead)
        throw std::runtime_error("PlatformException: credential store not readable");
    co_return CredentialEntries(entries);
}

QCoro::Task<> MemoryCredentialStore::deleteAll()
{
    ++deleteCalls;
    if (failDelete)
        throw std::runtime_error("PlatformException: credential store entries not deleted");
    entries.clear();
    co_return;
}

}  // namespace tamsel
