/*
 * Turns SVG markup into an image address and draws it back from that address. sourceOf packs the
 * markup into the id, requestImage unpacks and renders it, and ensureOn must have registered the
 * provider on the engine before such an address is loaded.
 */
#include "screens/account/profile/QuickLinkSvgProvider.h"

#include "screens/account/profile/QuickLinksModel.h"

#include <QPainter>
#include <QQmlEngine>
#include <QSvgRenderer>

namespace tamsel {

QuickLinkSvgProvider::QuickLinkSvgProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage QuickLinkSvgProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    // Qt may call this from several threads at once, so it works on locals only.
    const QByteArray markup = QByteArray::fromBase64(id.toLatin1(), QByteArray::Base64UrlEncoding);
    QSvgRenderer renderer(markup);
    // A null image makes the Image report an error, and the tile shows its fallback.
    if (!renderer.isValid())
        return {};
    // A request with one side missing, such as 40 by 0, counts as empty and gets 56 by 56.
    const QSize target = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(56, 56);
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    renderer.render(&painter);
    painter.end();
    if (size)
        *size = image.size();
    return image;
}

QString QuickLinkSvgProvider::sourceOf(const QString &markup)
{
    // The URL alphabet has no "/" or "+", and the padding is dropped, so the id passes through an
    // address unchanged; fromBase64 reads it without padding.
    const QByteArray id = markup.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("image://") + QuickLinksModel::kSvgProvider + u'/' + QString::fromLatin1(id);
}

void QuickLinkSvgProvider::ensureOn(QQmlEngine &engine)
{
    // The engine takes ownership of the provider, so it is not deleted here.
    if (!engine.imageProvider(QuickLinksModel::kSvgProvider))
        engine.addImageProvider(QuickLinksModel::kSvgProvider, new QuickLinkSvgProvider);
}

}  // namespace tamsel
