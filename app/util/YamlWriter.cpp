#include "util/YamlWriter.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace tamsel {

namespace {

// Every notation a YAML 1.1 or 1.2 reader takes for a number: decimal with
// "_" and exponents, the 1.1 forms with several dots, octal, hex, binary,
// sexagesimal, infinity and not-a-number.
bool looksLikeNumber(std::string_view s)
{
    static const QRegularExpression number(QStringLiteral("^[-+]?(?:"
                                                          "0b[01_]+"
                                                          "|0o?[0-7_]+"
                                                          "|0x[0-9a-f_]+"
                                                          "|[0-9][0-9_]*(?::[0-5]?[0-9])+(?:\\.[0-9_]*)?"
                                                          "|[0-9][0-9_]*(?:e[-+]?[0-9]+)?"
                                                          "|(?:[0-9][0-9_]*)?\\.[0-9._]*(?:e[-+]?[0-9]+)?"
                                                          "|\\.(?:inf|nan)"
                                                          ")$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const char c = s.front();
    if (!(c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9')))
        return false;
    // Characters none of the notations use, or a sign past the start that
    // follows no exponent mark, rule a number out without the expression.
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char d = s[i];
        if ((d >= '0' && d <= '9') || d == '_' || d == '.' || d == ':')
            continue;
        const char l = char(d | 0x20);
        if ((l >= 'a' && l <= 'f') || l == 'i' || l == 'n' || l == 'o' || l == 'x')
            continue;
        if ((d == '-' || d == '+') && (i == 0 || (s[i - 1] | 0x20) == 'e'))
            continue;
        return false;
    }
    return number.match(QString::fromUtf8(s.data(), qsizetype(s.size()))).hasMatch();
}

bool isReservedWord(std::string_view s)
{
    if (s.size() > 5)
        return false;
    const char first = char(s.front() | 0x20);
    if (!(first == 'y' || first == 'n' || first == 'o' || first == 't' || first == 'f' || s.front() == '~'))
        return false;
    char buf[5];
    for (std::size_t i = 0; i < s.size(); ++i)
        buf[i] = s[i] >= 'A' && s[i] <= 'Z' ? char(s[i] - 'A' + 'a') : s[i];
    const std::string_view lower(buf, s.size());
    static constexpr std::string_view kWords[] = {"yes", "no", "on", "off", "y", "n", "true", "false", "null", "~"};
    for (const std::string_view word : kWords) {
        if (lower == word)
            return true;
    }
    return false;
}

bool isIndicator(char c)
{
    return std::string_view("-?:,[]{}#&*!|>'\"%@`").find(c) != std::string_view::npos;
}

// Control characters, C1 controls, the Unicode line and paragraph separators,
// the byte order mark (a reader drops it at the start of a line) and U+FFFE and
// U+FFFF (a reader refuses them anywhere): these are escaped inside quotes.
bool isControlAt(std::string_view s, std::size_t i, std::size_t *length)
{
    const auto b = static_cast<unsigned char>(s[i]);
    *length = 1;
    if (b < 0x20 || b == 0x7f)
        return true;
    if (b == 0xc2 && i + 1 < s.size()) {
        const auto n = static_cast<unsigned char>(s[i + 1]);
        *length = 2;
        return n >= 0x80 && n <= 0x9f;
    }
    if ((b == 0xe2 || b == 0xef) && i + 2 < s.size()) {
        const auto m = static_cast<unsigned char>(s[i + 1]);
        const auto n = static_cast<unsigned char>(s[i + 2]);
        *length = 3;
        if (b == 0xe2)
            return m == 0x80 && (n == 0xa8 || n == 0xa9);
        return (m == 0xbb && n == 0xbf) || (m == 0xbf && (n == 0xbe || n == 0xbf));
    }
    return false;
}

bool needsQuotes(std::string_view s)
{
    if (s.empty())
        return true;
    if (s.front() == ' ' || s.back() == ' ' || isIndicator(s.front()) || s.back() == ':')
        return true;
    // One pass for ": ", " #" and the characters that are escaped; only the
    // bytes that may start one of them are looked at closely.
    static constexpr auto kSpecial = [] {
        std::array<bool, 256> table{};
        for (int b = 0; b < 0x20; ++b)
            table[std::size_t(b)] = true;
        for (const int b : {0x7f, int(':'), int(' '), 0xc2, 0xe2, 0xef})
            table[std::size_t(b)] = true;
        return table;
    }();
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (!kSpecial[b])
            continue;
        if (b == ':' || b == ' ') {
            if (i + 1 < s.size() && s[i + 1] == (b == ':' ? ' ' : '#'))
                return true;
            continue;
        }
        std::size_t length = 1;
        if (isControlAt(s, i, &length))
            return true;
    }
    return isReservedWord(s) || s == "<<" || looksLikeNumber(s);
}

// The UTF-16 text of the writer, converted piece by piece as it is written.
// Anything fromUtf8 of the whole text might read otherwise (a malformed
// sequence, a non-character, a byte order mark at the start) marks the text
// as failed, and the caller converts the UTF-8 text instead.
class Utf16Text {
public:
    Utf16Text &operator+=(char c)
    {
        reserve(1);
        m_data[m_size++] = char16_t(static_cast<unsigned char>(c));
        if (static_cast<unsigned char>(c) >= 0x80)
            m_failed = true;
        return *this;
    }

    Utf16Text &operator+=(std::string_view s)
    {
        if (m_failed)
            return *this;
        // A UTF-8 sequence never gives more UTF-16 units than it has bytes.
        reserve(qsizetype(s.size()));
        char16_t *write = m_data + m_size;
        const auto *read = reinterpret_cast<const unsigned char *>(s.data());
        const auto *const end = read + s.size();
        while (read < end) {
            if (*read < 0x80) {
                *write++ = char16_t(*read++);
                continue;
            }
            const char32_t c = decode(read, end);
            if (c == 0 || c == 0xfffe || c == 0xffff || (c == 0xfeff && write == m_data)) {
                m_failed = true;
                return *this;
            }
            if (c >= 0x10000) {
                *write++ = char16_t(0xd800 + ((c - 0x10000) >> 10));
                *write++ = char16_t(0xdc00 + ((c - 0x10000) & 0x3ff));
            } else {
                *write++ = char16_t(c);
            }
        }
        m_size = write - m_data;
        return *this;
    }

    void append(std::size_t count, char c)
    {
        reserve(qsizetype(count));
        std::fill_n(m_data + m_size, count, char16_t(c));
        m_size += qsizetype(count);
    }

    void append(const char *from, const char *to) { *this += std::string_view(from, std::size_t(to - from)); }

    bool failed() const { return m_failed; }

    QString take()
    {
        m_text.resize(m_size);
        m_data = nullptr;
        m_size = 0;
        return std::move(m_text);
    }

private:
    void reserve(qsizetype more)
    {
        if (m_size + more <= m_text.size())
            return;
        m_text.resize(std::max({m_size + more, 2 * m_text.size(), qsizetype(4096)}));
        m_data = reinterpret_cast<char16_t *>(m_text.data());
    }

    // The code point of a well-formed sequence of two to four bytes, moving
    // past it; 0 for anything else. The first trailing byte has a narrower
    // range after E0 and F0 (overlong forms), ED (surrogates) and F4 (past U+10FFFF).
    static char32_t decode(const unsigned char *&read, const unsigned char *end)
    {
        const unsigned lead = *read;
        const int more = lead >= 0xc2 && lead <= 0xdf   ? 1
                         : lead >= 0xe0 && lead <= 0xef ? 2
                         : lead >= 0xf0 && lead <= 0xf4 ? 3
                                                        : 0;
        if (more == 0 || end - read <= more)
            return 0;
        const unsigned low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
        char32_t c = lead & (0x7fu >> (more + 1));
        for (int i = 1; i <= more; ++i) {
            const unsigned next = read[i];
            if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xbf))
                return 0;
            c = (c << 6) | (next & 0x3f);
        }
        read += more + 1;
        return c;
    }

    QString m_text;
    char16_t *m_data = nullptr;
    qsizetype m_size = 0;
    bool m_failed = false;
};

// Copies the text between escapes in runs, so that a multi-byte character is written whole.
template<typename Out>
void appendQuoted(Out &out, std::string_view s)
{
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        std::size_t length = 1;
        if (c == '"' || c == '\\') {
            out += s.substr(run, i - run);
            out += '\\';
            run = i;
            continue;
        }
        if (!isControlAt(s, i, &length))
            continue;
        out += s.substr(run, i - run);
        switch (c) {
        case '\0':
            out += "\\0";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default: {
            char buf[8];
            if (length == 1)
                std::snprintf(buf, sizeof buf, "\\x%02X", unsigned(static_cast<unsigned char>(c)));
            else if (length == 2)
                std::snprintf(buf, sizeof buf, "\\x%02X", unsigned(static_cast<unsigned char>(s[i + 1])));
            else
                std::snprintf(buf, sizeof buf, "\\u%04X",
                              (unsigned(static_cast<unsigned char>(c)) & 0x0fu) << 12
                                  | (unsigned(static_cast<unsigned char>(s[i + 1])) & 0x3fu) << 6
                                  | (unsigned(static_cast<unsigned char>(s[i + 2])) & 0x3fu));
            out += std::string_view(buf);
            break;
        }
        }
        i += length - 1;
        run = i + 1;
    }
    out += s.substr(run);
    out += '"';
}

template<typename Out>
void appendText(Out &out, std::string_view s)
{
    if (needsQuotes(s))
        appendQuoted(out, s);
    else
        out += s;
}

bool isInline(const Json &v)
{
    return !(v.is_object() || v.is_array()) || v.empty();
}

// A finite real as a plain decimal fraction, the shortest digits that read back
// as the same double: exponent notation ("1e+21") would read back as a text.
template<typename Out>
void appendReal(Out &out, double d)
{
    char buf[400];  // the longest fixed form of a double is about 330 characters
    const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
    const std::string_view s(buf, res.ptr - buf);
    out += s;
    if (s.find('.') == std::string_view::npos)
        out += ".0";
}

template<typename Out>
void appendScalar(Out &out, const Json &v)
{
    switch (v.type()) {
    case Json::value_t::object:
        out += "{}";
        break;
    case Json::value_t::array:
        out += "[]";
        break;
    case Json::value_t::string:
        appendText(out, v.get_ref<const std::string &>());
        break;
    case Json::value_t::number_float: {
        const double d = v.get<double>();
        if (std::isnan(d))
            out += ".nan";
        else if (std::isinf(d))
            out += d > 0 ? ".inf" : "-.inf";
        else
            appendReal(out, d);
        break;
    }
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
        char buf[24];
        const auto res = v.is_number_unsigned() ? std::to_chars(buf, buf + sizeof buf, v.get<std::uint64_t>())
                                                : std::to_chars(buf, buf + sizeof buf, v.get<std::int64_t>());
        out.append(buf, res.ptr);
        break;
    }
    case Json::value_t::boolean:
        out += v.get<bool>() ? "true" : "false";
        break;
    default:
        out += textForm(v).toStdString();
        break;
    }
}

template<typename Out>
void appendList(Out &out, const Json &list, int indent, bool firstInline);

// A reader takes an implicit key of at most 1024 characters; a longer one is
// written as an explicit key ("? key" and ": value" on the next line).
constexpr std::size_t kMaxImplicitKey = 1000;

// `firstInline`: the first entry goes on the current line (after "- ").
template<typename Out>
void appendMap(Out &out, const Json &map, int indent, bool firstInline)
{
    bool first = true;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!(first && firstInline))
            out.append(std::size_t(indent), ' ');
        first = false;
        std::string key;
        appendText(key, it.key());
        if (key.size() <= kMaxImplicitKey) {
            out += key;
        } else {
            out += "? ";
            out += key;
            out += '\n';
            out.append(std::size_t(indent), ' ');
        }
        out += ':';
        const Json &v = it.value();
        if (isInline(v)) {
            out += ' ';
            appendScalar(out, v);
            out += '\n';
        } else if (v.is_object()) {
            out += '\n';
            appendMap(out, v, indent + 2, false);
        } else {
            out += '\n';
            appendList(out, v, indent + 2, false);
        }
    }
}

template<typename Out>
void appendList(Out &out, const Json &list, int indent, bool firstInline)
{
    bool first = true;
    for (const Json &v : list) {
        if (!(first && firstInline))
            out.append(std::size_t(indent), ' ');
        first = false;
        out += "- ";
        if (isInline(v)) {
            appendScalar(out, v);
            out += '\n';
        } else if (v.is_object()) {
            appendMap(out, v, indent + 2, true);
        } else {
            appendList(out, v, indent + 2, true);
        }
    }
}

template<typename Out>
void appendDocument(Out &out, const Json &value)
{
    if (isInline(value)) {
        appendScalar(out, value);
        out += '\n';
    } else if (value.is_object()) {
        appendMap(out, value, 0, false);
    } else {
        appendList(out, value, 0, false);
    }
}

}  // namespace

std::string YamlWriter::write(const Json &value)
{
    std::string out;
    appendDocument(out, value);
    return out;
}

// Straight into UTF-16: no UTF-8 copy of the whole text and no second pass over it.
QString YamlWriter::writeText(const Json &value)
{
    Utf16Text out;
    appendDocument(out, value);
    if (!out.failed())
        return out.take();
    return QString::fromStdString(write(value));
}

}  // namespace tamsel
