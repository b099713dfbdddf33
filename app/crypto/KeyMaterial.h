#pragma once

#include <QByteArray>
#include <QString>

namespace tamsel {

// The key texts and the frame authentication key. The built-in set comes from
// the build settings; tests pass other sets to see the length checks.
struct KeyMaterial {
    QString aesKey;       // 32 characters
    QString aesIv;        // 16 characters
    QByteArray frameKey;  // 32 bytes

    static const KeyMaterial &builtIn();
};

}  // namespace tamsel
