#pragma once

#include <QString>

namespace tamsel {

enum class SignatureVerdict { signedFile, notSigned, failed };

// Whether a downloaded program carries a publisher's signature: Authenticode
// through WinVerifyTrust on Windows. Never throws.
class SignatureCheck {
public:
    virtual ~SignatureCheck() = default;
    virtual SignatureVerdict check(const QString &path) const = 0;
};

// This machine has no WinVerifyTrust: a PE counts as signed when its
// certificate table (data directory 4) holds, inside the file, a
// WIN_CERTIFICATE of type PKCS_SIGNED_DATA. Its contents are not verified.
class StandinSignatureCheck final : public SignatureCheck {
public:
    SignatureVerdict check(const QString &path) const override;
};

}  // namespace tamsel
