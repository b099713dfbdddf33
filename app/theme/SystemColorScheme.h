#pragma once

#include <QObject>

namespace tamsel {

// The system's light or dark setting, which "follow the system" follows.
// Light until a platform part overrides it.
class SystemColorScheme : public QObject {
    Q_OBJECT

public:
    explicit SystemColorScheme(QObject *parent = nullptr) : QObject(parent) {}

    virtual bool isDark() const { return false; }

signals:
    void darkChanged();
};

}  // namespace tamsel
