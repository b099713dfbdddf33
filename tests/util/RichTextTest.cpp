// The one sanitiser every piece of outside HTML passes, and markdown through it.
#include "util/RichText.h"
#include "util/HtmlSanitizer.h"

#include <QTextDocument>

#include <gtest/gtest.h>

using namespace tamsel;

namespace {

// One table row, shared by the sanitiser and markdown tests. The name only labels a failure; both
// texts are UTF-8 and go through QString::fromUtf8 before use.
struct Case {
    const char *name;
    const char *in;
    const char *out;
};

// Elements meet one of three fates: formatting is kept with filtered attributes, unknown elements
// are unwrapped so their text stays, and elements such as script, style, form or svg vanish with
// their content. Dropping counts nesting: in <form><form>x</form>y</form> the first end tag closes
// only the inner form, so y goes too. A refused attribute is removed alone, which is why a refused
// link still leaves <a>t</a>.
TEST(HtmlSanitizer, KeepsFormattingAndDropsWhatCouldRunOrLeave)
{
    // The split-tag rows follow from how the text is cut into tags. In <scr<script>ipt>, the first
    // tag runs to the first closing bracket and is unknown, so it goes and ipt> remains as text.
    // In <<script>script>alert(1)<</script>/script>, the first bracket is text, the script element
    // swallows everything up to its end tag, and /script> is left, giving &lt;/script&gt;.
    // Attribute values are decoded before their scheme is judged: JaVa&#x53;cript&colon; becomes
    // JaVaScript: and loses its href.
    const Case cases[] = {
        {"plain text", "Hello", "Hello"},
        {"formatting stays", "<p>A <b>bold</b> <em>word</em><br/>next</p>",
         "<p>A <b>bold</b> <em>word</em><br>next</p>"},
        {"a script goes with its content", "a<script>alert(1)</script>b", "ab"},
        {"a script's text may hold markup", "a<script>if (x < 1) { s = '</p>'; }</script>b", "ab"},
        {"end tags of any case", "a<SCRIPT type=text/javascript>alert(1)</ScRiPt >b", "ab"},
        {"an unclosed script takes the rest", "a<script>alert(1)", "a"},
        {"style", "<style>p { color: red }</style><p>x</p>", "<p>x</p>"},
        {"iframe", "a<iframe src=\"https://evil.example\">inner</iframe>b", "ab"},
        {"object and embed", "a<object data=\"x.swf\"><embed src=\"x.swf\"></object>b", "ab"},
        {"a form with its fields", "a<form action=\"https://evil.example\"><input name=p><button>Go</button></form>b",
         "ab"},
        {"nested dropped elements", "a<form><form>x</form>y</form>b", "ab"},
        {"a script inside a dropped element cannot end it", "a<object><script>'</object>'</script>c</object>b", "ab"},
        {"event handlers", "<p onclick=\"alert(1)\" onmouseover='x()'>t</p>", "<p>t</p>"},
        {"style and class attributes", "<span style=\"background:url(javascript:x)\" class=\"c\" id=\"i\">t</span>",
         "<span>t</span>"},
        {"unknown elements are unwrapped", "<html><body><article>t</article></body></html>", "t"},
        {"svg is dropped", "a<svg><a xlink:href=\"javascript:x\">t</a></svg>b", "ab"},
        {"http link", "<a href=\"https://example.com/a?b=1&amp;c=2\" target=_blank>t</a>",
         "<a href=\"https://example.com/a?b=1&amp;c=2\">t</a>"},
        {"mail link", "<a href=\"mailto:help@example.com\">m</a>", "<a href=\"mailto:help@example.com\">m</a>"},
        {"javascript link", "<a href=\"javascript:alert(1)\">t</a>", "<a>t</a>"},
        {"javascript link in mixed case and entities", "<a href=\"JaVa&#x53;cript&colon;alert(1)\">t</a>", "<a>t</a>"},
        {"javascript link behind a tab", "<a href=\"java\tscript:alert(1)\">t</a>", "<a>t</a>"},
        {"javascript link behind a blank", "<a href=\" javascript:alert(1)\">t</a>", "<a>t</a>"},
        {"data link", "<a href=\"data:text/html;base64,PHNjcmlwdD4=\">t</a>", "<a>t</a>"},
        {"file link", "<a href=\"file:///etc/passwd\">t</a>", "<a>t</a>"},
        {"custom scheme", "<a href=\"tamsel://run\">t</a>", "<a>t</a>"},
        {"relative link", "<a href=\"/user/profile\">t</a>", "<a>t</a>"},
        {"scheme-relative link", "<a href=\"//evil.example/x\">t</a>", "<a>t</a>"},
        {"image from the web", "<img src=\"https://cdn.example.com/a.png\" width=\"120\" onerror=\"x()\" alt=\"A\">",
         "<img src=\"https://cdn.example.com/a.png\" width=\"120\" alt=\"A\">"},
        {"image from a file or data", "<img src=\"file:///c:/x.png\"><img src=\"data:image/png;base64,AAAA\">",
         "<img><img>"},
        {"a size that is no number", "<img src=\"https://x.example/a.png\" width=\"100%;x\">",
         "<img src=\"https://x.example/a.png\">"},
        {"entities are decoded and written again", "a &lt;b&gt; &amp; &quot;c&quot; &#169; &#x4E2D; &nbsp;",
         "a &lt;b&gt; &amp; \"c\" \u00A9 \u4E2D \u00A0"},
        {"an unknown entity stays as written", "&bogus; & &#xZZ;", "&amp;bogus; &amp; &amp;#xZZ;"},
        {"a lone angle bracket is text", "1 < 2 > 0", "1 &lt; 2 &gt; 0"},
        {"a tag split by another", "<scr<script>ipt>alert(1)</script>", "ipt&gt;alert(1)"},
        {"a script tag split to fool a filter", "<<script>script>alert(1)<</script>/script>", "&lt;/script&gt;"},
        {"unclosed elements are closed", "<ul><li><b>one<li>two", "<ul><li><b>one<li>two</li></b></li></ul>"},
        {"a stray end tag is dropped", "a</div></b>b", "ab"},
        {"an end tag closes what opened inside", "<div><b>x</div>y", "<div><b>x</b></div>y"},
        {"a tag cut off at the end", "ok<a href=\"https://x", "ok"},
        {"comments and declarations", "<!DOCTYPE html><!-- <script>x</script> -->a<?php echo 1 ?>b", "ab"},
        {"a colour attribute", "<font color=\"#ff0000\">r</font><font color=\"red;x:expression(1)\">s</font>",
         "<font color=\"#ff0000\">r</font><font>s</font>"},
        {"table attributes", "<table border=1><tr><td colspan=\"2\" align=\"CENTER\" onclick=x>c</td></tr></table>",
         "<table border=\"1\"><tr><td colspan=\"2\" align=\"center\">c</td></tr></table>"},
        {"attribute values are escaped", "<img src=\"https://x.example/a.png\" alt='say \"hi\" <b>'>",
         "<img src=\"https://x.example/a.png\" alt=\"say &quot;hi&quot; &lt;b&gt;\">"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The whole string is compared, so attribute order, quoting and the spelling of entities
        // are part of what is pinned, not just the absence of refused markup.
        EXPECT_EQ(HtmlSanitizer::sanitize(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}

TEST(HtmlSanitizer, ItsOutputIsAFixedPoint)
{
    // Sanitising twice changes nothing: nothing it writes reads as new markup.
    const char *inputs[] = {
        "<scr<script>ipt>alert(1)</script>",          "&lt;script&gt;alert(1)&lt;/script&gt;",
        "<a href='https://x.example/?a=\"b\"'>t</a>", "<p>&amp;lt;b&amp;gt;</p>",
        "<<script>script>alert(1)<</script>/script>",
    };
    for (const char *in : inputs) {
        SCOPED_TRACE(in);
        // The escaped input shows why writing must escape again: &lt;script&gt; is decoded to
        // plain angle brackets while reading, and written out like that it would be an element on
        // the next pass.
        const QString once = HtmlSanitizer::sanitize(QString::fromUtf8(in));
        EXPECT_EQ(HtmlSanitizer::sanitize(once), once);
        // Needed besides the fixed point, since a sanitiser that returned its input unchanged
        // would pass the comparison above.
        EXPECT_FALSE(once.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
    }
    // Escaped markup shows as the text it spells.
    QTextDocument document;
    // QTextDocument decodes the entities once more, so the plain text is what a reader sees: the
    // tag spelled out, not an element.
    document.setHtml(HtmlSanitizer::sanitize(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;")));
    EXPECT_EQ(document.toPlainText(), "<script>alert(1)</script>");
}

TEST(HtmlSanitizer, LinksThatMayBeOpened)
{
    const std::pair<const char *, bool> cases[] = {
        {"https://example.com/pay?id=1", true},
        {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"mailto:help@example.com", true},
        {"  https://example.com  ", true},
        {"javascript:alert(1)", false},
        {"JAVASCRIPT:alert(1)", false},
        {"java\nscript:alert(1)", false},
        {"vbscript:msgbox(1)", false},
        {"data:text/html,<script>x</script>", false},
        {"file:///C:/Windows/system32/calc.exe", false},
        {"tg://resolve?domain=x", false},
        {"tamsel.desktop", false},
        {"ftp://example.com/a", false},
        {"https://", false},
        {"http:example.com", false},
        {"mailto:", false},
        {"https://exa\x01mple.com", false},
        {"", false},
    };
    for (const auto &[url, allowed] : cases) {
        SCOPED_TRACE(url);
        // The verdict covers the address as given, so the row with outer blanks needs no trimming
        // by the caller first.
        EXPECT_EQ(RichText::isAllowedLink(QString::fromUtf8(url)), allowed);
    }
    EXPECT_TRUE(HtmlSanitizer::isAllowedImage("https://cdn.example.com/a.png"));
    // Images have a narrower rule than links: the same mail address is accepted as a link above
    // but is no image source.
    EXPECT_FALSE(HtmlSanitizer::isAllowedImage("mailto:help@example.com"));
}

TEST(RichText, MarkdownInTheGithubFlavour)
{
    const Case cases[] = {
        {"heading and paragraph", "# Title\n\nSome *text*.", "<h1>Title</h1>\n<p>Some <em>text</em>.</p>\n"},
        {"list", "- one\n- two", "<ul>\n<li>one</li>\n<li>two</li>\n</ul>\n"},
        {"table", "| Plan | Price |\n|:-----|------:|\n| Pro | ¥15 |",
         "<table>\n<thead>\n<tr>\n<th align=\"left\">Plan</th>\n<th align=\"right\">Price</th>\n</tr>\n</thead>\n"
         "<tbody>\n<tr>\n<td align=\"left\">Pro</td>\n<td align=\"right\">¥15</td>\n</tr>\n</tbody>\n</table>\n"},
        {"strikethrough", "~~old~~ ~new~", "<p><del>old</del> <del>new</del></p>\n"},
        {"automatic web link", "See www.example.com/help",
         "<p>See <a href=\"http://www.example.com/help\">www.example.com/help</a></p>\n"},
        {"automatic https link", "Pay at https://pay.example.com/o/1.",
         "<p>Pay at <a href=\"https://pay.example.com/o/1\">https://pay.example.com/o/1</a>.</p>\n"},
        {"automatic mail link", "Write to help@example.com",
         "<p>Write to <a href=\"mailto:help@example.com\">help@example.com</a></p>\n"},
        {"task list", "- [x] done\n- [ ] open", "<ul>\n<li>\u2611 done</li>\n<li>\u2610 open</li>\n</ul>\n"},
        {"fenced code", "```\n<b>x</b>\n```", "<pre><code>&lt;b&gt;x&lt;/b&gt;\n</code></pre>\n"},
        {"embedded HTML passes the sanitiser", "Hi <b onclick=\"x()\">there</b><script>alert(1)</script>",
         "<p>Hi <b>there</b></p>\n"},
        {"a markdown link to script", "[click](javascript:alert(1))", "<p><a>click</a></p>\n"},
        {"a markdown image from a file", "![x](file:///etc/passwd)", "<p><img alt=\"x\"></p>\n"},
        {"empty", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RichText::fromMarkdown(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
    // HTML that does not come from markdown gets the same attribute filtering.
    EXPECT_EQ(RichText::fromHtml(QStringLiteral("<p onclick=x>t</p>")), "<p>t</p>");
}

}  // namespace
