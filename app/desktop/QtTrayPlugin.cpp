#include "desktop/QtTrayPlugin.h"

#include "util/Log.h"

#include <QAction>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace tamsel {

namespace {

const char *const kItemId = "tamselItemId";
// What the X11 platform emits when a tray host starts or goes.
const char *const kTrayChanged = "systemTrayWindowChanged(QScreen*)";

// The platform's native interface: a QObject (its one base) whose header is private.
QObject *nativeInterface()
{
    return reinterpret_cast<QObject *>(QGuiApplication::platformNativeInterface());
}

}  // namespace

bool QtTrayPlugin::isAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool QtTrayPlugin::canAppearLater()
{
    QObject *native = nativeInterface();
    return native && native->metaObject()->indexOfSignal(kTrayChanged) >= 0;
}

QtTrayPlugin::QtTrayPlugin(QString assetDir, QObject *parent)
    : QObject(parent), m_assetDir(std::move(assetDir)), m_icon(std::make_unique<QSystemTrayIcon>())
{
    show(std::make_unique<QMenu>());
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
    m_trayShown = isAvailable();
    if (!m_trayShown)
        appLog(QStringLiteral("[TrayService] 暂无系统托盘，托盘图标等托盘出现后显示"));
    if (canAppearLater())
        connect(nativeInterface(), SIGNAL(systemTrayWindowChanged(QScreen *)), this, SLOT(onTrayChanged()));
}

void QtTrayPlugin::onTrayChanged()
{
    // Qt itself puts the icon into a tray that appears and takes it out of one that goes.
    const bool shown = isAvailable();
    if (shown == m_trayShown)
        return;
    m_trayShown = shown;
    appLog(shown ? QStringLiteral("[TrayService] 系统托盘已出现，托盘图标已显示")
                 : QStringLiteral("[TrayService] 系统托盘已消失，托盘图标等托盘出现后显示"));
}

bool QtTrayPlugin::isIconShown() const
{
    return isAvailable() && m_icon->isVisible();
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
    auto menu = std::make_unique<QMenu>();
    fill(*menu, items);
    // Rebuilds come often (every stored delay result): an open menu stays under the pointer.
    if (isMenuOpen()) {
        m_held = std::move(menu);
        return;
    }
    show(std::move(menu));
}

void QtTrayPlugin::show(std::unique_ptr<QMenu> menu)
{
    // The old one may be in the middle of reporting its click.
    if (m_menu)
        m_menu.release()->deleteLater();
    m_menu = std::move(menu);
    connect(m_menu.get(), &QMenu::aboutToHide, this, [this] {
        // After the hide and the click it may report.
        QMetaObject::invokeMethod(this, &QtTrayPlugin::showHeld, Qt::QueuedConnection);
    });
}

void QtTrayPlugin::showHeld()
{
    if (m_held && !isMenuOpen())
        show(std::move(m_held));
}

bool QtTrayPlugin::isMenuOpen() const
{
    return m_menu && m_menu->isVisible();
}

QMenu *QtTrayPlugin::latestMenu() const
{
    return m_held ? m_held.get() : m_menu.get();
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
    showHeld();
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
