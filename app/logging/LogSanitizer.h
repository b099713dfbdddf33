#pragma once

#include <QString>

namespace tamsel {

// Masks credentials in texts that leave the process's memory as crash reports:
// JSON web tokens, Authorization and Cookie values, secret query parameters and
// JSON members, Bearer and Basic credentials.
class LogSanitizer {
public:
    static QString sanitize(const QString &text);
};

}  // namespace tamsel
