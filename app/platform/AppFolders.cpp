/*
 * Resolves the app's folders, either from the platform or below a fixed root. StandardAppFolders
 * passes only the support folder through ensurePrivateDir, while FixedAppFolders does so for all
 * three.
 */
#include "platform/AppFolders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace tamsel {

QString ensurePrivateDir(const QString &path)
{
    QDir dir(path);
    // Permissions are set only on creation, so an existing folder keeps its own.
    if (!dir.exists()) {
        // Creates the folder itself with any missing parents; only the last folder gets the
        // owner-only mode.
        dir.mkpath(QStringLiteral("."));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return path;
}

QString StandardAppFolders::appSupportDir() const
{
    return ensurePrivateDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

QString StandardAppFolders::tempDir() const
{
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}

QString StandardAppFolders::downloadsDir() const
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

FixedAppFolders::FixedAppFolders(QString root) : m_root(std::move(root)) {}

QString FixedAppFolders::appSupportDir() const
{
    return ensurePrivateDir(m_root + QStringLiteral("/support"));
}

QString FixedAppFolders::tempDir() const
{
    return ensurePrivateDir(m_root + QStringLiteral("/tmp"));
}

QString FixedAppFolders::downloadsDir() const
{
    return ensurePrivateDir(m_root + QStringLiteral("/downloads"));
}

}  // namespace tamsel
