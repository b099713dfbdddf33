#pragma once

#include <QObject>
#include <QPointF>
#include <QQmlEngine>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

namespace tamsel {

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

// The full-window picture viewer's gesture rules, for ImageViewer.qml.
class ImageViewerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit ImageViewerState(QObject *parent = nullptr) : QObject(parent) {}

    // {"scale", "x", "y"} of viewerDoubleTapTarget.
    Q_INVOKABLE QVariantMap doubleTapTarget(double currentScale, double x, double y) const;
    // Whether the image cache would fetch `url`: a refused one never reaches an Image, which would log it.
    Q_INVOKABLE bool fetches(const QString &url) const;
};

// Opens the picture at `url` over the window; completes when the viewer closes.
QCoro::Task<> showImageViewer(UiHost &host, QString url);

}  // namespace tamsel
