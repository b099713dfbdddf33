#pragma once

#include "platform/MethodChannel.h"

#include <QString>

#include <vector>

namespace tamsel {

class Clipboard;
class UrlLauncher;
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
    // Method channels to the host's native code, by name.
    std::vector<MethodChannel *> channels;

    // The channel of that name, none when the host has none.
    MethodChannel *channel(const QString &name) const
    {
        for (MethodChannel *c : channels) {
            if (c && c->name() == name)
                return c;
        }
        return nullptr;
    }
};

}  // namespace tamsel
