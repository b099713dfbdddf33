/*
 * Builds a notice's HTML in two passes, one over the markdown lines and one over the tags of the
 * converted HTML. render sends the text through prepareMarkdown, which rewrites shortcodes and
 * alert markers outside fenced blocks, then through RichText::fromMarkdown, and finally walks the
 * tags to add inline styles and rewrite images. The attribute helpers match by pattern, so they
 * depend on a leading space and double-quoted values. Nothing is kept between calls except
 * constant tables and compiled patterns.
 */
#include "screens/account/notices/NoticeContent.h"

#include "util/RichText.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace tamsel {
namespace {

// Keys are stored without their colons and must fit the character class of the pattern in
// replaceShortcodes; a key with a capital letter, for example, would never be found.
const QHash<QString, QString> &shortcodes()
{
    static const QHash<QString, QString> table = {
        {"smile", "😄"},
        {"smiley", "😃"},
        {"grin", "😁"},
        {"laughing", "😆"},
        {"wink", "😉"},
        {"blush", "😊"},
        {"heart_eyes", "😍"},
        {"joy", "😂"},
        {"thinking", "🤔"},
        {"cry", "😢"},
        {"sob", "😭"},
        {"angry", "😠"},
        {"+1", "👍"},
        {"thumbsup", "👍"},
        {"-1", "👎"},
        {"thumbsdown", "👎"},
        {"clap", "👏"},
        {"pray", "🙏"},
        {"wave", "👋"},
        {"ok_hand", "👌"},
        {"point_right", "👉"},
        {"point_left", "👈"},
        {"muscle", "💪"},
        {"heart", "❤️"},
        {"star", "⭐"},
        {"sparkles", "✨"},
        {"fire", "🔥"},
        {"tada", "🎉"},
        {"gift", "🎁"},
        {"rocket", "🚀"},
        {"zap", "⚡"},
        {"bell", "🔔"},
        {"mega", "📣"},
        {"loudspeaker", "📢"},
        {"warning", "⚠️"},
        {"no_entry", "⛔"},
        {"x", "❌"},
        {"white_check_mark", "✅"},
        {"heavy_check_mark", "✔️"},
        {"exclamation", "❗"},
        {"question", "❓"},
        {"bulb", "💡"},
        {"information_source", "ℹ️"},
        {"lock", "🔒"},
        {"key", "🔑"},
        {"link", "🔗"},
        {"globe_with_meridians", "🌐"},
        {"calendar", "📅"},
        {"clock3", "🕒"},
        {"hourglass", "⌛"},
        {"moneybag", "💰"},
        {"gem", "💎"},
        {"100", "💯"},
        {"new", "🆕"},
        {"hot", "🔥"},
        {"construction", "🚧"},
        {"wrench", "🔧"},
        {"hammer", "🔨"},
        {"email", "📧"},
        {"phone", "📱"},
        {"computer", "💻"},
        {"rainbow", "🌈"},
        {"sunny", "☀️"},
        {"moon", "🌙"},
    };
    return table;
}

// Shortcodes of one line outside its code spans.
QString replaceShortcodes(const QString &line)
{
    static const QRegularExpression code(QStringLiteral(":([a-z0-9_+\\-]+):"));
    QString out;
    // Splitting at backticks puts code spans at the odd positions: "a `:x:` b" gives "a ", ":x:"
    // and " b", and part 1 is copied unchanged. The loop puts the backticks back between the
    // parts.
    const QStringList parts = line.split(u'`');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += u'`';
        if (i % 2 == 1) {
            out += parts[i];
            continue;
        }
        QString part = parts[i];
        qsizetype from = 0;
        QRegularExpressionMatch m;
        while ((m = code.match(part, from)).hasMatch()) {
            const auto it = shortcodes().constFind(m.captured(1));
            if (it == shortcodes().constEnd()) {
                // Resume just after the opening colon, not after the whole match, because the
                // closing colon may open a real shortcode. In "10:30:fire:" the match ":30:" is
                // unknown, and the next search still finds ":fire:".
                from = m.capturedStart() + 1;
                continue;
            }
            part.replace(m.capturedStart(), m.capturedLength(), *it);
            // Continue behind the inserted emoji, counted in UTF-16 units: ":fire:" at 0 shrinks
            // from 6 units to 2, so the search goes on at 2.
            from = m.capturedStart() + it->size();
        }
        out += part;
    }
    return out;
}

QString alertTitle(const QString &kind)
{
    // The alert pattern ignores case, so the kind is brought to upper case first. That pattern
    // lets five kinds through, which leaves CAUTION for the final return.
    const QString k = kind.toUpper();
    if (k == QLatin1String("NOTE"))
        return QStringLiteral("ℹ️ Note");
    if (k == QLatin1String("TIP"))
        return QStringLiteral("💡 Tip");
    if (k == QLatin1String("IMPORTANT"))
        return QStringLiteral("❗ Important");
    if (k == QLatin1String("WARNING"))
        return QStringLiteral("⚠️ Warning");
    return QStringLiteral("🛑 Caution");
}

QString decodeAttribute(QString value)
{
    value.replace(QLatin1String("&quot;"), QLatin1String("\""));
    value.replace(QLatin1String("&lt;"), QLatin1String("<"));
    value.replace(QLatin1String("&gt;"), QLatin1String(">"));
    // The ampersand comes last so that nothing is decoded twice: "&amp;lt;" has to end as "&lt;",
    // not as "<".
    value.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return value;
}

QString escapeAttribute(QString value)
{
    // The ampersand comes first here; later it would also hit the entities just written and turn
    // "&lt;" into "&amp;lt;".
    value.replace(u'&', QLatin1String("&amp;"));
    value.replace(u'<', QLatin1String("&lt;"));
    value.replace(u'>', QLatin1String("&gt;"));
    value.replace(u'"', QLatin1String("&quot;"));
    return value;
}

QString attribute(const QString &attributes, const QString &name)
{
    // The leading space keeps "src" from matching the end of a longer name such as "data-src". The
    // name goes into the pattern unescaped, so it must hold no regex characters. A missing
    // attribute and an empty one both come back as an empty string.
    const QRegularExpression re(QStringLiteral(" ") + name + QStringLiteral("=\"([^\"]*)\""));
    const QRegularExpressionMatch m = re.match(attributes);
    return m.hasMatch() ? decodeAttribute(m.captured(1)) : QString();
}

// Attributes of the sanitiser's output without `name`.
QString without(const QString &attributes, const QString &name)
{
    QString out = attributes;
    out.remove(QRegularExpression(QStringLiteral(" ") + name + QStringLiteral("=\"[^\"]*\"")));
    return out;
}

}  // namespace

QString NoticeContent::hexColor(const QColor &color)
{
    auto channel = [](double v) {
        // Two digits with zero padding keep the result at seven characters: 0.5 gives 127.5,
        // rounded to 128 and written "80", while a channel of 5 becomes "05". Alpha is dropped.
        return QStringLiteral("%1").arg(int(std::lround(v * 255)), 2, 16, QLatin1Char('0'));
    };
    return u'#' + channel(color.redF()) + channel(color.greenF()) + channel(color.blueF());
}

QString NoticeContent::prepareMarkdown(const QString &markdown)
{
    static const QRegularExpression fence(QStringLiteral("^\\s{0,3}(```|~~~)"));
    // The marker must stand alone on its quoted line. "> [!tip]" becomes "> **💡 Tip**": the
    // captured prefix is written back so that the title stays inside the quote.
    static const QRegularExpression alert(
        QStringLiteral("^(\\s{0,3}>\\s*)\\[!(NOTE|TIP|IMPORTANT|WARNING|CAUTION)\\]\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList lines = markdown.split(u'\n');
    bool inFence = false;
    for (QString &line : lines) {
        if (fence.match(line).hasMatch()) {
            // Fence lines toggle the state and stay as they are. After a fence that is never
            // closed, the rest of the text is left untouched.
            inFence = !inFence;
            continue;
        }
        if (inFence)
            continue;
        if (const QRegularExpressionMatch m = alert.match(line); m.hasMatch()) {
            line = m.captured(1) + QStringLiteral("**") + alertTitle(m.captured(2)) + QStringLiteral("**");
            continue;
        }
        line = replaceShortcodes(line);
    }
    return lines.join(u'\n');
}

QString NoticeContent::render(const QString &content, const Style &style, QStringList *images)
{
    // Cleared before the early return, so blank content doesn't leave the sources of an earlier
    // render in the caller's list.
    if (images)
        images->clear();
    if (content.trimmed().isEmpty())
        return {};
    QString html = RichText::fromMarkdown(prepareMarkdown(content));

    // A colour written as code gets a swatch of that colour beside it.
    static const QRegularExpression swatch(QStringLiteral("<code>(#(?:[0-9a-fA-F]{6}|[0-9a-fA-F]{3}))</code>"));
    // Runs before the tag walk, so the code element written back here still receives codeStyle
    // below.
    html.replace(swatch, QStringLiteral("<code>\\1</code> <font color=\"\\1\">&#9632;</font>"));

    const QString linkStyle =
        QStringLiteral(" style=\"color:%1;text-decoration:underline\"").arg(hexColor(style.primary));
    const QString codeStyle =
        QStringLiteral(" style=\"background-color:%1;padding:4px 8px;border-radius:4px;font-family:monospace\"")
            .arg(style.dark ? QStringLiteral("rgba(255,255,255,0.1)") : QStringLiteral("rgba(0,0,0,0.05)"));
    const QString hrStyle =
        QStringLiteral(" style=\"border-top:1px solid %1;margin:16px 0\"")
            .arg(style.dark ? QStringLiteral("rgba(255,255,255,0.15)") : QStringLiteral("rgba(0,0,0,0.1)"));

    // The sanitiser's output is well formed and escapes every "<" and ">" of
    // text and attributes, so its tags can be read one by one.
    static const QRegularExpression tagPattern(QStringLiteral("<(/?)([a-z][a-z0-9]*)([^>]*)>"));
    QString out;
    QString openLink;  // the opening tag of the link the text is in, if any
    // Filled even when the caller passes no list, because the image links take their numbers from
    // its size.
    QStringList kept;
    qsizetype at = 0;
    auto it = tagPattern.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Copies the text between the previous tag and this one; `at` then moves past the tag, so
        // a branch that writes nothing drops the tag from the output.
        out += QStringView(html).mid(at, m.capturedStart() - at);
        at = m.capturedEnd();
        const bool end = !m.captured(1).isEmpty();
        const QString name = m.captured(2);
        const QString attributes = m.captured(3);
        if (end) {
            if (name == QLatin1String("a"))
                openLink.clear();
            out += m.captured(0);
        } else if (name == QLatin1String("a")) {
            openLink = QStringLiteral("<a") + attributes + linkStyle + u'>';
            out += openLink;
        } else if (name == QLatin1String("code") || name == QLatin1String("pre")) {
            out += u'<' + name + attributes + codeStyle + u'>';
        } else if (name == QLatin1String("hr")) {
            out += QStringLiteral("<hr") + attributes + hrStyle + u'>';
        } else if (name == QLatin1String("img")) {
            const QString source = attribute(attributes, QStringLiteral("src"));
            if (source.isEmpty())
                continue;  // nothing to show or open
            // The number is read before the source is appended, so it equals the position the
            // source is about to take: the first image links to "notice-image:0". Images skipped
            // above use up no number.
            const QString link =
                QStringLiteral("<a href=\"") + kImageLink + QString::number(kept.size()) + u'"' + linkStyle + u'>';
            // Keeps the decoded original source, not the address from imageAddress, as this is
            // what the dialog later passes to the image viewer.
            kept << source;
            // An image inside a link opens the viewer; the link goes on after it.
            if (!openLink.isEmpty())
                out += QStringLiteral("</a>");
            // The old src is removed from the copied attributes, leaving the new, escaped address
            // as the tag's one src.
            if (style.imageAddress) {
                out += link + QStringLiteral("<img src=\"") + escapeAttribute(style.imageAddress(source)) + u'"'
                       + without(attributes, QStringLiteral("src")) + QStringLiteral(" style=\"border-radius:8px\">")
                       + QStringLiteral("</a>");
            } else {
                out += link + QStringLiteral("[图片]</a>");
            }
            // Reopens the link with the same attributes and style. A link around "x", an image and
            // "y" comes out as three links in a row: the original around "x", the viewer link
            // around the image, the original around "y".
            if (!openLink.isEmpty())
                out += openLink;
        } else {
            out += m.captured(0);
        }
    }
    // The text after the last tag, or the whole string when no tag matched.
    out += QStringView(html).mid(at);
    if (images)
        *images = kept;
    return QStringLiteral("<div style=\"line-height:160%\">") + out + QStringLiteral("</div>");
}

}  // namespace tamsel
