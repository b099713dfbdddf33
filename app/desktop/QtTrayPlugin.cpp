#include "desktop/QtTrayPlugin.h"

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace tamsel {

namespace {

const char *const kItemId = "tamselItemId";

}  // namespace

bool QtTrayPlugin::isAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QtTrayPlugin::QtTrayPlugin(QString assetDir, QObject *parent)
    : QObject(parent), m_assetDir(std::move(assetDir)), m_icon(std::make_unique<QSystemTrayIcon>()),
      m_menu(std::make_unique<QMenu>())
{
    // The menu is popped up by the service on a right press, not by the icon itself.
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // The icon reports a whole click: the press, then the release.
        if (reason == QSystemTrayIcon::Trigger) {
            report({TrayEvent::Kind::leftDown, {}});
            report({TrayEvent::Kind::leftUp, {}});
        } else if (reason == QSystemTrayIcon::Context) {
            report({TrayEvent::Kind::rightDown, {}});
            report({TrayEvent::Kind::rightUp, {}});
        }
    });
}

QtTrayPlugin::~QtTrayPlugin()
{
    m_icon->hide();
}

void QtTrayPlugin::setIcon(const QString &path)
{
    const QString resolved = QDir::isRelativePath(path) ? QDir(m_assetDir).filePath(path) : path;
    m_icon->setIcon(QIcon(resolved));
    m_icon->show();
}

void QtTrayPlugin::setToolTip(const QString &text)
{
    m_icon->setToolTip(text);
}

void QtTrayPlugin::setContextMenu(const QList<TrayMenuItem> &items)
{
    // A fresh menu each time: the old one may still be open and is dropped once it closes.
    auto menu = std::make_unique<QMenu>();
    fill(*menu, items);
    if (m_menu && m_menu->isVisible()) {
        m_menu->hide();
    }
    m_menu.release()->deleteLater();
    m_menu = std::move(menu);
}

void QtTrayPlugin::fill(QMenu &menu, const QList<TrayMenuItem> &items)
{
    for (const TrayMenuItem &item : items) {
        QAction *action = nullptr;
        switch (item.kind) {
        case TrayMenuItem::Kind::separator:
            action = menu.addSeparator();
            break;
        case TrayMenuItem::Kind::submenu: {
            QMenu *sub = menu.addMenu(TrayMenuModel::actionText(item.label));
            fill(*sub, item.items);
            action = sub->menuAction();
            break;
        }
        case TrayMenuItem::Kind::checkbox:
        case TrayMenuItem::Kind::normal:
            action = menu.addAction(TrayMenuModel::actionText(item.label));
            if (item.kind == TrayMenuItem::Kind::checkbox) {
                action->setCheckable(true);
                action->setChecked(item.checked.value_or(false));
            }
            connect(action, &QAction::triggered, this, [this, id = item.id] {
                report({TrayEvent::Kind::menuClick, id});
            });
            break;
        }
        action->setProperty(kItemId, item.id);
        action->setEnabled(item.enabled);
    }
}

void QtTrayPlugin::popUpContextMenu()
{
    m_menu->popup(QCursor::pos());
}

QMenu *QtTrayPlugin::menu(const QString &submenuId) const
{
    if (submenuId.isEmpty())
        return m_menu.get();
    const QList<QAction *> actions = m_menu->findChildren<QAction *>();
    for (QAction *action : actions) {
        if (action->property(kItemId).toString() == submenuId && action->menu())
            return action->menu();
    }
    return nullptr;
}

std::optional<QImage> QtTrayPlugin::grab(const QString &submenuId) const
{
    QMenu *target = menu(submenuId);
    if (!target)
        return std::nullopt;
    target->ensurePolished();
    target->adjustSize();
    return target->grab().toImage();
}

bool QtTrayPlugin::isIconVisible() const
{
    return m_icon->isVisible();
}

}  // namespace tamsel
