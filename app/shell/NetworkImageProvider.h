#pragma once

#include <QQuickImageProvider>
#include <QString>

class QQmlEngine;

namespace tamsel {

class HttpImageCache;

// Serves "image://netimage/<percent-encoded URL>" from the image cache. Qt asks
// on its loader thread; the cache is reached on the UI thread.
class NetworkImageProvider final : public QQuickAsyncImageProvider {
public:
    static inline const QString kId = QStringLiteral("netimage");

    explicit NetworkImageProvider(HttpImageCache &cache);
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    // Adds a provider over `cache` to the engine; the cache must outlive it.
    static void install(QQmlEngine &engine, HttpImageCache &cache);
    // The cache installed in `engine`, for the views that follow its downloads; none when none was.
    static HttpImageCache *cacheOf(const QQmlEngine *engine);
    // The provider's address of the picture at `url`.
    static QString address(const QString &url);

private:
    HttpImageCache &m_cache;
};

}  // namespace tamsel
