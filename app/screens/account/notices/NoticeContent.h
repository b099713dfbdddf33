#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>

namespace tamsel {

// A notice's content (markdown with embedded HTML, as the panel writes it) as
// the HTML the dialog's rich-text view is given: GitHub markdown with emoji
// shortcodes, alerts and colour swatches, passed through the one sanitiser,
// then given the dialog's element styles. Every image is wrapped in a link of
// our own that opens the viewer, and its source is handed to `imageAddress`
// (the image cache's provider), so that the view never fetches an address
// itself; without one an image is only that link.
class NoticeContent {
public:
    // The links that open the viewer: this, then the image's position in `images`.
    static inline const QString kImageLink = QStringLiteral("notice-image:");

    struct Style {
        bool dark = false;
        QColor primary;
        std::function<QString(const QString &source)> imageAddress = {};
    };

    // `images` receives the sources of the images kept, in order.
    static QString render(const QString &content, const Style &style, QStringList *images = nullptr);

    // The markdown the converter is given: shortcodes and alerts replaced.
    static QString prepareMarkdown(const QString &markdown);
    // "#rrggbb" of a colour, channels rounded.
    static QString hexColor(const QColor &color);
};

}  // namespace tamsel
