#include "screens/support/chat/ImageViewerState.h"

#include "shell/HttpImageCache.h"
#include "shell/UiHost.h"

namespace tamsel {

ViewerZoom viewerDoubleTapTarget(double currentScale, QPointF tap)
{
    if (currentScale > 1.5)
        return {};
    constexpr double zoomed = 2.5;
    return {zoomed, -(zoomed - 1) * tap.x(), -(zoomed - 1) * tap.y()};
}

QVariantMap ImageViewerState::doubleTapTarget(double currentScale, double x, double y) const
{
    const ViewerZoom target = viewerDoubleTapTarget(currentScale, QPointF(x, y));
    return {{QStringLiteral("scale"), target.scale}, {QStringLiteral("x"), target.x}, {QStringLiteral("y"), target.y}};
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
