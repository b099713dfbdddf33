#pragma once

#include <QString>

namespace tamsel {

// The standard folders of the user. Each is created (private to the user) on request.
class AppFolders {
public:
    virtual ~AppFolders() = default;
    virtual QString appSupportDir() const = 0;
    virtual QString tempDir() const = 0;
    virtual QString downloadsDir() const = 0;
};

// The platform's folders (QStandardPaths).
class StandardAppFolders final : public AppFolders {
public:
    QString appSupportDir() const override;
    QString tempDir() const override;
    QString downloadsDir() const override;
};

// All three folders below one root; tests point it at a temporary folder.
class FixedAppFolders final : public AppFolders {
public:
    explicit FixedAppFolders(QString root);
    QString appSupportDir() const override;
    QString tempDir() const override;
    QString downloadsDir() const override;

private:
    QString m_root;
};

// Creates the folder with owner-only access when it does not exist yet.
QString ensurePrivateDir(const QString &path);

}  // namespace tamsel
