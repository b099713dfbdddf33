/*
 * Turns markdown and HTML into sanitised HTML. Markdown is parsed by cmark-gfm into a node tree
 * and rendered, and the result takes the same way through HtmlSanitizer as HTML input. The
 * deleters let unique_ptr release the C library's objects on early returns too.
 */
#include "util/RichText.h"

#include "util/HtmlSanitizer.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <memory>

namespace tamsel {
namespace {

struct ParserFree {
    void operator()(cmark_parser *p) const { cmark_parser_free(p); }
};
struct NodeFree {
    void operator()(cmark_node *n) const { cmark_node_free(n); }
};
// The parser uses cmark's default allocator, so the rendered string is malloc memory and needs
// free, not delete.
struct CharFree {
    void operator()(char *c) const { std::free(c); }
};

// Raw HTML in the markdown is kept here (and no tag filter runs): the
// sanitiser alone decides what of it stays.
constexpr int kOptions = CMARK_OPT_UNSAFE | CMARK_OPT_FOOTNOTES | CMARK_OPT_GITHUB_PRE_LANG | CMARK_OPT_VALIDATE_UTF8;

}  // namespace

QString RichText::fromMarkdown(const QString &markdown)
{
    // Must come before the lookups by name, which would otherwise find no extension.
    cmark_gfm_core_extensions_ensure_registered();
    const std::unique_ptr<cmark_parser, ParserFree> parser(cmark_parser_new(kOptions));
    for (const char *name : {"table", "strikethrough", "autolink", "tasklist"}) {
        if (cmark_syntax_extension *extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
    const QByteArray utf8 = markdown.toUtf8();
    cmark_parser_feed(parser.get(), utf8.constData(), size_t(utf8.size()));
    const std::unique_ptr<cmark_node, NodeFree> document(cmark_parser_finish(parser.get()));
    if (!document)
        return {};
    // The extension list belongs to the parser, which therefore has to outlive the rendering.
    const std::unique_ptr<char, CharFree> html(
        cmark_render_html(document.get(), kOptions, cmark_parser_get_syntax_extensions(parser.get())));
    return html ? HtmlSanitizer::sanitize(QString::fromUtf8(html.get())) : QString();
}

QString RichText::fromHtml(const QString &html)
{
    return HtmlSanitizer::sanitize(html);
}

bool RichText::isAllowedLink(const QString &url)
{
    return HtmlSanitizer::isAllowedLink(url);
}

}  // namespace tamsel
