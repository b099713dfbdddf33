#pragma once

#include "config/ApiSettings.h"
#include "net/HeaderMap.h"

#include <QString>

#include <optional>

namespace tamsel {

// The path to send and, when it was encrypted, the IV text that goes in "X-IV".
struct PathTransform {
    std::optional<QString> iv;
    QString path;
};

// Hides a panel path inside one opaque segment under a prefix when the
// configured key has exactly 16 characters.
class Middleware {
public:
    static inline const QString kDefaultPrefix = QStringLiteral("/ez");
    static inline const QString kIvHeader = QStringLiteral("X-IV");

    static bool isEnabled(const ApiSettings &settings) { return settings.key.size() == 16; }

    // Unchanged, without IV, when the key is not 16 characters or encryption fails.
    static PathTransform transformPath(const ApiSettings &settings, const QString &path);
    // Drops a leading "api/v1/" (or "/api/v1/") and makes sure of a leading "/".
    static QString webPath(const QString &path);
    // 8 random bytes as 16 lower-case hex digits.
    static QString randomIv();
    // prefix + "/" + Base64(Base64(AES-128-CBC(web path))) under a new IV. Throws on failure.
    static PathTransform encryptPath(const QString &webPath, const QString &key, const QString &prefix);
    static HeaderMap ivHeaders(const ApiSettings &settings, const std::optional<QString> &iv);
};

}  // namespace tamsel
