#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tamsel {

// The folder for files other programs open by path (task XML, tray icons). It is
// the user's own, never the shared temporary folder, where someone else could
// plant a link under the fixed name or swap a file before it is read.
class PrivateTempFolder {
public:
    // `runtimeDir`/tamsel (owner-only) when the runtime folder is usable, else
    // "tmp" in the data folder.
    static QString locate(const QString &runtimeDir, const QString &dataDir);
    // locate() with XDG_RUNTIME_DIR.
    static QString locateFromEnvironment(const QString &dataDir);

    explicit PrivateTempFolder(QString path);
    QString path() const { return m_path; }
    QString filePath(const QString &name) const;

    // Writes the file whole or not at all (a temporary beside it, then a rename).
    // Answers the path, or nothing with the reason in `error`.
    std::optional<QString> write(const QString &name, const QByteArray &bytes, QString *error) const;

private:
    QString m_path;
};

}  // namespace tamsel
