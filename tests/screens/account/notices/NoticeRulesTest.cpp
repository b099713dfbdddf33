// The notice views' pure rules and the content's HTML.
#include "screens/account/notices/NoticeRules.h"
#include "screens/account/notices/NoticeContent.h"
#include "util/HtmlSanitizer.h"

#include <gtest/gtest.h>

using namespace tamsel;

namespace {

// Checks the notice rules and the content renderer as plain functions from input to output, with
// no panel, bell or event loop. Most tests walk a table of cases, each with an input and the
// result or fragment expected for it. The first group covers preview text, panel position, tags
// and titles. The second renders Markdown and HTML with NoticeContent::render and searches the
// result for parts that must or must not be there, together with the image addresses it collects.
Notice withContent(const QString &content)
{
    Notice n;
    n.content = content;
    return n;
}

QString units(qsizetype n, QChar c = u'a')
{
    return QString(n, c);
}

const QString kEmoji = QStringLiteral("😀");  // two UTF-16 units

// The address function puts a prefix before each image URL, so a picture led through the cache can
// be told from one loaded directly. The accent colour comes back in link styles as #4ade80.
NoticeContent::Style light()
{
    return {false, QColor(0x4A, 0xDE, 0x80), [](const QString &url) { return QStringLiteral("image://c/") + url; }};
}

}  // namespace

// Order matters here: tags go before entities are decoded, so "&lt;x&gt;" ends as a visible "<x>"
// instead of being stripped as a tag. Entities are decoded once only, which is why "&amp;lt;"
// gives "&lt;" and not "<".
TEST(NoticeRulesTest, PreviewText)
{
    // The limit of 50 counts UTF-16 units. 49 letters and an emoji make 51, and cutting at 50
    // would split its surrogate pair, so the text falls back to 49 units. After 48 letters the
    // emoji ends exactly at 50 and stays. The dots come on top of the limit.
    struct Case {
        const char *name;
        QString content;
        QString preview;
    } cases[] = {
        {"images, tags and entities", "![a](http://x/a.png) <IMG SRC=x> <b>Hi</b> &amp; &nbsp; &lt;x&gt;",
         "[图片] [图片] Hi & <x>"},
        {"an escaped entity stays one", "&amp;lt;", "&lt;"},
        {"only tags and blanks", "<p> </p>\n<br/>  <div></div>", ""},
        {"blank runs fold", "  a \n\t b  ", "a b"},
        {"50 units stay", units(50), units(50)},
        {"51 units are cut", units(51), units(50) + "..."},
        {"a pair at the cut is kept whole", units(49) + kEmoji + "b", units(49) + "..."},
        {"a pair before the cut counts two", units(48) + kEmoji + "b", units(48) + kEmoji + "..."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.preview, noticePreviewText(withContent(c.content)));
    }
}

// The panel starts 280 left of the bell, but not before 16, and the right-edge limit of width -
// 336 is applied last. Bell 760 in 800: 480, cut to 464. Bell 100: -180, raised to 16. Bell 500 in
// 1280: 220, untouched. Bell 200 in 300: -80, raised to 16, then cut to -36.
TEST(NoticeRulesTest, PanelPlacement)
{
    struct Case {
        QPointF bell;
        double width;
        double left;
    } cases[] = {
        {{760, 16}, 800, 464},   // at the right edge: W - 336
        {{100, 16}, 800, 16},    // far left: 16
        {{500, 16}, 1280, 220},  // room on both sides
        {{200, 16}, 300, -36},   // narrow: the right-edge rule wins
    };
    for (const Case &c : cases) {
        const QRectF r = noticePanelPlacement(c.bell, c.width);
        EXPECT_EQ(c.left, r.left()) << c.bell.x() << " in " << c.width;
        EXPECT_EQ(c.bell.y() + 50, r.top());
        EXPECT_EQ(320, r.width());
        EXPECT_EQ(400, r.height());
    }
}

// Tags are matched by the words they contain, not as a whole, so one tag can fit several rows.
// Colour and icon are checked together because they have to come from the same row.
TEST(NoticeRulesTest, TagsChipsAndTitles)
{
    struct Case {
        const char *tag;
        const char *color;
        const char *icon;
    } cases[] = {
        {"紧急优惠", "error", "tagUrgent"},  // the first matching row wins
        {"重要", "error", "tagUrgent"},     {"限时活动", "success", "tagEvent"}, {"优惠", "success", "tagEvent"},
        {"版本更新", "info", "tagUpdate"},  {"新功能上线", "info", "tagUpdate"}, {"其他", "primary", "tagOther"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(QString::fromUtf8(c.color), tagColor(QString::fromUtf8(c.tag))) << c.tag;
        EXPECT_EQ(QString::fromUtf8(c.icon), tagIcon(QString::fromUtf8(c.tag))) << c.tag;
    }
    // Pop-up tags steer the dialog and get no chip; the other tags keep their text.
    EXPECT_EQ((QStringList{"重要的新功能"}), noticeChipTags({"首页弹窗", "重要的新功能"}));

    // The two marks are independent: one notice can be both a pop-up and important, each through a
    // different tag.
    Notice both;
    both.tags = {"首页弹窗", "非常重要"};
    EXPECT_TRUE(isPopupNotice(both));
    EXPECT_TRUE(isImportantNotice(both));

    // A single notice gets no counter, even with the last argument true. The index counts from 0,
    // so index 1 of 3 reads "2/3".
    EXPECT_EQ("T", noticeDialogTitle("T", 0, 1, false));
    EXPECT_EQ("T", noticeDialogTitle("T", 0, 1, true));
    EXPECT_EQ("T (2/3)", noticeDialogTitle("T", 1, 3, true));
}

// Fragments are searched for rather than whole pages compared, so a case fails only on its own
// feature. Code is the exception to keep in mind: shortcodes stay as typed inside it, and HTML in
// a fenced block comes out escaped instead of being applied.
TEST(NoticeContentTest, GitHubMarkdownFeatures)
{
    struct Case {
        const char *name;
        const char *markdown;
        QStringList contains;
    } cases[] = {
        {"table", "| a | b |\n|---|---|\n| 1 | 2 |", {"<table>", "<td>1</td>"}},
        {"strikethrough", "~~old~~", {"<del>old</del>"}},
        {"autolink",
         "see www.example.com now",
         {"<a href=\"http://www.example.com\" style=\"color:#4ade80;text-decoration:underline\">"}},
        {"task list", "- [x] done\n- [ ] open", {"\u2611", "\u2610"}},
        {"footnote", "text[^1]\n\n[^1]: note", {"<sup", "note"}},
        {"inline html", "a <b>bold</b> word", {"<b>bold</b>"}},
        {"emoji shortcodes outside code", "hi :tada: `:tada:`", {"hi 🎉", ":tada:</code>"}},
        {"alert", "> [!WARNING]\n> careful", {"<blockquote>", "<strong>⚠️ Warning</strong>"}},
        {"colour swatch", "`#ff0000`", {"<font color=\"#ff0000\">&#9632;</font>"}},
        {"fenced code", "```\n:tada: <b>x</b>\n```", {":tada: &lt;b&gt;x&lt;/b&gt;"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString html = NoticeContent::render(QString::fromUtf8(c.markdown), light());
        for (const QString &part : c.contains)
            EXPECT_TRUE(html.contains(part)) << html.toStdString() << "\nmissing " << part.toStdString();
    }
    // Blank content gives an empty string, without the line-height div that wraps rendered
    // content.
    EXPECT_EQ(QString(), NoticeContent::render(QStringLiteral("  \n"), light()));
}

// The string looked for sits in an address, an attribute or a script or style body. For the script
// and style cases it is not enough to drop the tags, as the text between them would still carry
// the address into the page.
TEST(NoticeContentTest, PanelMarkupCannotRunLoadOrRestyle)
{
    struct Case {
        const char *name;
        const char *markup;
        const char *absent;  // a part of the markup that must be gone
    } cases[] = {
        {"script", "a<script>fetch('http://127.0.0.9/s')</script>b", "127.0.0.9"},
        {"style sheet", "<style>body{background:url(http://127.0.0.9/c)}</style>x", "127.0.0.9"},
        {"linked style sheet", "<link rel=stylesheet href=\"http://127.0.0.9/l.css\">x", "127.0.0.9"},
        {"iframe", "<iframe src=\"http://127.0.0.9/f\"></iframe>x", "127.0.0.9"},
        {"frame", "<frameset><frame src=\"http://127.0.0.9/f\"></frameset>x", "127.0.0.9"},
        {"object", "<object data=\"http://127.0.0.9/o\"></object>x", "127.0.0.9"},
        {"embed", "<embed src=\"http://127.0.0.9/e\">x", "127.0.0.9"},
        {"form", "<form action=\"http://127.0.0.9/p\"><input name=a><button>go</button></form>x", "127.0.0.9"},
        {"meta refresh", "<meta http-equiv=refresh content=\"0;url=http://127.0.0.9/\">x", "127.0.0.9"},
        {"base", "<base href=\"http://127.0.0.9/\">x", "127.0.0.9"},
        {"video and audio", "<video src=\"http://127.0.0.9/v\"></video><audio src=\"http://127.0.0.9/a\"></audio>x",
         "127.0.0.9"},
        {"picture and source", "<picture><source srcset=\"http://127.0.0.9/p\"><img></picture>x", "127.0.0.9"},
        {"svg", "<svg><image href=\"http://127.0.0.9/s\"/></svg>x", "127.0.0.9"},
        {"math", "<math><mi>x</mi></math>y", "<mi>"},
        {"srcset", "<img src=\"https://cdn.example.com/a.png\" srcset=\"http://127.0.0.9/2x.png 2x\">", "127.0.0.9"},
        {"css url in a style attribute", "<p style=\"background-image:url(http://127.0.0.9/b)\">x</p>", "127.0.0.9"},
        {"event handler", "<p onmouseover=\"x()\">x</p>", "onmouseover"},
        {"javascript image", "<img src=\"javascript:alert(1)\">", "javascript"},
        {"file image", "<img src=\"file:///etc/passwd\">", "file:"},
        {"javascript link", "<a href=\"javascript:alert(1)\">x</a>", "javascript"},
        {"relative image", "<img src=\"/x.png\">", "x.png"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // render also reports the images it kept. These addresses are checked apart from the HTML,
        // since one missing there could still be handed on through this list.
        QStringList images;
        const QString html = NoticeContent::render(QString::fromUtf8(c.markup), light(), &images);
        EXPECT_FALSE(html.contains(QString::fromUtf8(c.absent))) << html.toStdString();
        // The list may be empty. In the srcset case the image itself may stay, and only its second
        // address has to go.
        for (const QString &image : images)
            EXPECT_TRUE(HtmlSanitizer::isAllowedImage(image)) << image.toStdString();
    }
}

TEST(NoticeContentTest, ImagesGoThroughTheCacheBehindOurOwnLinks)
{
    QStringList images;
    const QString html = NoticeContent::render(
        QStringLiteral("![a](https://cdn.example.com/a.png)\n\n[<img src=\"http://cdn.example.com/b.png\">](https://"
                       "example.com/page)"),
        light(), &images);
    // An address's place in this list is the number in its link: notice-image:0 stands for a.png
    // and notice-image:1 for b.png. Changing the order of one without the other would open the
    // wrong picture.
    EXPECT_EQ((QStringList{"https://cdn.example.com/a.png", "http://cdn.example.com/b.png"}), images);
    EXPECT_TRUE(html.contains("<a href=\"notice-image:0\""));
    EXPECT_TRUE(html.contains("<img src=\"image://c/https://cdn.example.com/a.png\""));
    EXPECT_TRUE(html.contains("style=\"border-radius:8px\""));
    // An image inside a link opens the viewer; the link itself stays around it.
    EXPECT_TRUE(html.contains("<a href=\"notice-image:1\""));
    EXPECT_TRUE(html.contains("href=\"https://example.com/page\""));
    // No picture may keep its web address as source; each has to pass through the address function
    // of the style.
    EXPECT_FALSE(html.contains("src=\"http"));

    // Without a cache the image is only its link.
    NoticeContent::Style noCache = light();
    // An empty function means that there is no cache. The picture is then left out, not loaded
    // from the web, while its link remains so that the viewer can still open it.
    noCache.imageAddress = {};
    const QString linked = NoticeContent::render(QStringLiteral("![a](https://cdn.example.com/a.png)"), noCache);
    EXPECT_FALSE(linked.contains("<img"));
    EXPECT_TRUE(linked.contains("notice-image:0"));
}

TEST(NoticeContentTest, ElementStylesFollowTheTheme)
{
    // One link, one inline code, one fenced block and one rule: each styled element appears in a
    // known number, on which the count below relies.
    const QString md = QStringLiteral("[l](https://example.com) `c`\n\n```\nblock\n```\n\n---\n");
    struct Case {
        bool dark;
        const char *code;
        const char *hr;
    } cases[] = {
        {false, "background-color:rgba(0,0,0,0.05);padding:4px 8px;border-radius:4px;font-family:monospace",
         "border-top:1px solid rgba(0,0,0,0.1);margin:16px 0"},
        {true, "background-color:rgba(255,255,255,0.1);padding:4px 8px;border-radius:4px;font-family:monospace",
         "border-top:1px solid rgba(255,255,255,0.15);margin:16px 0"},
    };
    for (const Case &c : cases) {
        // The accent is given in fractions to check the rounding: 0.2 * 255 = 51 (33), 0.5 * 255 =
        // 127.5, rounded to 128 (80), and 0.998 * 255 = 254.49, rounded to 254 (fe). The link
        // colour is the same in both themes; only code and rule change.
        const QString html = NoticeContent::render(md, {c.dark, QColor::fromRgbF(0.2, 0.5, 0.998)});
        EXPECT_TRUE(html.contains("style=\"color:#3380fe;text-decoration:underline\"")) << html.toStdString();
        // the inline code, the block and the code inside it
        EXPECT_EQ(3, html.count(QString::fromUtf8(c.code))) << html.toStdString();
        EXPECT_TRUE(html.contains(QString::fromUtf8(c.hr))) << html.toStdString();
        EXPECT_TRUE(html.startsWith("<div style=\"line-height:160%\">"));
    }
}
