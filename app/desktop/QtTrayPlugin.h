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
// Needs a QApplication and a tray host.
class QtTrayPlugin final : public QObject, public TrayPlugin {
public:
    // A tray host answers on this display.
    static bool isAvailable();

    explicit QtTrayPlugin(QString assetDir = QStringLiteral(":/"), QObject *parent = nullptr);
    ~QtTrayPlugin() override;

    void setIcon(const QString &path) override;
    void setToolTip(const QString &text) override;
    void setContextMenu(const QList<TrayMenuItem> &items) override;
    void popUpContextMenu() override;

    // The menu as the tray shows it; a submenu by its item's identifier. Null when there is none.
    QMenu *menu(const QString &submenuId = {}) const;
    // The menu drawn as it opens; nothing when there is no such menu.
    std::optional<QImage> grab(const QString &submenuId = {}) const;
    bool isIconVisible() const;

private:
    void fill(QMenu &menu, const QList<TrayMenuItem> &items);

    QString m_assetDir;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
};

}  // namespace tamsel
