#pragma once

#include "desktop/TrayPlugin.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace tamsel {

// The tray through the system's notification area (QSystemTrayIcon and QMenu).
// Needs a QApplication. Without a tray host the icon waits for one: on X11 Qt
// shows it once a tray host starts, and hides it again when the host goes.
class QtTrayPlugin final : public QObject, public TrayPlugin {
    Q_OBJECT
public:
    // A tray host answers on this display.
    static bool isAvailable();
    // The display reports a tray host that starts later (X11).
    static bool canAppearLater();

    explicit QtTrayPlugin(QString assetDir = QStringLiteral(":/"), QObject *parent = nullptr);
    ~QtTrayPlugin() override;

    void setIcon(const QString &path) override;
    void setToolTip(const QString &text) override;
    // While the menu is open the new one waits until it closes: the last one handed over wins.
    void setContextMenu(const QList<TrayMenuItem> &items) override;
    void popUpContextMenu() override;
    bool isIconShown() const override;

    // The menu as the tray shows it; a submenu by its item's identifier. Null when there is none.
    QMenu *menu(const QString &submenuId = {}) const;
    // The menu the tray shows once an open one closes: the held one, else the shown one.
    QMenu *latestMenu() const;
    bool isMenuOpen() const;
    // A menu was handed over while the shown one was open.
    bool hasHeldMenu() const { return m_held != nullptr; }
    // The menu drawn as it opens; nothing when there is no such menu.
    std::optional<QImage> grab(const QString &submenuId = {}) const;
    bool isIconVisible() const;

private slots:
    void onTrayChanged();

private:
    void fill(QMenu &menu, const QList<TrayMenuItem> &items);
    void show(std::unique_ptr<QMenu> menu);
    void showHeld();

    QString m_assetDir;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QMenu> m_held;
    bool m_trayShown = false;
};

}  // namespace tamsel
