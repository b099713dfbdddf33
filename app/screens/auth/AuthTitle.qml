import QtQuick
import QtQuick.Controls.Material
import Tesmer.App

// The title at the top of a sign-in page's column.
Label {
    property bool isDark: Theme.dark
    color: isDark ? "#FFFFFF" : Qt.rgba(0, 0, 0, 0.87)
    font.pixelSize: 28
    font.bold: true
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.Wrap
}
