/*
 * Rebuilds outside HTML as a limited, balanced subset instead of editing it in place. Sanitizer
 * moves pos through the input, sending plain runs to text() and each "<" to readMarkup(), which
 * parses a Tag and passes it to handle(). Text is decoded and escaped again, and a kept tag is
 * written anew from its name and the attributes that keptAttributes() lets through. The stack of
 * open elements decides which end tags are written, while droppedName and droppedDepth mute the
 * output inside a dropped element. Single links and images are judged by the same webAddress()
 * that filters href and src.
 */
#include "util/HtmlSanitizer.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

namespace tamsel {
namespace {

// The comparison is exact, case included, so names must arrive in lower case; readMarkup() and
// readAttributes() see to that for tags and attributes.
bool isOneOf(const QString &name, std::initializer_list<const char *> names)
{
    for (const char *n : names) {
        if (name == QLatin1String(n))
            return true;
    }
    return false;
}

// Kept, with their content.
bool isKept(const QString &name)
{
    return isOneOf(name, {"a",       "b",          "strong", "i",      "em",    "u",     "s",    "strike", "del",
                          "ins",     "sub",        "sup",    "small",  "big",   "code",  "pre",  "kbd",    "samp",
                          "tt",      "var",        "p",      "br",     "hr",    "div",   "span", "h1",     "h2",
                          "h3",      "h4",         "h5",     "h6",     "ul",    "ol",    "li",   "dl",     "dt",
                          "dd",      "blockquote", "table",  "thead",  "tbody", "tfoot", "tr",   "th",     "td",
                          "caption", "img",        "font",   "center", "cite",  "q",     "abbr", "mark",   "address"});
}

// Dropped with everything inside them.
bool isDroppedWhole(const QString &name)
{
    return isOneOf(name, {"script",    "style",    "iframe",   "frame",    "frameset", "object", "embed", "applet",
                          "form",      "noscript", "noembed",  "noframes", "template", "svg",    "math",  "title",
                          "head",      "xmp",      "textarea", "select",   "button",   "audio",  "video", "canvas",
                          "plaintext", "picture",  "source",   "link",     "meta",     "base"});
}

// Their content is text up to their own end tag, whatever it looks like.
bool isRawText(const QString &name)
{
    return isOneOf(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript"});
}

// Elements that have no end tag. handle() must not put them on the open stack or start a dropped
// section for them, since nothing would come to finish it.
bool isVoid(const QString &name)
{
    return isOneOf(name, {"br", "hr", "img", "input", "meta", "link", "base", "col", "wbr", "area", "source", "param",
                          "track", "embed", "frame"});
}

struct Entity {
    const char *name;
    char16_t value;
};

// Names match with their case, so "&AMP;" is not decoded.
const Entity kEntities[] = {
    {"amp", u'&'},        {"lt", u'<'},          {"gt", u'>'},          {"quot", u'"'},        {"apos", u'\''},
    {"nbsp", u'\u00A0'},  {"copy", u'\u00A9'},   {"reg", u'\u00AE'},    {"trade", u'\u2122'},  {"hellip", u'\u2026'},
    {"mdash", u'\u2014'}, {"ndash", u'\u2013'},  {"lsquo", u'\u2018'},  {"rsquo", u'\u2019'},  {"ldquo", u'\u201C'},
    {"rdquo", u'\u201D'}, {"laquo", u'\u00AB'},  {"raquo", u'\u00BB'},  {"middot", u'\u00B7'}, {"bull", u'\u2022'},
    {"times", u'\u00D7'}, {"divide", u'\u00F7'}, {"yen", u'\u00A5'},    {"euro", u'\u20AC'},   {"pound", u'\u00A3'},
    {"cent", u'\u00A2'},  {"deg", u'\u00B0'},    {"plusmn", u'\u00B1'}, {"sect", u'\u00A7'},   {"para", u'\u00B6'},
    {"larr", u'\u2190'},  {"rarr", u'\u2192'},   {"uarr", u'\u2191'},   {"darr", u'\u2193'},   {"check", u'\u2713'},
};

// Character references decoded; an unknown one stays as written.
QString decodeEntities(const QString &text)
{
    if (!text.contains(u'&'))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') {
            out += text[i];
            continue;
        }
        const qsizetype semi = text.indexOf(u';', i + 1);
        // The semicolon may stand at most 12 places after the "&"; for "&hellip;" it is 7. Beyond
        // that the "&" is taken as an ordinary character.
        if (semi < 0 || semi - i > 12) {
            out += text[i];
            continue;
        }
        const QString ref = text.mid(i + 1, semi - i - 1);
        bool decoded = false;
        if (ref.startsWith(u'#')) {
            bool ok = false;
            const uint code = (ref.size() > 1 && (ref[1] == u'x' || ref[1] == u'X')) ? ref.mid(2).toUInt(&ok, 16)
                                                                                     : ref.mid(1).toUInt(&ok, 10);
            // Zero, surrogate halves and numbers above the Unicode range are no characters and
            // stay as written. "&#65;" and "&#x41;" both give "A".
            if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
                const char32_t c = code;
                out += QString::fromUcs4(&c, 1);
                decoded = true;
            }
        } else {
            for (const Entity &e : kEntities) {
                if (ref == QLatin1String(e.name)) {
                    out += QChar(e.value);
                    decoded = true;
                    break;
                }
            }
        }
        // Jumping to the semicolon keeps decoded characters from being read again: "&amp;lt;"
        // gives "&lt;", not "<". An undecoded reference only gives up its "&" here, and the rest
        // follows as plain text.
        if (decoded)
            i = semi;
        else
            out += text[i];
    }
    return out;
}

QString escapeText(const QString &text)
{
    QString out = text;
    // The ampersand has to go first; otherwise the "&" of a freshly written "&lt;" would be
    // escaped again to "&amp;lt;".
    out.replace(u'&', QLatin1String("&amp;"));
    out.replace(u'<', QLatin1String("&lt;"));
    out.replace(u'>', QLatin1String("&gt;"));
    return out;
}

QString escapeAttribute(const QString &text)
{
    QString out = escapeText(text);
    // Single quotes can stay, because keptAttributes() puts every value in double quotes.
    out.replace(u'"', QLatin1String("&quot;"));
    return out;
}

// What a browser reads as the address: without surrounding blanks and the
// tabs and line breaks that "java\tscript:" hides behind; none with other
// control characters.
std::optional<QString> cleanAddress(const QString &value)
{
    QString out;
    // Decoding before the check also catches blanks written as references: "java&#9;script:"
    // becomes "javascript:", which webAddress() then refuses by its scheme.
    for (QChar c : decodeEntities(value).trimmed()) {
        if (c == u'\t' || c == u'\n' || c == u'\r')
            continue;
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return std::nullopt;
        out += c;
    }
    return out;
}

// Answers the address in its encoded form, or nothing. Only the listed schemes pass, so a relative
// address, having no scheme, is refused as well.
std::optional<QString> webAddress(const QString &value, bool allowMail)
{
    const std::optional<QString> address = cleanAddress(value);
    if (!address)
        return std::nullopt;
    const QUrl url(*address, QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
        return url.toString(QUrl::FullyEncoded);
    // The path of a mailto address is its recipient, so "mailto:?subject=x" is refused.
    if (allowMail && scheme == QLatin1String("mailto") && !url.path().isEmpty())
        return url.toString(QUrl::FullyEncoded);
    return std::nullopt;
}

// Whole numbers from 0 to 10000. A value with a unit, such as "50%" or "10px", does not parse, and
// its attribute is left out.
bool isNumber(const QString &value)
{
    bool ok = false;
    const int n = value.trimmed().toInt(&ok);
    return ok && n >= 0 && n <= 10000;
}

bool isAlignment(const QString &value)
{
    return isOneOf(value.trimmed().toLower(), {"left", "right", "center", "justify"});
}

// A colour as a hex value or a plain name, nothing that could carry more.
bool isColour(const QString &value)
{
    const QString v = value.trimmed();
    if (v.isEmpty() || v.size() > 20)
        return false;
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v[i];
        // The "#" counts only in first place: "#ff0000" and "red" pass, while "rgb(1,2,3)" fails
        // at its parenthesis.
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && !(i == 0 && c == u'#'))
            return false;
    }
    return true;
}

// One tag as read from the text. Names are in lower case; attribute values are still undecoded, in
// source order, with duplicates included.
struct Tag {
    QString name;
    QList<std::pair<QString, QString>> attributes;
    bool end = false;
};

// The attributes of a kept element that survive, already written out.
QString keptAttributes(const Tag &tag)
{
    QString out;
    auto add = [&](const QString &name, const QString &value) {
        out += u' ' + name + QStringLiteral("=\"") + escapeAttribute(value) + u'"';
    };
    QStringList seen;
    for (const auto &[name, raw] : tag.attributes) {
        // The first of several attributes with the same name decides, even when its value is then
        // refused; a later href cannot take the place of a rejected one.
        if (seen.contains(name))
            continue;
        seen << name;
        const QString value = decodeEntities(raw);
        if (tag.name == QLatin1String("a") && name == QLatin1String("href")) {
            // webAddress() decodes references itself, so it gets the raw text; passing the decoded
            // value would decode it twice.
            if (const auto link = webAddress(raw, true))
                add(name, *link);
        } else if (tag.name == QLatin1String("img") && name == QLatin1String("src")) {
            if (const auto source = webAddress(raw, false))
                add(name, *source);
        } else if ((tag.name == QLatin1String("img") || tag.name == QLatin1String("td")
                    || tag.name == QLatin1String("th") || tag.name == QLatin1String("table"))
                   && isOneOf(name,
                              {"width", "height", "colspan", "rowspan", "border", "cellpadding", "cellspacing"})) {
            if (isNumber(value))
                add(name, value.trimmed());
        } else if (isOneOf(name, {"title", "alt"})) {
            // Free text is accepted here because add() escapes it: a double quote in it becomes
            // "&quot;" and cannot end the attribute.
            add(name, value);
        } else if (name == QLatin1String("align")) {
            if (isAlignment(value))
                add(name, value.trimmed().toLower());
        } else if (tag.name == QLatin1String("font") && name == QLatin1String("color")) {
            if (isColour(value))
                add(name, value.trimmed());
        } else if (tag.name == QLatin1String("ol") && name == QLatin1String("start")) {
            if (isNumber(value))
                add(name, value.trimmed());
        }
    }
    return out;
}

// Holds the state of one pass over one text; nothing resets it for a second input.
class Sanitizer {
public:
    explicit Sanitizer(const QString &html) : s(html) {}

    QString run()
    {
        while (pos < s.size()) {
            if (s[pos] == u'<' && readMarkup())
                continue;
            // Reached for plain text and for a "<" that begins no markup. Searching from pos + 1
            // takes at least one character, so the loop cannot stall: "1 < 2" is written in two
            // runs, "1 " and "< 2".
            const qsizetype next = s.indexOf(u'<', pos + 1);
            const qsizetype end = next < 0 ? s.size() : next;
            text(s.mid(pos, end - pos));
            pos = end;
        }
        // Whatever is still open is closed from the inside out: "<b><i>x" ends with "</i></b>".
        while (!open.empty()) {
            out += QStringLiteral("</") + open.back() + u'>';
            open.pop_back();
        }
        return out;
    }

private:
    void text(const QString &raw)
    {
        // Decoding before escaping brings both spellings to one form: "&lt;" comes out as "&lt;"
        // again and not as "&amp;lt;".
        if (droppedDepth == 0)
            out += escapeText(decodeEntities(raw));
    }

    // At a "<": a tag, a comment or a declaration is read and handled; false
    // when the "<" is plain text.
    bool readMarkup()
    {
        if (s.mid(pos, 4) == QLatin1String("<!--")) {
            const qsizetype end = s.indexOf(QLatin1String("-->"), pos + 4);
            // A comment without its "-->" takes the rest of the input with it.
            pos = end < 0 ? s.size() : end + 3;
            return true;
        }
        // Doctypes and processing instructions end at the first ">" and leave nothing in the
        // output.
        if (pos + 1 < s.size() && (s[pos + 1] == u'!' || s[pos + 1] == u'?')) {
            const qsizetype end = s.indexOf(u'>', pos + 2);
            pos = end < 0 ? s.size() : end + 1;
            return true;
        }
        qsizetype i = pos + 1;
        Tag tag;
        if (i < s.size() && s[i] == u'/') {
            tag.end = true;
            ++i;
        }
        // Only an ASCII letter begins a tag name, so "<3" and "a < b" stay text. pos has not moved
        // yet, which lets run() write the "<" as an ordinary character.
        if (i >= s.size() || !(s[i].isLetter() && s[i].unicode() < 0x80))
            return false;
        const qsizetype nameStart = i;
        while (i < s.size() && !s[i].isSpace() && s[i] != u'/' && s[i] != u'>')
            ++i;
        tag.name = s.mid(nameStart, i - nameStart).toLower();
        if (!readAttributes(i, tag)) {
            // A tag cut off by the end of the text is no tag at all.
            pos = s.size();
            return true;
        }
        // pos must be past the tag before handle() runs, because skipRawText() searches onward
        // from there.
        pos = i;
        handle(tag);
        return true;
    }

    // Reads up to and past the closing ">"; false when the text ends first.
    bool readAttributes(qsizetype &i, Tag &tag)
    {
        while (i < s.size()) {
            while (i < s.size() && (s[i].isSpace() || s[i] == u'/'))
                ++i;
            if (i >= s.size())
                return false;
            if (s[i] == u'>') {
                ++i;
                return true;
            }
            const qsizetype nameStart = i;
            while (i < s.size() && !s[i].isSpace() && s[i] != u'/' && s[i] != u'>' && s[i] != u'=')
                ++i;
            const QString name = s.mid(nameStart, i - nameStart).toLower();
            while (i < s.size() && s[i].isSpace())
                ++i;
            // Stays empty for an attribute without "=", such as "checked", which taskMark()
            // recognises by its name alone.
            QString value;
            if (i < s.size() && s[i] == u'=') {
                ++i;
                while (i < s.size() && s[i].isSpace())
                    ++i;
                if (i < s.size() && (s[i] == u'"' || s[i] == u'\'')) {
                    const QChar quote = s[i];
                    // A quoted value runs to the matching quote, so the ">" in title="a>b" does
                    // not end the tag.
                    const qsizetype end = s.indexOf(quote, i + 1);
                    if (end < 0)
                        return false;
                    value = s.mid(i + 1, end - i - 1);
                    i = end + 1;
                } else {
                    const qsizetype start = i;
                    while (i < s.size() && !s[i].isSpace() && s[i] != u'>')
                        ++i;
                    value = s.mid(start, i - start);
                }
            }
            // The name is empty when an "=" stands where a name should begin. Its value is read
            // and discarded, and since the "=" itself was consumed, the loop still moves on.
            if (!name.isEmpty())
                tag.attributes.append({name, value});
        }
        return false;
    }

    void handle(const Tag &tag)
    {
        if (droppedDepth > 0) {
            // Inside a dropped element only its own nesting counts; a script
            // in it cannot end it early by spelling out its end tag.
            if (!tag.end && isRawText(tag.name))
                skipRawText(tag.name);
            else if (tag.name == droppedName && !isVoid(tag.name))
                droppedDepth += tag.end ? -1 : 1;
            return;
        }
        if (tag.end) {
            // Only elements that were written are on the stack, so the end tag of an unwrapped
            // element finds no match and vanishes.
            closeTo(tag.name);
            return;
        }
        // Tested before isDroppedWhole(), whose list holds these names too. Counting tags would
        // misread content such as "if (a<b)" as markup.
        if (isRawText(tag.name)) {
            // Its content is skipped whole, whether or not it was kept.
            skipRawText(tag.name);
            return;
        }
        if (isDroppedWhole(tag.name)) {
            // A void element such as "meta" just disappears; opening a dropped section for it
            // would mute everything that follows.
            if (!isVoid(tag.name)) {
                droppedName = tag.name;
                // Counts nesting of the same name: in "<svg><svg></svg>x</svg>y" the depth goes 1,
                // 2, 1, 0, and only "y" is written.
                droppedDepth = 1;
            }
            return;
        }
        if (tag.name == QLatin1String("input")) {
            taskMark(tag);
            return;
        }
        // An unknown element loses just its tags, since the text after it still passes through
        // text().
        if (!isKept(tag.name))
            return;
        out += u'<' + tag.name + keptAttributes(tag) + u'>';
        if (!isVoid(tag.name))
            open.push_back(tag.name);
    }

    // A task list's box, as a mark in the text.
    void taskMark(const Tag &tag)
    {
        // All attributes are looked at before deciding, because "checked" may stand before "type".
        // An input of another type leaves nothing behind.
        bool checkbox = false, checked = false;
        for (const auto &[name, value] : tag.attributes) {
            checkbox = checkbox || (name == QLatin1String("type") && value.toLower() == QLatin1String("checkbox"));
            checked = checked || name == QLatin1String("checked");
        }
        if (checkbox)
            out += checked ? QStringLiteral("\u2611") : QStringLiteral("\u2610");
    }

    // Expects pos right behind the start tag and moves it past the matching end tag, or to the end
    // of the input when there is none.
    void skipRawText(const QString &name)
    {
        const QString closing = QStringLiteral("</") + name;
        qsizetype at = pos;
        while (true) {
            at = s.indexOf(closing, at, Qt::CaseInsensitive);
            if (at < 0) {
                pos = s.size();
                return;
            }
            // The name must end here: "</scripts>" does not close a script, while "</script >"
            // does.
            const qsizetype after = at + closing.size();
            if (after >= s.size() || s[after].isSpace() || s[after] == u'>' || s[after] == u'/')
                break;
            at = after;
        }
        const qsizetype end = s.indexOf(u'>', at);
        pos = end < 0 ? s.size() : end + 1;
    }

    // An end tag closes its element and everything opened inside it; one
    // without an open element is ignored.
    void closeTo(const QString &name)
    {
        for (auto it = open.rbegin(); it != open.rend(); ++it) {
            if (*it != name)
                continue;
            // This is the index of the match, and so the number of outer elements that stay open.
            // With ul, li and b open, closing "li" gives 3 - 1 - 1 = 1: "</b></li>" is written and
            // ul remains.
            const auto keep = std::size_t(open.rend() - it - 1);
            while (open.size() > keep) {
                out += QStringLiteral("</") + open.back() + u'>';
                open.pop_back();
            }
            // The removals above invalidate the iterator, so the loop must not go on.
            return;
        }
    }

    // Only a reference: the text has to outlive this object.
    const QString &s;
    qsizetype pos = 0;
    QString out;
    // Written elements still waiting for their end tag, innermost last; void ones are not entered.
    std::vector<QString> open;
    // Has a meaning only while droppedDepth is above 0.
    QString droppedName;
    int droppedDepth = 0;
};

}  // namespace

QString HtmlSanitizer::sanitize(const QString &html)
{
    return Sanitizer(html).run();
}

bool HtmlSanitizer::isAllowedLink(const QString &url)
{
    return webAddress(url, true).has_value();
}

bool HtmlSanitizer::isAllowedImage(const QString &url)
{
    return webAddress(url, false).has_value();
}

}  // namespace tamsel
