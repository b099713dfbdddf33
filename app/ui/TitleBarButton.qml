import QtQuick

// A caption button of the title bar: the window buttons' look and hover table,
// its colour changes fading over 200 ms.
WindowControlButton {
    animated: true
}
