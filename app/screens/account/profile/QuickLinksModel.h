#pragma once

#include "config/QuickLinksConfig.h"

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>
#include <QString>

namespace tamsel {

// The profile tab's quick links with the icon each shows in the current
// brightness: inline markup, else a brand asset, else the default link asset,
// else a glyph.
class QuickLinksModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    static inline const QString kAssetFolder = QStringLiteral(":/assets/images/icon/svg/brand");
    // The image provider that draws inline markup.
    static inline const QString kSvgProvider = QStringLiteral("quicklinksvg");

    struct Icon {
        // "svg:dark", "svg:light", "brand:<name>", "default:dark", "default:light" or "glyph".
        QString kind;
        // What the tile draws; empty for the glyph.
        QString source;
        // What it draws until the source is drawn or when it cannot be; empty for the glyph.
        QString fallback;
    };
    enum Roles { NameRole = Qt::UserRole + 1, UrlRole, IconKindRole, IconSourceRole, FallbackRole };

    explicit QuickLinksModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Resets only when the links, the brightness or the folder changed.
    void setLinks(QList<QuickLink> links, bool dark);
    // Where the brand and default assets are: a resource folder (":/...") or a directory.
    void setAssetFolder(const QString &folder);
    const QList<QuickLink> &links() const { return m_links; }
    int count() const { return int(m_links.size()); }
    Icon iconOf(int row) const;

    // Names that may stand in an asset's file name; anything else has no asset.
    static bool isAssetName(const QString &name);

signals:
    void countChanged();

private:
    QString assetUrl(const QString &fileName) const;
    bool hasAsset(const QString &fileName) const;

    QList<QuickLink> m_links;
    bool m_dark = false;
    QString m_folder = kAssetFolder;
    QList<Icon> m_icons;
};

}  // namespace tamsel
