/*
 * Answers Qt Quick's asynchronous image requests from an image cache that lives on another thread.
 * requestImageResponse() returns a response at once and queues the lookup to the cache's thread;
 * the answer comes back through a shared slot, whose lock settles whether the response still
 * exists. address() encodes a picture's URL into the form that requestImageResponse() decodes.
 */
#include "shell/NetworkImageProvider.h"

#include "shell/HttpImageCache.h"

#include <QMutex>
#include <QMutexLocker>
#include <QQmlEngine>
#include <QQuickTextureFactory>
#include <QUrl>

#include <memory>

namespace tamsel {

namespace {

const char kCacheProperty[] = "_tamsel_network_image_cache";

class NetworkImageResponse;

// What the cache's answer and the response share across the two threads: the
// response may be gone (the view dropped it) before the answer comes.
struct ResponseSlot {
    QMutex mutex;
    NetworkImageResponse *response = nullptr;
};

class NetworkImageResponse final : public QQuickImageResponse {
public:
    // No lock is needed yet: the slot reaches the other thread only after this constructor has
    // returned.
    explicit NetworkImageResponse(std::shared_ptr<ResponseSlot> slot) : m_slot(std::move(slot))
    {
        m_slot->response = this;
    }
    ~NetworkImageResponse() override
    {
        // Waits for a delivery in progress, so the response cannot go away in the middle of
        // deliver().
        QMutexLocker lock(&m_slot->mutex);
        m_slot->response = nullptr;
    }

    QQuickTextureFactory *textureFactory() const override
    {
        QMutexLocker lock(&m_mutex);
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_error;
    }

    // From the UI thread, with the slot's lock held.
    void deliver(const QImage &image, const QString &error)
    {
        {
            // Released before finished() is emitted: a directly connected handler may call
            // textureFactory() or errorString(), which take this non-recursive lock again.
            QMutexLocker lock(&m_mutex);
            m_image = image;
            m_error = error;
        }
        emit finished();
    }

private:
    std::shared_ptr<ResponseSlot> m_slot;
    mutable QMutex m_mutex;
    QImage m_image;
    QString m_error;
};

}  // namespace

NetworkImageProvider::NetworkImageProvider(HttpImageCache &cache) : m_cache(cache) {}

QQuickImageResponse *NetworkImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    auto slot = std::make_shared<ResponseSlot>();
    auto *response = new NetworkImageResponse(slot);
    const QString url = QUrl::fromPercentEncoding(id.toUtf8());
    // The queued call captures the cache and the slot, not the provider or the response, so it
    // depends on neither being alive.
    HttpImageCache *cache = &m_cache;
    // The cache is the call's context: once it is gone the call is dropped.
    QMetaObject::invokeMethod(
        cache,
        [cache, slot, url, requestedSize] {
            // A null image that comes without an error is passed on as "no picture", since Qt
            // takes an empty error string for success.
            cache->request(url, requestedSize, [slot](const QImage &image, const QString &error) {
                QMutexLocker lock(&slot->mutex);
                if (slot->response)
                    slot->response->deliver(image,
                                            error.isEmpty() && image.isNull() ? QStringLiteral("no picture") : error);
            });
        },
        Qt::QueuedConnection);
    return response;
}

void NetworkImageProvider::install(QQmlEngine &engine, HttpImageCache &cache)
{
    // The engine takes ownership of the provider, but not of the cache.
    engine.addImageProvider(kId, new NetworkImageProvider(cache));
    engine.setProperty(kCacheProperty, QVariant::fromValue<QObject *>(&cache));
}

HttpImageCache *NetworkImageProvider::cacheOf(const QQmlEngine *engine)
{
    if (!engine)
        return nullptr;
    return qobject_cast<HttpImageCache *>(engine->property(kCacheProperty).value<QObject *>());
}

QString NetworkImageProvider::address(const QString &url)
{
    return QStringLiteral("image://") + kId + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(url));
}

}  // namespace tamsel
