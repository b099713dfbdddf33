#pragma once

#include "screens/support/web/WebPageState.h"

namespace tamsel {

// The custom customer-service page: the template with the user's bridge data,
// written to a private file of its own that goes when the page closes.
class CustomPageState : public tamsel::WebPageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString bridgeData READ bridgeData WRITE setBridgeData NOTIFY changed)
public:
    static inline const QString kTemplateAsset = QStringLiteral(":/assets/res/b.dat");

    using WebPageState::WebPageState;
    ~CustomPageState() override;

    QString bridgeData() const { return m_bridgeData; }
    void setBridgeData(const QString &data);
    QString kind() const override { return QStringLiteral("custom"); }
    // The page file while it exists.
    QString filePath() const { return m_filePath; }

    // The folder of the page files: owner-only, under the application's own data folder.
    static QString folderIn(const QString &appSupportDir);
    // Writes `html` to a new owner-only file there; answers its path. Throws on failure.
    static QString writePageFile(const QString &folder, const QString &html);
    // Removes the page files an earlier run left there (a crash skips the page's own clean-up);
    // answers how many went.
    static int removeLeftFiles(const QString &folder);

protected:
    QCoro::Task<> prepare() override;
    QString logPrefix() const override { return QStringLiteral("[CustomServiceWindows] "); }

private:
    void removeFile();

    QString m_bridgeData;
    QString m_filePath;
};

}  // namespace tamsel
