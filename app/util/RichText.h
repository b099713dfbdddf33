#pragma once

#include <QString>

namespace tamsel {

// Text from outside (plan contents, notices) made into HTML that a view may
// show as rich text: markdown in the GitHub flavour (tables, strikethrough,
// automatic links, task lists, footnotes), HTML as it comes. Either way the
// result has passed the one HtmlSanitizer.
class RichText {
public:
    static QString fromMarkdown(const QString &markdown);
    static QString fromHtml(const QString &html);
    // A link a view may hand to the launcher (http, https, mailto).
    static bool isAllowedLink(const QString &url);
};

}  // namespace tamsel
