#pragma once

#include "shell/NetworkImageCache.h"
#include "util/Lifetime.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <vector>

namespace tamsel {

class HttpClient;

// The views' pictures from the web, one cache per process: fetched over http
// and https only, decoded no larger than asked (and never beyond maxSide), and
// held in memory up to maxBytes of decoded pixels, the least recently used
// going first. Lives on the UI thread; the image provider hands requests to it.
class HttpImageCache final : public QObject, public NetworkImageCache {
    Q_OBJECT
public:
    struct Limits {
        // Decoded pixels held, in bytes.
        qsizetype maxBytes = 64 * 1024 * 1024;
        // The longest side of any decoded picture.
        int maxSide = 2048;
        // A download larger than this is refused.
        qsizetype maxDownloadBytes = 16 * 1024 * 1024;
    };
    // An empty error for a picture; else why there is none.
    using Done = std::function<void(const QImage &image, const QString &error)>;

    explicit HttpImageCache(std::shared_ptr<HttpClient> client, QObject *parent = nullptr);
    HttpImageCache(std::shared_ptr<HttpClient> client, Limits limits, QObject *parent = nullptr);
    ~HttpImageCache() override;

    // `size`: the view's sourceSize (either side 0 or less: free). Requests for
    // the same picture while it downloads share the one download. `done` runs
    // on the UI loop, at once when the picture is held.
    void request(const QString &url, QSize size, Done done);
    void clear() override;

    qsizetype heldBytes() const { return m_images.totalCost(); }
    qsizetype heldCount() const { return m_images.count(); }
    const Limits &limits() const { return m_limits; }

    // The size a picture of `original` pixels is decoded at for a view that asks for `requested`.
    // Only absolute http and https addresses with a host are fetched.
    static bool fetches(const QString &url);
    static QSize decodedSize(QSize original, QSize requested, int maxSide);

signals:
    // A download for the picture at `url` has `received` of its `total` bytes (-1: size unknown).
    void progress(const QString &url, qint64 received, qint64 total);

private:
    struct Result {
        QImage image;
        QString error;
    };
    QCoro::Task<> download(QString key, QString url, QSize size, int generation);
    Result decode(const QByteArray &data, QSize size) const;
    void finish(const QString &key, const Result &result);

    std::shared_ptr<HttpClient> m_client;
    Limits m_limits;
    QCache<QString, QImage> m_images;
    QHash<QString, std::vector<Done>> m_waiting;
    int m_generation = 0;
    Lifetime m_lifetime;
};

}  // namespace tamsel
