#include "theme/AppFonts.h"

#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>

#include <memory>

// The yardstick of the start benchmark: a bare window of the application's
// size, style and fonts with one text field. Writes "ready" to the file that
// TAMSEL_TEST_EVENT_FILE names after the first frame with the field focused.
int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tamsel::AppFonts::install();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import QtQuick.Controls.Material
ApplicationWindow {
    width: 400; height: 700; visible: true
    property alias field: field
    TextField { id: field; objectName: "field"; focus: true; anchors.centerIn: parent; width: 300 }
})",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window)
        return 1;
    // As the application does for its main window: with no window manager nobody else activates it.
    window->requestActivate();
    bool written = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        auto *field = window->findChild<QQuickItem *>(QStringLiteral("field"));
        if (written || !field || !field->hasActiveFocus())
            return;
        written = true;
        QFile events(qEnvironmentVariable("TAMSEL_TEST_EVENT_FILE"));
        if (events.open(QIODevice::WriteOnly | QIODevice::Append))
            events.write("ready\n");
    });
    return app.exec();
}
