#pragma once

#include "util/Json.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace tamsel {

// This machine's stand-in for the per-user registry, shared by the reg
// stand-in and the runner: one JSON file in the stand-ins' state folder, {"HKCU\\Key": {"Name": {"type": "REG_SZ",
// "data": "text"}}}, DWORD data as integers. Key and value names match without regard to case and keep the spelling
// they were first written with. Every access holds an exclusive lock on a file beside it, so parallel writers lose
// nothing.
class StandinRegistry {
public:
    static constexpr std::chrono::milliseconds kDefaultLockWait{10000};

    explicit StandinRegistry(QString stateDir);

    static QString fileName() { return QStringLiteral("registry.json"); }
    static QString lockFileName() { return QStringLiteral("registry.lock"); }

    // "HKCU\\Software\\..." for "HKCU\\..." or "HKEY_CURRENT_USER\\..." (any case); none for other roots.
    static std::optional<QString> canonicalKey(const QString &key);
    // "HKEY_CURRENT_USER\\Software\\..." as the real tool prints it.
    static QString longKey(const QString &canonical);

    // Runs `change` on the whole registry under the lock and writes the result
    // back atomically when it answers true. Answers an error text when the lock,
    // the file or the write fails; an unreadable file is left as it is.
    using Change = std::function<bool(Json &registry)>;
    std::optional<QString> update(const Change &change, std::chrono::milliseconds lockWait = kDefaultLockWait) const;

    // Sets one DWORD value, creating the key when needed.
    std::optional<QString> setDword(const QString &key, const QString &name, qint64 value,
                                    std::chrono::milliseconds lockWait = kDefaultLockWait) const;

    // The member of `object` whose name matches `name` without regard to case.
    static Json *findMember(Json &object, const QString &name);

private:
    QString m_dir;
};

}  // namespace tamsel
