/*
 * Works out the double-tap zoom and tracks how much of one picture has arrived. Once the component
 * is complete it connects to the engine's image cache, and reports for urls other than the current
 * one are dropped.
 */
#include "screens/support/chat/ImageViewerState.h"

#include "shell/HttpImageCache.h"
#include "shell/NetworkImageProvider.h"
#include "shell/UiHost.h"

#include <algorithm>

namespace tamsel {

ViewerZoom viewerDoubleTapTarget(double currentScale, QPointF tap)
{
    if (currentScale > 1.5)
        return {};
    constexpr double zoomed = 2.5;
    // Scaling about the corner moves point p to 2.5p, so a shift of -1.5p brings it back: a tap at
    // (100, 40) gives x = -150, y = -60.
    return {zoomed, -(zoomed - 1) * tap.x(), -(zoomed - 1) * tap.y()};
}

QVariantMap ImageViewerState::doubleTapTarget(double currentScale, double x, double y) const
{
    const ViewerZoom target = viewerDoubleTapTarget(currentScale, QPointF(x, y));
    return {{QStringLiteral("scale"), target.scale}, {QStringLiteral("x"), target.x}, {QStringLiteral("y"), target.y}};
}

void ImageViewerState::componentComplete()
{
    if (HttpImageCache *cache = NetworkImageProvider::cacheOf(qmlEngine(this)))
        follow(*cache);
}

void ImageViewerState::follow(HttpImageCache &cache)
{
    // Without this, following a second cache would leave the first one's reports arriving too.
    if (m_cache)
        m_cache->disconnect(this);
    m_cache = &cache;
    connect(&cache, &HttpImageCache::progress, this, &ImageViewerState::onProgress);
}

void ImageViewerState::setUrl(const QString &url)
{
    if (m_url == url)
        return;
    m_url = url;
    // The old fraction belongs to the previous picture, so it goes before urlChanged is emitted.
    setProgress(-1);
    emit urlChanged();
}

void ImageViewerState::onProgress(const QString &url, qint64 received, qint64 total)
{
    if (url != m_url)
        return;
    setProgress(total > 0 ? std::clamp(double(received) / double(total), 0.0, 1.0) : -1);
}

void ImageViewerState::setProgress(double progress)
{
    // qFuzzyCompare is relative and unreliable near 0; adding 2 moves the range -1 to 1 up to 1 to
    // 3.
    if (qFuzzyCompare(m_progress + 2, progress + 2))
        return;
    m_progress = progress;
    emit progressChanged();
}

bool ImageViewerState::fetches(const QString &url) const
{
    return HttpImageCache::fetches(url);
}

QCoro::Task<> showImageViewer(UiHost &host, QString url)
{
    DialogRequest request;
    request.file = QStringLiteral("ImageViewer.qml");
    request.name = QStringLiteral("imageViewer");
    request.properties = {{QStringLiteral("url"), url}};
    co_await host.showDialog(std::move(request));
}

}  // namespace tamsel
