#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>
#include <QString>

namespace tamsel {

// The rows of the profile tab's menu card.
class ProfileMenuModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    struct Row {
        QString row;
        QString title;
        QString subtitle;
        // A glyph of Glyphs.
        QString icon;
        bool operator==(const Row &) const = default;
    };
    enum Roles { RowRole = Qt::UserRole + 1, TitleRole, SubtitleRole, IconRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Resets only when the rows changed.
    void setRows(QList<Row> rows);
    const QList<Row> &rows() const { return m_rows; }

private:
    QList<Row> m_rows;
};

}  // namespace tamsel
