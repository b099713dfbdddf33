#pragma once

#include "config/ThemeConfig.h"

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>

namespace tamsel {

// The presets the theme sheet offers, for a QML list view.
class ThemePresetModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, PrimaryRole };

    explicit ThemePresetModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    // Resets the model only when the ids, names or colours differ.
    void setPresets(QList<ThemePreset> presets);
    const QList<ThemePreset> &presets() const { return m_presets; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<ThemePreset> m_presets;
};

}  // namespace tamsel
