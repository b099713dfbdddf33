/*
 * Builds the key set from the build settings on the first call and returns that same object ever
 * after.
 */
#include "crypto/KeyMaterial.h"

#include "BuildSettings.h"

namespace tamsel {

const KeyMaterial &KeyMaterial::builtIn()
{
    static const KeyMaterial material{
        QString::fromUtf8(build::kAesKey),
        QString::fromUtf8(build::kAesIv),
        QByteArray::fromHex(QByteArray(build::kFrameKeyHex)),
    };
    return material;
}

}  // namespace tamsel
