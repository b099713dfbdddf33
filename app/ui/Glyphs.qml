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
        "refresh": "M19.5 12 A7.5 7.5 0 1 1 17.3 6.7 M17.8 2.8 L17.8 6.9 L13.7 6.9",
        // A globe: the language choice
        "language": "M12 3 A9 9 0 1 0 12 21 A9 9 0 1 0 12 3 M3 12 L21 12 M12 3 C8.3 7.5 8.3 16.5 12 21"
                    + " M12 3 C15.7 7.5 15.7 16.5 12 21",
        // The theme modes: following the system, light, dark
        "themeSystem": "M12 3.5 A8.5 8.5 0 1 0 12 20.5 A8.5 8.5 0 1 0 12 3.5 M12 3.5 L12 20.5 M12 7.5 L16.5 7.5"
                       + " M12 12 L20.5 12 M12 16.5 L16.5 16.5",
        "themeLight": "M12 8 A4 4 0 1 0 12 16 A4 4 0 1 0 12 8 M12 2 L12 4.5 M12 19.5 L12 22 M2 12 L4.5 12"
                      + " M19.5 12 L22 12 M4.9 4.9 L6.7 6.7 M17.3 17.3 L19.1 19.1 M4.9 19.1 L6.7 17.3"
                      + " M17.3 6.7 L19.1 4.9",
        "themeDark": "M20 14.5 A8.5 8.5 0 1 1 9.5 4 A7 7 0 0 0 20 14.5 Z",
        // A password shown and hidden
        "eye": "M2 12 C5 6.5 19 6.5 22 12 C19 17.5 5 17.5 2 12 Z M12 9 A3 3 0 1 0 12 15 A3 3 0 1 0 12 9",
        "eyeOff": "M2 12 C5 6.5 19 6.5 22 12 C19 17.5 5 17.5 2 12 Z M12 9 A3 3 0 1 0 12 15 A3 3 0 1 0 12 9"
                  + " M3.5 3.5 L20.5 20.5",
        "check": "M5 12.5 L10 17.5 L19 7",
        // 0xE8AC, the connect button's power sign
        "power": "M12 3 L12 11.5 M7 5.8 A8 8 0 1 0 17 5.8",
        // 0xE4F0, the global mode: a globe
        "modeGlobal": "M12 3 A9 9 0 1 0 12 21 A9 9 0 1 0 12 3 M3 12 L21 12 M12 3 C8.3 7.5 8.3 16.5 12 21"
                      + " M12 3 C15.7 7.5 15.7 16.5 12 21",
        // 0xE381, the direct mode: a straight arrow
        "modeDirect": "M4 12 L20 12 M14 6 L20 12 L14 18",
        // 0xE0B7, the smart mode: a branching route
        "modeSmart": "M4 19 L4 14 A4 4 0 0 1 8 10 L20 10 M16 6 L20 10 L16 14 M4 5 L4 9",
        // 0xF63B and 0xE15F, a chevron pointing forward
        "forward": "M9 4.5 L16.5 12 L9 19.5",
        // 0xF02A0, a warning triangle
        "warning": "M12 3.5 L21.5 20 L2.5 20 Z M12 9.5 L12 14 M12 16.8 L12 17",
        // The node list's information section: an "i" in a circle and its open arrow
        "info": "M12 3 A9 9 0 1 0 12 21 A9 9 0 1 0 12 3 M12 11 L12 16.5 M12 7.8 L12 8",
        "expand": "M6 9.5 L12 15.5 L18 9.5",
        // Stands for the application's icon when its image cannot be loaded
        "appIcon": "M7 3 L17 3 A4 4 0 0 1 21 7 L21 17 A4 4 0 0 1 17 21 L7 21 A4 4 0 0 1 3 17 L3 7 A4 4 0 0 1 7 3 Z"
                   + " M9.5 8 L15.5 12 L9.5 16 Z",
        // The main screen's tabs: 0xE318 home, 0xE59C shopping bag, 0xE491 person
        "home": "M3.5 11 L12 3.5 L20.5 11 M5.5 9.5 L5.5 20 L10 20 L10 14.5 L14 14.5 L14 20 L18.5 20 L18.5 9.5",
        "shopping": "M5 8 L19 8 L18 20.5 L6 20.5 Z M8.5 8 L8.5 6.5 A3.5 3.5 0 0 1 15.5 6.5 L15.5 8",
        "person": "M12 4 A4 4 0 1 0 12 12 A4 4 0 1 0 12 4 M4 20.5 C4.5 15.5 19.5 15.5 20 20.5",
        // 0xF01DB, the notices' bell
        "bell": "M6 17 L6 11 A6 6 0 0 1 18 11 L18 17 L20 19 L4 19 Z M10 21 L14 21"
    })
}
