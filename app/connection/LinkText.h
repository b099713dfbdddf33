#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <stdexcept>

namespace tamsel {

// A share link or node text that cannot be read. The message gives the kind
// of problem and where it is, never the text: links carry credentials.
class LinkFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit LinkFormatError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The whole text as a decimal integer (an optional sign, then digits only)
// that fits `int`; nothing otherwise.
std::optional<int> readDecimalInt(QStringView text);

// A port read from a subscription: 0, as for one that cannot be read, unless
// it is within 1-65535; a node without a usable port is a placeholder.
int usablePort(std::optional<int> port);

// Percent-decoding of UTF-8 escapes; with `plusIsSpace` (form encoding) "+"
// is a blank. Throws LinkFormatError on an escape that is not "%" and two hex
// digits, or on bytes that are no UTF-8.
QString percentDecode(QStringView text, bool plusIsSpace = false);
// The same, answering the text as written when it cannot be decoded.
QString percentDecodeOrKeep(QStringView text, bool plusIsSpace = false);

}  // namespace tamsel
