#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

namespace tamsel {

class HttpImageCache;
class UiHost;

// Where a double tap takes the viewer's picture: a uniform scale about the
// area's top-left corner and a translation.
struct ViewerZoom {
    double scale = 1;
    double x = 0;
    double y = 0;
    bool operator==(const ViewerZoom &other) const = default;
};

// Zoomed in beyond 1.5: back to the plain view; else 2.5 with the tapped point kept in place.
ViewerZoom viewerDoubleTapTarget(double currentScale, QPointF tap);

// The full-window picture viewer's gesture rules and how much of its picture
// has arrived, for ImageViewer.qml.
class ImageViewerState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    // The loaded fraction of the picture's download, 0 to 1; -1 while its size is unknown.
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
public:
    explicit ImageViewerState(QObject *parent = nullptr) : QObject(parent) {}

    void classBegin() override {}
    void componentComplete() override;
    // Follows the downloads of `cache` (the engine's, when the viewer is built in QML).
    void follow(HttpImageCache &cache);

    QString url() const { return m_url; }
    void setUrl(const QString &url);
    double progress() const { return m_progress; }

    // {"scale", "x", "y"} of viewerDoubleTapTarget.
    Q_INVOKABLE QVariantMap doubleTapTarget(double currentScale, double x, double y) const;
    // Whether the image cache would fetch `url`: a refused one never reaches an Image, which would log it.
    Q_INVOKABLE bool fetches(const QString &url) const;

signals:
    void urlChanged();
    void progressChanged();

private:
    void onProgress(const QString &url, qint64 received, qint64 total);
    void setProgress(double progress);

    QString m_url;
    double m_progress = -1;
    QPointer<HttpImageCache> m_cache;
};

// Opens the picture at `url` over the window; completes when the viewer closes.
QCoro::Task<> showImageViewer(UiHost &host, QString url);

}  // namespace tamsel
