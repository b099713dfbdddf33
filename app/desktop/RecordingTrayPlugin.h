#pragma once

#include "desktop/TrayPlugin.h"

#include <functional>
#include <utility>

namespace tamsel {

// A tray that only keeps what it was given: for tests and for runs without a tray host.
class RecordingTrayPlugin final : public TrayPlugin {
public:
    // Hears every call as it happens.
    struct Observer {
        std::function<void(const QString &path)> icon;
        std::function<void(const QString &text)> toolTip;
        std::function<void(const QList<TrayMenuItem> &items)> menu;
        std::function<void()> popUp;
    };

    explicit RecordingTrayPlugin(Observer observer = {}) : m_observer(std::move(observer)) {}

    void setIcon(const QString &path) override
    {
        m_icon = path;
        if (m_observer.icon)
            m_observer.icon(path);
    }
    void setToolTip(const QString &text) override
    {
        m_toolTip = text;
        if (m_observer.toolTip)
            m_observer.toolTip(text);
    }
    void setContextMenu(const QList<TrayMenuItem> &items) override
    {
        m_menu = items;
        ++m_menuCount;
        if (m_observer.menu)
            m_observer.menu(items);
    }
    void popUpContextMenu() override
    {
        ++m_popUps;
        if (m_observer.popUp)
            m_observer.popUp();
    }

    // Shown nowhere, unless a test says otherwise.
    bool isIconShown() const override { return m_iconShown; }
    void setIconShown(bool shown) { m_iconShown = shown; }

    // As the tray host would report it.
    void send(const TrayEvent &event) const { report(event); }

    QString icon() const { return m_icon; }
    QString toolTip() const { return m_toolTip; }
    const QList<TrayMenuItem> &menu() const { return m_menu; }
    int menuCount() const { return m_menuCount; }
    int popUps() const { return m_popUps; }

private:
    Observer m_observer;
    QString m_icon;
    QString m_toolTip;
    QList<TrayMenuItem> m_menu;
    int m_menuCount = 0;
    int m_popUps = 0;
    bool m_iconShown = false;
};

}  // namespace tamsel
