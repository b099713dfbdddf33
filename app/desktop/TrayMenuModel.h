#pragma once

#include "connection/DelayResults.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tamsel {

class S;

// What a click on a tray menu item does.
enum class TrayAction {
    none,
    showWindow,
    toggleProxy,
    runDelayTest,
    selectAutoNode,
    selectNode,
    setMode,
    toggleTun,
    toggleAutoStart,
    reloadConfig,
    exit,
};

// One item of the tray's context menu. Labels are plain text: the tray layer
// shows them as they are.
struct TrayMenuItem {
    enum class Kind { normal, separator, submenu, checkbox };

    QString id;
    Kind kind = Kind::normal;
    QString label;
    // Checkboxes only.
    std::optional<bool> checked;
    bool enabled = true;
    TrayAction action = TrayAction::none;
    // The node or mode label of the action.
    QString argument;
    QList<TrayMenuItem> items;

    bool operator==(const TrayMenuItem &) const = default;

    static const char *kindName(Kind kind);
};

// The one moment of the state a menu is built from.
struct TrayMenuState {
    bool running = false;
    QString selectedNode;
    QString modeLabel;
    bool tunEnabled = false;
    bool delayTesting = false;
    QStringList nodeNames;
    // The displayed delays of the connection service; they win over the tray's own copy.
    DelayResults serviceDelays;
    QHash<QString, int> trayDelays;
    // The automatic group's current node, when the core named one.
    std::optional<QString> autoNodeNow;
    bool autoStartEnabled = false;
};

// The tray's context menu, built whole from one state: twelve top-level items
// with the nodes and mode submenus.
class TrayMenuModel {
public:
    static QList<TrayMenuItem> build(const TrayMenuState &state, const S &s);
    // The item with that identifier at any depth; null when none.
    static const TrayMenuItem *find(const QList<TrayMenuItem> &items, const QString &id);
    // A node's label: the name, with " [Nms]" or " [timeout]" when a delay is known.
    static QString nodeLabel(const QString &name, const TrayMenuState &state, const S &s);
    // A label as a menu action's text: "&" would mark a shortcut, so it is doubled.
    static QString actionText(const QString &label);
};

}  // namespace tamsel
