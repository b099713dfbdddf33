/*
 * Turns a notice's tags and content into what the list and the dialog show: pop-up and importance
 * flags, a one-line preview, chip colours and glyphs, titles and the panel's rectangle. The
 * functions keep no state between calls beyond constant tables and compiled patterns. Tags are
 * matched by substring throughout, so a longer tag that contains a keyword also counts.
 */
#include "screens/account/notices/NoticeRules.h"

#include "util/DateText.h"

#include <QRegularExpression>

#include <algorithm>

namespace tamsel {
namespace {

bool anyTagContains(const QStringList &tags, const QString &part)
{
    return std::any_of(tags.begin(), tags.end(), [&](const QString &t) { return t.contains(part); });
}

const QString kImage = QStringLiteral("[图片]");

struct TagRule {
    QStringList words;
    const char *color;
    const char *icon;
};

// The first matching row wins: a tag "重要更新" fits rows one and three and gets "error", not "info".
const TagRule &ruleFor(const QString &tag)
{
    // The last row has no words and so never matches in the loop; it is the fallback returned by
    // its index 3, which must change if a row is added before it.
    static const TagRule rules[] = {
        {{QStringLiteral("重要"), QStringLiteral("紧急")}, "error", "tagUrgent"},
        {{QStringLiteral("活动"), QStringLiteral("优惠")}, "success", "tagEvent"},
        {{QStringLiteral("更新"), QStringLiteral("新功能")}, "info", "tagUpdate"},
        {{}, "primary", "tagOther"},
    };
    for (const TagRule &rule : rules) {
        if (std::any_of(rule.words.begin(), rule.words.end(), [&](const QString &w) { return tag.contains(w); }))
            return rule;
    }
    return rules[3];
}

}  // namespace

bool isPopupNotice(const Notice &notice)
{
    return anyTagContains(notice.tags, QStringLiteral("弹窗"));
}

bool isImportantNotice(const Notice &notice)
{
    return anyTagContains(notice.tags, QStringLiteral("重要"));
}

// The order matters: images become placeholders before the other tags are removed, or an <img>
// would vanish without a trace. Entities are decoded after that, so an escaped "&lt;b&gt;"
// survives as the visible text "<b>".
QString noticePreviewText(const Notice &notice)
{
    static const QRegularExpression markdownImage(QStringLiteral("!\\[[^\\]]*\\]\\([^)]+\\)"));
    static const QRegularExpression htmlImage(QStringLiteral("<img[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString text = notice.content;
    text.replace(markdownImage, kImage);
    text.replace(htmlImage, kImage);
    text.remove(tag);
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    // Folded last, because removed tags and decoded "&nbsp;" can leave new runs of blanks.
    text = text.replace(blanks, QStringLiteral(" ")).trimmed();
    constexpr qsizetype kMax = 50;
    if (text.size() <= kMax)
        return text;
    // Index 49 is the last unit kept; if it opens a surrogate pair, the cut moves to 49 and drops
    // the half character.
    const qsizetype cut = text[kMax - 1].isHighSurrogate() ? kMax - 1 : kMax;
    return text.left(cut) + QStringLiteral("...");
}

QString formatNoticeDate(const Notice &notice)
{
    return formatDateTime(notice.createdAt, false);
}

QRectF noticePanelPlacement(QPointF bell, double windowWidth)
{
    constexpr double kWidth = 320, kMaxHeight = 400, kEdge = 16;
    // In a window 1000 wide, a bell at x 900 gives left 620. At x 960 it gives 680, whose right
    // end 1000 passes 984, so left becomes 664. At x 100 the result -180 is raised to 16.
    double left = std::max(bell.x() + 40 - kWidth, kEdge);
    if (left + kWidth > windowWidth - kEdge)
        left = windowWidth - kWidth - kEdge;
    return {left, bell.y() + 50, kWidth, kMaxHeight};
}

QString noticeDialogTitle(const QString &title, int index, int count, bool listGiven)
{
    if (!listGiven || count < 2)
        return title;
    // `index` counts from 0, so index 0 of 3 reads " (1/3)". The title is joined outside arg(), so
    // a "%1" in it is left alone.
    return title + QStringLiteral(" (%1/%2)").arg(index + 1).arg(count);
}

QStringList noticeChipTags(const QStringList &tags)
{
    QStringList out;
    for (const QString &t : tags) {
        if (!t.contains(QStringLiteral("弹窗")))
            out << t;
    }
    return out;
}

QString tagColor(const QString &tag)
{
    return QString::fromLatin1(ruleFor(tag).color);
}

QString tagIcon(const QString &tag)
{
    return QString::fromLatin1(ruleFor(tag).icon);
}

}  // namespace tamsel
