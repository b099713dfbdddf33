/*
 * Picks a folder that belongs to the current user alone and writes files into it. The static
 * locate functions settle on a path and tighten its permissions. The constructor takes a path as
 * given and checks nothing, so filePath() and write() rely on the folder already being there.
 */
#include "desktop/PrivateTempFolder.h"

#include "platform/AppFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <unistd.h>

namespace tamsel {
namespace {

constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// A real folder of this user, not a link, left to the owner alone.
bool ownFolder(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isDir() || info.ownerId() != uint(::getuid()))
        return false;
    return QFile::setPermissions(path, kOwnerOnly);
}

}  // namespace

QString PrivateTempFolder::locate(const QString &runtimeDir, const QString &dataDir)
{
    if (!runtimeDir.isEmpty() && QFileInfo(runtimeDir).isDir()) {
        const QString path = QDir(runtimeDir).filePath(QStringLiteral("tamsel"));
        // A dangling link counts as absent here; mkdir() then fails on it and ownFolder() turns it
        // down, so the fallback is used.
        if (!QFileInfo::exists(path))
            QDir().mkdir(path, kOwnerOnly);
        if (ownFolder(path))
            return path;
    }
    const QString fallback = ensurePrivateDir(QDir(dataDir).filePath(QStringLiteral("tmp")));
    QFile::setPermissions(fallback, kOwnerOnly);
    return fallback;
}

QString PrivateTempFolder::locateFromEnvironment(const QString &dataDir)
{
    return locate(qEnvironmentVariable("XDG_RUNTIME_DIR"), dataDir);
}

PrivateTempFolder::PrivateTempFolder(QString path) : m_path(std::move(path)) {}

QString PrivateTempFolder::filePath(const QString &name) const
{
    return QDir(m_path).filePath(name);
}

std::optional<QString> PrivateTempFolder::write(const QString &name, const QByteArray &bytes, QString *error) const
{
    const QString path = filePath(name);
    QSaveFile file(path);
    // A short write counts as a failure too. commit() comes last because it does the rename: until
    // then a file already at this path keeps its old content.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = path + QStringLiteral(": ") + file.errorString();
        file.cancelWriting();
        return std::nullopt;
    }
    return path;
}

}  // namespace tamsel
