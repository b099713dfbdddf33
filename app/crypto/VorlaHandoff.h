#pragma once

#include "crypto/KeyMaterial.h"

#include <QByteArray>

#include <stdexcept>

namespace tamsel {

// The 88-byte key frame that goes in front of the container on the core's input.
class VorlaHandoff {
public:
    class KeyError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    static constexpr int kFrameSize = 88;
    static constexpr int kSignedSize = 56;

    explicit VorlaHandoff(KeyMaterial keys = KeyMaterial::builtIn());

    QByteArray buildFrame() const;
    QByteArray buildHandoffBytes(const QByteArray &ciphertext) const;

private:
    KeyMaterial m_keys;
};

}  // namespace tamsel
