#pragma once

#include "desktop/TrayMenuModel.h"

#include <QList>
#include <QString>

#include <functional>
#include <utility>

namespace tamsel {

// What the tray reports: a mouse button on the icon, or a click on a menu item.
struct TrayEvent {
    enum class Kind { leftDown, leftUp, rightDown, rightUp, menuClick };
    Kind kind = Kind::leftDown;
    // The clicked item's identifier, for menuClick.
    QString itemId;
};

// The notification-area icon: its image, tool tip and context menu, and the
// events it reports to its one listener.
class TrayPlugin {
public:
    using Listener = std::function<void(const TrayEvent &)>;

    virtual ~TrayPlugin() = default;
    // A relative path is resolved against the application's assets.
    virtual void setIcon(const QString &path) = 0;
    virtual void setToolTip(const QString &text) = 0;
    // Replaces the whole menu.
    virtual void setContextMenu(const QList<TrayMenuItem> &items) = 0;
    // At the cursor, without bringing the application to the front.
    virtual void popUpContextMenu() = 0;
    // The icon is in a notification area now, where a click brings the window back.
    virtual bool isIconShown() const = 0;

    void setListener(Listener listener) { m_listener = std::move(listener); }

protected:
    void report(const TrayEvent &event) const
    {
        if (m_listener)
            m_listener(event);
    }

private:
    Listener m_listener;
};

}  // namespace tamsel
