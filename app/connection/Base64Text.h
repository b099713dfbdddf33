#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <stdexcept>

namespace tamsel {

// Text that is no Base64. The message gives the kind and the position only.
class Base64Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit Base64Error(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The one Base64 decoder of subscriptions: the standard and the URL-safe
// alphabet, "=" padding optional, CR and LF anywhere ignored; any other
// character fails. Throws Base64Error.
QByteArray decodeBase64(QStringView text);

// Base64 of UTF-8 text; throws Base64Error on bad Base64 or malformed UTF-8.
QString decodeBase64Text(QStringView text);

// A body that holds no ": " and does not begin with "proxies:" is tried as
// Base64 of UTF-8 text (after trimming); the decoded text, else the text
// unchanged. Logs the outcome of the attempt.
QString decodeIfBase64(const QString &text);
// The same without log lines, for the direct download.
QString decodeIfBase64Quietly(const QString &text);

}  // namespace tamsel
