import QtQuick
import QtQuick.Controls.Material

ApplicationWindow {
    id: window
    title: "Tamsel"
    flags: Qt.Window | Qt.FramelessWindowHint
    width: 1280
    height: 720
    minimumWidth: 1280
    maximumWidth: 1280
    minimumHeight: 720
    maximumHeight: 720
    x: 10
    y: 10
    visible: true
    Material.theme: Material.Light
}
