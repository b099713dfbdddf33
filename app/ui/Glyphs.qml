pragma Singleton
import QtQml

// The icons the shared components draw, by role, as VectorIcon path data on its
// 24 x 24 grid. Each role stands for one glyph of the icon font the design names
// by code point.
QtObject {
    readonly property var paths: ({
        // 0xE516
        "minus": "M6 12 L18 12",
        // 0xE16A
        "cross": "M6.5 6.5 L17.5 17.5 M17.5 6.5 L6.5 17.5",
        // 0xF570, a chevron pointing back
        "back": "M15 4.5 L7.5 12 L15 19.5",
        // 0xF00E9, a circular arrow
        "refresh": "M19.5 12 A7.5 7.5 0 1 1 17.3 6.7 M17.8 2.8 L17.8 6.9 L13.7 6.9"
    })
}
