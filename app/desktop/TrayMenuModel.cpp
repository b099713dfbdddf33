/*
 * Builds the tray menu as plain data from a state snapshot and the translated texts, without
 * touching any widget. build() lays out the top level and calls nodeItems() for the node list,
 * which labels its rows through nodeLabel(). Each row carries an identifier, and QtTrayPlugin
 * reports a click by that identifier alone. find() leads from it back to the row with its action
 * and argument, so identifiers must stay unique within one menu.
 */
#include "desktop/TrayMenuModel.h"

#include "connection/ProxyServiceState.h"
#include "l10n/S.h"

namespace tamsel {

namespace {

using Kind = TrayMenuItem::Kind;

TrayMenuItem normal(QString id, QString label, TrayAction action = TrayAction::none)
{
    TrayMenuItem item;
    item.id = std::move(id);
    item.label = std::move(label);
    item.action = action;
    return item;
}

TrayMenuItem separator(QString id)
{
    TrayMenuItem item;
    item.id = std::move(id);
    item.kind = Kind::separator;
    // Disabled, and without an action; the identifier only tells one line from the next.
    item.enabled = false;
    return item;
}

TrayMenuItem checkbox(QString id, QString label, bool checked, TrayAction action, QString argument = {})
{
    TrayMenuItem item = normal(std::move(id), std::move(label), action);
    item.kind = Kind::checkbox;
    item.checked = checked;
    item.argument = std::move(argument);
    return item;
}

TrayMenuItem submenu(QString id, QString label, QList<TrayMenuItem> items)
{
    TrayMenuItem item = normal(std::move(id), std::move(label));
    item.kind = Kind::submenu;
    item.items = std::move(items);
    return item;
}

QList<TrayMenuItem> nodeItems(const TrayMenuState &state, const S &s)
{
    // A single row without an action stands in for the whole list; the delay test and automatic
    // choice are left out as well.
    if (state.nodeNames.isEmpty())
        return {normal(QStringLiteral("nodes.none"), s.noNodes())};
    QList<TrayMenuItem> items;
    // The row keeps its identifier while a test runs but loses its action, so a click on it then
    // asks for no second test.
    items << (state.delayTesting ? normal(QStringLiteral("nodes.delayTest"), s.testing())
                                 : normal(QStringLiteral("nodes.delayTest"), s.delayTest(), TrayAction::runDelayTest));
    items << separator(QStringLiteral("nodes.sep.1"));
    QString autoLabel = s.autoSelect();
    // Shows the node the automatic choice uses at present, as its label followed by " -> " and the
    // node's name.
    if (state.autoNodeNow)
        autoLabel += QStringLiteral(" -> ") + *state.autoNodeNow;
    items << checkbox(QStringLiteral("nodes.auto"), autoLabel, state.selectedNode == ProxyServiceState::kAutoSelectNode,
                      TrayAction::selectAutoNode);
    items << separator(QStringLiteral("nodes.sep.2"));
    // By position: two nodes may share a name.
    for (qsizetype i = 0; i < state.nodeNames.size(); ++i) {
        const QString &name = state.nodeNames[i];
        // The identifier comes from the position ("node.0", "node.1"), while the argument carries
        // the name. Nodes sharing the selected name are therefore all ticked. Identifiers shift
        // when the list changes, so a click has to be looked up in the menu it came from.
        items << checkbox(QStringLiteral("node.") + QString::number(i), TrayMenuModel::nodeLabel(name, state, s),
                          name == state.selectedNode, TrayAction::selectNode, name);
    }
    return items;
}

}  // namespace

const char *TrayMenuItem::kindName(Kind kind)
{
    switch (kind) {
    case Kind::normal:
        return "normal";
    case Kind::separator:
        return "separator";
    case Kind::submenu:
        return "submenu";
    case Kind::checkbox:
        return "checkbox";
    }
    return "normal";
}

QString TrayMenuModel::nodeLabel(const QString &name, const TrayMenuState &state, const S &s)
{
    // The service's figure wins; the tray's own is used only when that one is absent. contains()
    // keeps a name without a tray result from getting a default value as its delay.
    std::optional<int> delay = state.serviceDelays.value(name);
    if (!delay && state.trayDelays.contains(name))
        delay = state.trayDelays.value(name);
    if (!delay)
        return name;
    // A negative delay stands for a timeout. 87 gives "name [87ms]", and 0 is still shown as a
    // time.
    if (*delay < 0)
        return name + QStringLiteral(" [") + s.trayTimeout() + QStringLiteral("]");
    return name + QStringLiteral(" [") + QString::number(*delay) + QStringLiteral("ms]");
}

QList<TrayMenuItem> TrayMenuModel::build(const TrayMenuState &state, const S &s)
{
    // The mode is compared and passed on by these fixed labels, not by the translated text, so the
    // tick does not depend on the language. A mode label equal to neither leaves both rows
    // unticked.
    const QString smart = ProxyServiceState::kRuleModeLabel;
    const QString global = ProxyServiceState::kGlobalModeLabel;
    QList<TrayMenuItem> modes;
    modes << checkbox(QStringLiteral("mode.smart"), s.smart(), state.modeLabel == smart, TrayAction::setMode, smart);
    modes << checkbox(QStringLiteral("mode.global"), s.global(), state.modeLabel == global, TrayAction::setMode,
                      global);

    QList<TrayMenuItem> items;
    items << normal(QStringLiteral("show"), s.trayShowWindow(), TrayAction::showWindow);
    items << separator(QStringLiteral("sep.1"));
    items << submenu(QStringLiteral("nodes"), s.trayNodes(), nodeItems(state, s));
    // The text names what a click will do, while the tick shows the present state: a running proxy
    // reads as "disable" and is ticked.
    items << checkbox(QStringLiteral("proxy"), state.running ? s.disableProxy() : s.enableProxy(), state.running,
                      TrayAction::toggleProxy);
    items << separator(QStringLiteral("sep.2"));
    items << submenu(QStringLiteral("mode"), s.mode(), modes);
    items << checkbox(QStringLiteral("tun"), QStringLiteral("TUN ") + s.mode(), state.tunEnabled,
                      TrayAction::toggleTun);
    items << separator(QStringLiteral("sep.3"));
    items << checkbox(QStringLiteral("autoStart"), s.launchAtStartup(), state.autoStartEnabled,
                      TrayAction::toggleAutoStart);
    items << normal(QStringLiteral("reload"), s.reloadConfig(), TrayAction::reloadConfig);
    items << separator(QStringLiteral("sep.4"));
    items << normal(QStringLiteral("exit"), s.quit(), TrayAction::exit);
    return items;
}

const TrayMenuItem *TrayMenuModel::find(const QList<TrayMenuItem> &items, const QString &id)
{
    for (const TrayMenuItem &item : items) {
        // Depth first, a row before its own children, and the first match wins. The pointer leads
        // into the caller's list and is valid only while that list lives unchanged.
        if (item.id == id)
            return &item;
        if (const TrayMenuItem *inner = find(item.items, id))
            return inner;
    }
    return nullptr;
}

QString TrayMenuModel::actionText(const QString &label)
{
    QString text = label;
    // Qt menus take a single "&" as the mark of a shortcut letter. "R&D" becomes "R&&D" and is
    // drawn as "R&D"; the model's own labels stay unescaped.
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return text;
}

}  // namespace tamsel
