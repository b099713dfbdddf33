/*
 * Starts from a virtual display and keeps one xcb connection to it, through which the tests look
 * at and prod the windows of other programs. Most queries send a request, wait for its reply, copy
 * out what they need and free the reply; a missing reply turns into false, an empty size or no
 * window. The methods that talk to the server use the connection and screen unchecked, so
 * isRunning must be true first. watchRequests has to come before the program acts, since
 * iconifyRequested only sees events that arrive after it.
 */
#include "XServer.h"

#include <cstdlib>
#include <cstring>

namespace testutil {

// Overwrites these three values in env and nothing else. Setting the platform to xcb matters when
// the inherited environment names another one, as the program would then open no window on this
// server.
void XServer::addTo(QProcessEnvironment &env) const
{
    env.insert(QStringLiteral("DISPLAY"), display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // No probe of GLX: the Mesa driver it loads leaks and is unloaded before
    // the leak check could name it.
    env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
}

XServer::XServer()
{
    if (!m_server.isRunning())
        return;
    xcb_connection_t *c = xcb_connect(m_server.display().toLatin1().constData(), nullptr);
    // xcb_connect gives back a connection object even when it fails, and that object has to be
    // released too. The member stays null, so isRunning reports false.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    m_connection = c;
    // The first screen. It points into the setup data owned by the connection, so it is valid only
    // as long as the connection is open.
    m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
}

// The body runs before the members are destroyed, so the connection is closed while m_server still
// exists.
XServer::~XServer()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

// The 0 means the atom is created if the server does not know the name yet. NONE therefore stands
// for a failed request, not for an unknown name.
xcb_atom_t XServer::atom(const char *name) const
{
    auto *reply =
        xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

std::optional<xcb_window_t> XServer::findWindow(const QString &title) const
{
    std::optional<xcb_window_t> found;
    auto *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_screen->root), nullptr);
    if (!tree)
        return found;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    // Below any real area, so the first match is taken. A 10x10 helper (100) then gives way to an
    // 800x600 window (480000); on a tie the earlier child stays.
    int area = -1;
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        // The length 256 counts units of four bytes, so up to 1024 bytes of the title are read.
        auto *name = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        if (name) {
            const QString text = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(name)),
                                                   xcb_get_property_value_length(name));
            // The toolkit names a small helper window after the program too: the largest is the one.
            const QSize extent = size(children[i]);
            if (text == title && extent.width() * extent.height() > area) {
                found = children[i];
                area = extent.width() * extent.height();
            }
            std::free(name);
        }
    }
    // The children array lies inside this reply, so it can be freed only after the loop.
    std::free(tree);
    return found;
}

bool XServer::isViewable(xcb_window_t window) const
{
    auto *attributes =
        xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
    // Viewable means that the window and all its ancestors are mapped. A window mapped inside a
    // hidden parent gives false.
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return viewable;
}

QSize XServer::size(xcb_window_t window) const
{
    auto *geometry = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
    const QSize value = geometry ? QSize(geometry->width, geometry->height) : QSize();
    std::free(geometry);
    return value;
}

// This only asks: the program gets the message and decides itself whether to close, so the window
// may still be there on return.
void XServer::requestClose(xcb_window_t window) const
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    // Sending an event has no reply to wait for, so without the flush the message could stay in
    // the local buffer.
    xcb_flush(m_connection);
}

bool XServer::hasSelectionOwner(const char *selection) const
{
    auto *reply =
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, atom(selection)), nullptr);
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

void XServer::watchRequests()
{
    // Programs send such requests with either mask, beside the redirect a window manager holds.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, m_screen->root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);
}

// Does not wait, so a request still on its way gives false and the caller has to ask again. The
// queue is emptied on each call and every window asked for is remembered, so a check for one
// window does not lose the request of another. A window once listed stays listed.
bool XServer::iconifyRequested(xcb_window_t window)
{
    const xcb_atom_t changeState = atom("WM_CHANGE_STATE");
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        // The top bit marks events sent by another client. Such a message arrives as 0xA1, and the
        // mask brings it back to 0x21, the client message code.
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
            // 3 is IconicState.
            if (message->type == changeState && message->data.data32[0] == 3)
                m_iconified << message->window;
        }
        std::free(event);
    }
    return m_iconified.contains(window);
}

bool XServer::hasEmbeddedWindowOf(const QByteArray &name) const
{
    // Lowered once here, as the search compares it with lowered text.
    return hasEmbeddedWindowOf(name.toLower(), m_screen->root, 0);
}

// Walks the window tree depth first and stops at the first match. The root's children are at depth
// 0 and are not tested themselves, only searched for windows inside them.
bool XServer::hasEmbeddedWindowOf(const QByteArray &name, xcb_window_t parent, int depth) const
{
    auto *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, parent), nullptr);
    if (!tree)
        return false;
    bool found = false;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        // Below the root's own children: the window was taken into another one.
        if (depth >= 1 && isViewable(children[i])) {
            auto *wmClass = xcb_get_property_reply(
                m_connection,
                xcb_get_property(m_connection, 0, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
            if (wmClass) {
                // WM_CLASS holds two strings, each ended by a zero byte. Giving the length keeps
                // both, so the name may match either one.
                const QByteArray text(static_cast<const char *>(xcb_get_property_value(wmClass)),
                                      xcb_get_property_value_length(wmClass));
                found = text.toLower().contains(name);
                std::free(wmClass);
            }
        }
        // Windows that are hidden or of another class are still searched, since the embedded one
        // may lie deeper.
        if (!found)
            found = hasEmbeddedWindowOf(name, children[i], depth + 1);
    }
    std::free(tree);
    return found;
}

}  // namespace testutil
