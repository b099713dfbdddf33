#pragma once

#include "platform/MethodCallHandler.h"

#include <QString>

#include <utility>
#include <vector>

namespace tamsel {

class Clipboard;
class ShareSheet;
class UrlLauncher;
class WebCookies;
class WindowExtEvents;
class WindowManager;

// What the host program offers the application of the system around it, in
// one place. The host fills what it has; the application takes its own
// default for every empty slot. Tests fill it with recording fakes.
struct PlatformServices {
    WindowManager *windowManager = nullptr;
    // The "window_ext" events.
    WindowExtEvents *windowExt = nullptr;
    UrlLauncher *urlLauncher = nullptr;
    Clipboard *clipboard = nullptr;
    // Without one, shared texts go on the clipboard.
    ShareSheet *shareSheet = nullptr;
    // The web pages' cookies.
    WebCookies *cookies = nullptr;
    // The native handlers of the method channels, by channel name; living as
    // long as the host. A channel without one leaves every call unhandled.
    std::vector<std::pair<QString, MethodCallHandler *>> handlers;

    MethodCallHandler *handler(const QString &channel) const
    {
        for (const auto &[name, h] : handlers) {
            if (name == channel)
                return h;
        }
        return nullptr;
    }
};

}  // namespace tamsel
