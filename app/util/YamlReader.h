#pragma once

#include "util/Json.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>
#include <string>
#include <string_view>

namespace tamsel {

// A document the reader refused. The message names the problem and where it
// is (1-based), never the input: subscriptions carry credentials.
class YamlError : public std::runtime_error {
public:
    YamlError(const std::string &problem, int line, int column);

    int line() const { return m_line; }
    int column() const { return m_column; }

private:
    int m_line;
    int m_column;
};

// Reads the first YAML document of a text into the ordered JSON tree: mappings
// keep their order (a repeated key keeps its first place and its last value).
// Quoted and block scalars are texts. A plain scalar is null ("~", "null",
// empty), a boolean (true/True/TRUE, false/False/FALSE), an integer when
// written in plain decimal without a leading zero and within 64 bits, a real
// when written as a decimal fraction, and otherwise the text as written ("0123",
// "0x1F", "1e3", "yes" stay texts). Keys are texts as written. Throws YamlError.
class YamlReader {
public:
    static Json read(std::string_view utf8);
    static Json read(const QByteArray &utf8);
    static Json read(const QString &text);

    // Nesting deeper than kMaxJsonDepth is refused, as for JSON text; aliases
    // may copy at most this many values in all (a few anchors can otherwise
    // expand into billions).
    static constexpr std::size_t kMaxAliasValues = 1000000;
};

}  // namespace tamsel
