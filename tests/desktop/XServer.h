#pragma once

#include "support/VirtualDisplay.h"

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>

#include <xcb/xcb.h>

#include <memory>
#include <optional>

namespace testutil {

// A virtual X server of the test's own, and a connection to it that finds,
// measures and closes top-level windows as a window manager would.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    bool isRunning() const { return m_connection != nullptr; }
    // ":N", for DISPLAY.
    QString display() const { return m_server.display(); }
    // Points a Qt program started with `env` at this server.
    void addTo(QProcessEnvironment &env) const;

    // The largest top-level window with this title.
    std::optional<xcb_window_t> findWindow(const QString &title) const;
    bool isViewable(xcb_window_t window) const;
    QSize size(xcb_window_t window) const;
    // What the close button of a window manager sends.
    void requestClose(xcb_window_t window) const;
    // Some client owns the selection, e.g. a tray host "_NET_SYSTEM_TRAY_S0".
    bool hasSelectionOwner(const char *selection) const;
    // From now on, hears what clients ask a window manager for on the root window.
    void watchRequests();
    // A client asked, since watchRequests, for this window to be iconified (WM_CHANGE_STATE).
    bool iconifyRequested(xcb_window_t window);
    // A viewable window of a program whose WM_CLASS holds `name` sits inside
    // another client's window, as a tray host embeds an icon.
    bool hasEmbeddedWindowOf(const QByteArray &name) const;

private:
    xcb_atom_t atom(const char *name) const;
    bool hasEmbeddedWindowOf(const QByteArray &name, xcb_window_t parent, int depth) const;

    VirtualDisplay m_server;
    xcb_connection_t *m_connection = nullptr;
    xcb_screen_t *m_screen = nullptr;
    QList<xcb_window_t> m_iconified;
};

}  // namespace testutil
