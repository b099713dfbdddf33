/*
 * Fetches pictures over HTTP, decodes them within size limits and keeps them in a cache bounded by
 * bytes. request answers from m_images or adds the caller to m_waiting, where the first waiter for
 * a key starts the download and finish answers them all. The key joins size and address, so one
 * picture wanted at two sizes is downloaded twice. A download can outlast this object, so it
 * checks its lifetime watch after the wait.
 */
#include "shell/HttpImageCache.h"

#include "net/HttpClient.h"
#include "net/TransportError.h"
#include "util/Async.h"

#include <QBuffer>
#include <QImageReader>
#include <QUrl>

#include <algorithm>
#include <exception>

namespace tamsel {

HttpImageCache::HttpImageCache(std::shared_ptr<HttpClient> client, QObject *parent)
    : HttpImageCache(std::move(client), Limits{}, parent)
{}

HttpImageCache::HttpImageCache(std::shared_ptr<HttpClient> client, Limits limits, QObject *parent)
    : QObject(parent), m_client(std::move(client)), m_limits(limits)
{
    m_images.setMaxCost(std::max<qsizetype>(m_limits.maxBytes, 1));
}

HttpImageCache::~HttpImageCache()
{
    m_lifetime.end();
}

QSize HttpImageCache::decodedSize(QSize original, QSize requested, int maxSide)
{
    if (original.isEmpty())
        return original;
    // A requested side of 0 or less sets no bound of its own. With maxSide 2048, a 4000x3000
    // picture requested as 800x0 gets the bound 800x2048 and becomes 800x600.
    QSize bound(maxSide, maxSide);
    if (requested.width() > 0)
        bound.setWidth(std::min(bound.width(), requested.width()));
    if (requested.height() > 0)
        bound.setHeight(std::min(bound.height(), requested.height()));
    // Never enlarged: a small picture stays as it is.
    if (original.width() <= bound.width() && original.height() <= bound.height())
        return original;
    QSize scaled = original.scaled(bound, Qt::KeepAspectRatio);
    // Integer scaling can reach zero: 5000x1 within 100x100 gives 100x0, which is raised to 100x1.
    return scaled.expandedTo(QSize(1, 1));
}

bool HttpImageCache::fetches(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && !parsed.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

// done runs before this returns for a refused address or a held picture, otherwise when the
// download ends. If the cache is destroyed first, it is dropped uncalled.
void HttpImageCache::request(const QString &url, QSize size, Done done)
{
    if (!fetches(url)) {
        done(QImage(), QStringLiteral("only http and https pictures are loaded"));
        return;
    }
    const QUrl parsed(url, QUrl::StrictMode);
    // One picture however its scheme is written.
    const QString key =
        QStringLiteral("%1x%2 %3").arg(size.width()).arg(size.height()).arg(parsed.toString(QUrl::FullyEncoded));
    if (const QImage *held = m_images.object(key)) {
        done(*held, QString());
        return;
    }
    auto &waiting = m_waiting[key];
    // Stored before the download starts, since that may reach finish without ever waiting. A size
    // of 1 marks the first waiter; later ones join its download.
    waiting.push_back(std::move(done));
    if (waiting.size() == 1)
        runDetached(download(key, url, size, m_generation), QStringLiteral("[ImageCache] "));
}

void HttpImageCache::clear()
{
    m_images.clear();
    // Downloads under way still answer their views but are no longer kept.
    ++m_generation;
}

QCoro::Task<> HttpImageCache::download(QString key, QString url, QSize size, int generation)
{
    const auto watch = m_lifetime.watch();
    // Copied before the wait, so the client lives through the send even if this object does not.
    const auto client = m_client;
    Result result;
    try {
        HttpRequest request;
        request.url = QUrl(url);
        request.downloadProgress = [this, watch, url](qint64 received, qint64 total) {
            if (watch.alive())
                emit progress(url, received, total);
        };
        const HttpResponse response = co_await client->send(std::move(request));
        if (!watch.alive())
            co_return;
        if (response.body.size() > m_limits.maxDownloadBytes)
            result.error = QStringLiteral("the picture is larger than %1 bytes").arg(m_limits.maxDownloadBytes);
        else
            result = decode(response.body, size);
    } catch (const TransportError &error) {
        if (!watch.alive())
            co_return;
        result.error = error.message();
    } catch (const std::exception &error) {
        if (!watch.alive())
            co_return;
        result.error = QString::fromUtf8(error.what());
    }
    // Failures are not kept, so the next request tries again. A download begun at generation 0 is
    // not stored once clear has made it 1.
    if (result.error.isEmpty() && generation == m_generation) {
        const qsizetype cost = std::max<qsizetype>(result.image.sizeInBytes(), 1);
        // One too large for the whole cache is shown but not kept.
        if (cost <= m_images.maxCost())
            m_images.insert(key, new QImage(result.image), cost);
    }
    finish(key, result);
}

HttpImageCache::Result HttpImageCache::decode(const QByteArray &data, QSize size) const
{
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Read ahead of the pixels, so that the reader can decode straight to the smaller size. It is
    // the size before any turn is applied.
    const QSize original = reader.size();
    if (original.isValid()) {
        const QSize target = decodedSize(original, size, m_limits.maxSide);
        if (target != original)
            reader.setScaledSize(target);
    }
    Result result;
    result.image = reader.read();
    if (result.image.isNull()) {
        result.error = QStringLiteral("not a picture: %1").arg(reader.errorString());
        return result;
    }
    // Formats that cannot decode scaled, and turned pictures, are brought into bounds here.
    const QSize bounded = decodedSize(result.image.size(), size, m_limits.maxSide);
    // Take a 4000x3000 picture that is to be turned, requested as 800x300: it is decoded at
    // 400x300, turned to 300x400, and so brought down to 225x300 here.
    if (bounded != result.image.size())
        result.image = result.image.scaled(bounded, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return result;
}

void HttpImageCache::finish(const QString &key, const Result &result)
{
    // The entry is taken out before any callback runs, so a callback that requests the same
    // picture again does not change the list being walked.
    const std::vector<Done> waiting = m_waiting.take(key);
    for (const Done &done : waiting)
        done(result.image, result.error);
}

}  // namespace tamsel
