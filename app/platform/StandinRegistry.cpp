/*
 * Keeps a small registry in a JSON file: an object of keys, each an object of named values that
 * hold a type and data. update() reads, changes and writes the file under one exclusive lock, so
 * programs that go through it take turns and do not lose each other's changes. setDword() brings
 * the key to its canonical form and hands update() the change to make. Errors come back as text,
 * and nullopt means success.
 */
#include "platform/StandinRegistry.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tamsel {

namespace {

const QString kCurrentUser = QStringLiteral("HKCU");
const QString kCurrentUserLong = QStringLiteral("HKEY_CURRENT_USER");

// Holds an exclusive flock for its life.
class FileLock {
public:
    FileLock(const QString &path, std::chrono::milliseconds wait)
    {
        // O_CLOEXEC keeps the descriptor out of programs started meanwhile; an inherited copy
        // would hold the lock even after this one is closed.
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        // The lock is tried before the deadline is looked at, so a wait of zero still makes one
        // attempt. The calling thread sleeps between attempts.
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            QThread::msleep(5);
        }
        m_locked = true;
    }
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);  // closing releases the lock
    }
    // A copy would close the same descriptor a second time.
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    bool locked() const { return m_locked; }

private:
    int m_fd = -1;
    bool m_locked = false;
};

// Checks the nesting that findMember() and the change functions rely on: keys and values must be
// objects, and a value needs a text type and some data, of whatever kind.
bool isWellFormed(const Json &registry)
{
    if (!registry.is_object())
        return false;
    for (const auto &[key, values] : registry.items()) {
        if (!values.is_object())
            return false;
        for (const auto &[name, value] : values.items()) {
            if (!value.is_object() || !value.contains("type") || !value["type"].is_string() || !value.contains("data"))
                return false;
        }
    }
    return true;
}

}  // namespace

StandinRegistry::StandinRegistry(QString stateDir) : m_dir(std::move(stateDir)) {}

std::optional<QString> StandinRegistry::canonicalKey(const QString &key)
{
    // The root is compared in any case and shortened, while the rest keeps its spelling:
    // "hkey_current_user\Software\App\" becomes "HKCU\Software\App". Other roots give nullopt.
    const qsizetype cut = key.indexOf(QLatin1Char('\\'));
    const QString root = (cut < 0 ? key : key.left(cut)).toUpper();
    if (root != kCurrentUser && root != kCurrentUserLong)
        return std::nullopt;
    QString rest = cut < 0 ? QString() : key.mid(cut);
    while (rest.endsWith(QLatin1Char('\\')))
        rest.chop(1);
    return kCurrentUser + rest;
}

QString StandinRegistry::longKey(const QString &canonical)
{
    // Expects a key from canonicalKey(), since it replaces the first four characters without
    // looking at them.
    return kCurrentUserLong + canonical.mid(kCurrentUser.size());
}

Json *StandinRegistry::findMember(Json &object, const QString &name)
{
    // Names match in any case, as in the Windows registry. The result points into the object
    // itself, so writing through it changes the registry.
    const QString wanted = name.toCaseFolded();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (QString::fromStdString(it.key()).toCaseFolded() == wanted)
            return &it.value();
    }
    return nullptr;
}

std::optional<QString> StandinRegistry::update(const Change &change, std::chrono::milliseconds lockWait) const
{
    const QDir dir(m_dir);
    // The lock has a file of its own because commit() replaces the registry file, and a lock on
    // that would stay with the old one.
    const FileLock lock(dir.filePath(lockFileName()), lockWait);
    if (!lock.locked())
        return QStringLiteral("ERROR: The registry is locked by another program.");
    const QString path = dir.filePath(fileName());
    Json registry = Json::object();
    QFile file(path);
    // A missing file counts as an empty registry, but one that cannot be read or understood stops
    // the update, so its contents are not overwritten.
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("ERROR: The registry file cannot be read.");
        const std::optional<Json> parsed = tryParseJson(file.readAll().toStdString());
        if (!parsed || !isWellFormed(*parsed))
            return QStringLiteral("ERROR: The registry file is unreadable.");
        registry = *parsed;
    }
    // A change that returns false has nothing to store: the file stays untouched and the update
    // still succeeds.
    if (!change(registry))
        return std::nullopt;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return QStringLiteral("ERROR: The registry file cannot be written.");
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    out.write(QByteArray::fromStdString(registry.dump(2) + '\n'));
    if (!out.commit())
        return QStringLiteral("ERROR: The registry file cannot be written.");
    return std::nullopt;
}

std::optional<QString> StandinRegistry::setDword(const QString &key, const QString &name, qint64 value,
                                                 std::chrono::milliseconds lockWait) const
{
    const std::optional<QString> canonical = canonicalKey(key);
    if (!canonical)
        return QStringLiteral("ERROR: Invalid key name.");
    return update(
        [&](Json &registry) {
            Json *values = findMember(registry, *canonical);
            if (!values) {
                registry[canonical->toStdString()] = Json::object();
                // Looked up again to get a pointer to the new member. A new key is stored in its
                // canonical spelling; an existing one keeps the spelling it has.
                values = findMember(registry, *canonical);
            }
            Json entry = Json::object();
            entry["type"] = "REG_DWORD";
            entry["data"] = value;
            // Setting "foo" where "Foo" exists replaces that value, type included, under its old
            // spelling and adds no second one.
            if (Json *existing = findMember(*values, name))
                *existing = entry;
            else
                (*values)[name.toStdString()] = entry;
            return true;
        },
        lockWait);
}

}  // namespace tamsel
