#pragma once

#include "config/ThemeConfig.h"

#include <QObject>

namespace tamsel {

// The theme record in force: the configuration's record with the user's
// preset or custom colour applied. Views read its colours through the
// record's getters; one instance, owned by the composition root.
class VorlaTheme : public QObject {
    Q_OBJECT

public:
    explicit VorlaTheme(QObject *parent = nullptr) : QObject(parent) {}

    const ThemeConfig &current() const { return m_current; }
    // Replaces the record whole, so that a reader never sees a half-made one.
    void update(ThemeConfig theme);

signals:
    void changed(const tamsel::ThemeConfig &theme);

private:
    ThemeConfig m_current;
};

}  // namespace tamsel
