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
        // 0xF61A, the daily check-in: a calendar with a tick
        "checkin": "M4.5 6 L19.5 6 L19.5 20 L4.5 20 Z M4.5 10 L19.5 10 M8.5 3.5 L8.5 7.5 M15.5 3.5 L15.5 7.5"
                   + " M8.5 15 L11 17.5 L15.5 13",
        // An error: a cross in a circle
        "error": "M12 3 A9 9 0 1 0 12 21 A9 9 0 1 0 12 3 M9 9 L15 15 M15 9 L9 15",
        // 0xF57E and 0xF575, a gain and a loss
        "trendUp": "M3 17 L9.5 10.5 L13.5 14.5 L21 7 M15 7 L21 7 L21 13",
        "trendDown": "M3 7 L9.5 13.5 L13.5 9.5 L21 17 M15 17 L21 17 L21 11",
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
        "bell": "M6 17 L6 11 A6 6 0 0 1 18 11 L18 17 L20 19 L4 19 Z M10 21 L14 21",
        // 0xE145
        "add": "M12 5 L12 19 M5 12 L19 12",
        // 0xE897, a padlock: a closed ticket
        "lock": "M6 11 L18 11 L18 20 L6 20 Z M8.5 11 L8.5 8 A3.5 3.5 0 0 1 15.5 8 L15.5 11",
        // 0xF0E2, a headset: the support staff
        "support": "M4.5 14 L4.5 11 A7.5 7.5 0 0 1 19.5 11 L19.5 14 M4.5 12.5 L7.5 12.5 L7.5 17.5 L4.5 17.5 Z M19.5 12.5 L16.5 12.5 L16.5 17.5 L19.5 17.5 Z M19.5 17.5 C19.5 19.5 17 20.5 13.5 20.5",
        // 0xE163
        "send": "M4 4.5 L20.5 12 L4 19.5 L6.5 12 Z M6.5 12 L12 12",
        // 0xF55E, the routing card: a signpost
        "routing": "M12 3 L12 21 M5 6 L17 6 L20 8.5 L17 11 L5 11 Z M19 13 L7 13 L4 15.5 L7 18 L19 18 Z",
        // 0xF624, the policy groups: stacked layers
        "groups": "M12 4 L21 8.5 L12 13 L3 8.5 Z M3 12.5 L12 17 L21 12.5 M3 16.5 L12 21 L21 16.5",
        // The delay test: a gauge
        "speed": "M4 17 A8.5 8.5 0 1 1 20 17 M12 15 L16 9.5",
        // 0xE57F and 0xF36E, a network interface set or chosen automatically
        "network": "M4 6 L20 6 L20 15 L4 15 Z M12 15 L12 19 M7 19 L17 19",
        "networkAuto": "M4 6 L20 6 L20 15 L4 15 Z M12 15 L12 19 M7 19 L17 19 M8.5 12.5 L12 8.5 L15.5 12.5",
        // 0xE450, the notice bell while its panel is open: ringing
        "bellOpen": "M6 17 L6 11 A6 6 0 0 1 18 11 L18 17 L20 19 L4 19 Z M10 21 L14 21 M3 7 A9 9 0 0 1 6 3.5"
                    + " M21 7 A9 9 0 0 0 18 3.5",
        // 0xF614, the notices panel's title: a megaphone
        "notices": "M4 10 L4 14 L7 14 L16 19 L16 5 L7 10 Z M7 14 L8.5 19.5 M19 9.5 A3 3 0 0 1 19 14.5",
        // 0xF126, no notices: an empty tray
        "noNotices": "M3 13 L7 5 L17 5 L21 13 L21 19 L3 19 Z M3 13 L8.5 13 L9.5 15.5 L14.5 15.5 L15.5 13 L21 13",
        // The notice chips: 0xF00C1 urgent, 0xF875 an event or offer, 0xF0000 an update, 0xF83D any other tag
        "tagUrgent": "M12 3 A9 9 0 1 0 12 21 A9 9 0 1 0 12 3 M12 7.5 L12 13 M12 16 L12 16.5",
        "tagEvent": "M4 9 L20 9 L20 13 L4 13 Z M5.5 13 L5.5 20 L18.5 20 L18.5 13 M12 9 L12 20"
                    + " M12 9 C9 4 5.5 6 8 9 M12 9 C15 4 18.5 6 16 9",
        "tagUpdate": "M12 3 L14.5 9.5 L21 12 L14.5 14.5 L12 21 L9.5 14.5 L3 12 L9.5 9.5 Z",
        "tagOther": "M3.5 12.5 L11.5 4.5 L19.5 4.5 L19.5 12.5 L11.5 20.5 Z M15.5 8.5 L15.5 8.6",
        // A picture that could not be loaded
        "brokenImage": "M4 4 L20 4 L20 20 L4 20 Z M4 16 L9 11 L12 14 M14 12 L16 10 L20 14 M3 3 L21 21",
        // A document, and an arrow down into a tray
        "file": "M6 3 L14 3 L19 8 L19 21 L6 21 Z M14 3 L14 8 L19 8",
        "download": "M12 4 L12 15 M7.5 10.5 L12 15 L16.5 10.5 M5 19.5 L19 19.5",
        // The emoji panel's switch, the key board it gives back, and its backspace key
        "emoji": "M12 3 A9 9 0 1 0 12 21 A9 9 0 1 0 12 3 M8.5 14.5 C10 16.5 14 16.5 15.5 14.5 M9 9.5 L9 10.5 M15 9.5 L15 10.5",
        "keyboard": "M3 6.5 L21 6.5 L21 17.5 L3 17.5 Z M6.5 10 L7.5 10 M10.5 10 L11.5 10 M14.5 10 L15.5 10 M8 14 L16 14",
        "backspace": "M8.5 5.5 L21 5.5 L21 18.5 L8.5 18.5 L2.5 12 Z M11.5 9 L17 15 M17 9 L11.5 15",
        // Speech bubbles: the empty conversation
        "chat": "M4 5 L20 5 L20 16 L9 16 L5 19.5 L5 16 L4 16 Z",
        // Copy: two overlapping sheets
        "copy": "M9 9 L20 9 L20 20 L9 20 Z M5 15 L4 15 L4 4 L15 4 L15 5",
        // 0xE157, two chain links: a quick link whose icon did not load
        "link": "M10 8 L7 8 A4 4 0 0 0 7 16 L10 16 M14 8 L17 8 A4 4 0 0 1 17 16 L14 16 M8.5 12 L15.5 12",
        // 0xE73C, a key: the new password and its repeat
        "key": "M7.5 9 A3 3 0 1 0 7.5 15 A3 3 0 1 0 7.5 9 Z M10.5 12 L20 12 M17 12 L17 15 M20 12 L20 15",
        // The payment types: 0xE850 the balance's wallet, a payment app's scan code (Alipay),
        // a chat bubble with a check (WeChat Pay), a round face (QQ Wallet), a coin (crypto)
        "wallet": "M4 7 L18 7 A2 2 0 0 1 20 9 L20 18 A2 2 0 0 1 18 20 L6 20 A2 2 0 0 1 4 18 Z M4 7 L15 4 L16 7"
                  + " M20 11 L15.5 11 A2 2 0 0 0 15.5 15 L20 15 M16 13 L16.1 13",
        "alipay": "M4 4 L10 4 L10 10 L4 10 Z M14 4 L20 4 L20 10 L14 10 Z M4 14 L10 14 L10 20 L4 20 Z"
                  + " M14 14 L16 14 M20 14 L20 16 M14 18 L14 20 L18 20 M17 17 L17 17.1",
        "wxpay": "M3.5 5 L20.5 5 L20.5 16 L10 16 L6 19.5 L6 16 L3.5 16 Z M8 10.5 L11 13 L16 8",
        "qqpay": "M12 3.5 A7 7.5 0 1 0 12 18.5 A7 7.5 0 1 0 12 3.5 M9.5 9 L9.5 10 M14.5 9 L14.5 10"
                 + " M9 13.5 C10.5 15 13.5 15 15 13.5 M7 18 L5 21 M17 18 L19 21",
        "crypto": "M12 3 A9 9 0 1 0 12 21 A9 9 0 1 0 12 3 M9.5 7.5 L13.5 7.5 A2.25 2.25 0 0 1 13.5 12 L9.5 12"
                  + " L14 12 A2.25 2.25 0 0 1 14 16.5 L9.5 16.5 Z M11 6 L11 7.5 M11 16.5 L11 18",
        // 0xE54E, a ticket with a notch: the coupons
        "coupon": "M3 7 L21 7 L21 10 A2 2 0 0 0 21 14 L21 17 L3 17 L3 14 A2 2 0 0 0 3 10 Z M15 7 L15 8.5"
                  + " M15 11 L15 13 M15 15.5 L15 17",
        // 0xF053, the traffic reset: a gauge turned back
        "resetTraffic": "M4.5 12 A7.5 7.5 0 1 0 7 6.4 M4 3.5 L4 8 L8.5 8 M12 8.5 L12 12 L14.5 14"
    })
}
