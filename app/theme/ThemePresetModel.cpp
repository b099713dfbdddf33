/*
 * Serves a flat list of presets to a QML view, one row per preset and one role per shown value.
 * setPresets() is the way new data comes in, and it resets the view only if something visible
 * changed.
 */
#include "theme/ThemePresetModel.h"

#include <algorithm>

namespace tamsel {

namespace {

// Compares position by position, so the same presets in another order count as a different offer.
bool sameOffer(const QList<ThemePreset> &a, const QList<ThemePreset> &b)
{
    // Presets compare by id alone; the sheet also shows the name and the colour.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ThemePreset &x, const ThemePreset &y) {
        return x.id == y.id && x.name == y.name && x.primary == y.primary;
    });
}

}  // namespace

void ThemePresetModel::setPresets(QList<ThemePreset> presets)
{
    if (sameOffer(m_presets, presets)) {
        // The new list is stored even so, because fields outside the comparison, such as the
        // backgrounds, may differ.
        m_presets = std::move(presets);
        return;
    }
    beginResetModel();
    m_presets = std::move(presets);
    endResetModel();
}

int ThemePresetModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, so a valid parent has none to report.
    return parent.isValid() ? 0 : int(m_presets.size());
}

QVariant ThemePresetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_presets.size())
        return {};
    const ThemePreset &preset = m_presets[index.row()];
    switch (role) {
    case IdRole:
        return preset.id;
    case NameRole:
        return preset.name;
    case PrimaryRole:
        return preset.primaryColor();
    default:
        return {};
    }
}

QHash<int, QByteArray> ThemePresetModel::roleNames() const
{
    return {{IdRole, "presetId"}, {NameRole, "name"}, {PrimaryRole, "primary"}};
}

}  // namespace tamsel
