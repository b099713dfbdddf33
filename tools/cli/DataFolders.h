#pragma once

#include "platform/AppFolders.h"

#include <QString>

#include <utility>

namespace tamsel::cli {

// The application's folders with the support folder at the given data folder.
class DataFolders final : public AppFolders {
public:
    explicit DataFolders(QString root) : m_root(std::move(root)) {}
    QString appSupportDir() const override { return ensurePrivateDir(m_root); }
    QString tempDir() const override { return ensurePrivateDir(m_root + QStringLiteral("/tmp")); }
    QString downloadsDir() const override { return ensurePrivateDir(m_root + QStringLiteral("/downloads")); }

private:
    QString m_root;
};

}  // namespace tamsel::cli
