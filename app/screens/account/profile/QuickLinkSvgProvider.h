#pragma once

#include <QQuickImageProvider>
#include <QString>

namespace tamsel {

// Draws a quick link's inline SVG markup, carried base64url-encoded in the
// image id, so that the markup never becomes a file or a URL of its own.
class QuickLinkSvgProvider final : public QQuickImageProvider {
public:
    QuickLinkSvgProvider();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The image address that has this provider draw `markup`.
    static QString sourceOf(const QString &markup);

    // Adds it to the engine unless it is there.
    static void ensureOn(QQmlEngine &engine);
};

}  // namespace tamsel
