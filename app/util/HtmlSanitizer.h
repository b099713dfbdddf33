#pragma once

#include <QString>

namespace tamsel {

// The one filter every piece of outside HTML passes before a view shows it as
// rich text. It keeps formatting elements (paragraphs, headings, lists, tables,
// emphasis, code, images, links) with a few plain attributes, unwraps elements
// it does not know, and drops script, style, frames, objects, forms, media,
// pictures, svg and math with everything inside them, the document's links,
// metas and base, every event handler and style attribute, and every
// link that is not http, https or mailto. The result is well formed: entities
// decoded and written again, every element closed.
class HtmlSanitizer {
public:
    static QString sanitize(const QString &html);
    // A link a view may hand to the launcher: http or https with a host, or mailto.
    static bool isAllowedLink(const QString &url);
    // An image source that may be loaded: http or https with a host.
    static bool isAllowedImage(const QString &url);
};

}  // namespace tamsel
