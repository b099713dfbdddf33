/*
 * Checks the tray menu as plain data, without a tray or a window. TrayMenuModel::build turns a
 * TrayMenuState and one language's texts into nested items, and find looks an item up by its
 * identifier, submenus included. The first test pins the complete menu of one state as a text
 * outline. The second changes one baseline state case by case and looks at a single item each
 * time. The last covers the escaping of names for display and a second language.
 */
#include "desktop/TrayMenuModel.h"

#include "l10n/LookupS.h"

#include <gtest/gtest.h>

#include <QSet>

#include <functional>
#include <optional>

using namespace tamsel;

namespace {

// One line per item: kind, label, checked mark, enabled mark; submenus indented.
QStringList outline(const QList<TrayMenuItem> &items, const QString &indent = {})
{
    // Walks depth first, so the children of a submenu follow directly below its line, each level
    // indented by two more spaces.
    QStringList lines;
    for (const TrayMenuItem &item : items) {
        QString line = indent + QString::fromLatin1(TrayMenuItem::kindName(item.kind));
        if (!item.label.isEmpty())
            line += u' ' + item.label;
        // The mark has three states: no value prints nothing, which keeps a plain item apart from
        // an unchecked box, shown as [ ].
        if (item.checked)
            line += *item.checked ? QStringLiteral(" [x]") : QStringLiteral(" [ ]");
        // In the expected outline only the separators carry this mark.
        if (!item.enabled)
            line += QStringLiteral(" (off)");
        lines << line;
        lines << outline(item.items, indent + QStringLiteral("  "));
    }
    return lines;
}

// The result refers into the menu, so the menu must outlive it. An unknown identifier records a
// failure and yields an empty item, which lets the test go on without dereferencing null.
const TrayMenuItem &itemOf(const QList<TrayMenuItem> &menu, const char *id)
{
    const TrayMenuItem *item = TrayMenuModel::find(menu, QString::fromLatin1(id));
    EXPECT_NE(item, nullptr) << id;
    // Static, because a reference to an ordinary local would dangle after the return.
    static const TrayMenuItem none;
    return item ? *item : none;
}

}  // namespace

TEST(TrayMenuModel, TheWholeMenuOfOneState)
{
    TrayMenuState state;
    state.running = true;
    state.selectedNode = QStringLiteral("日本 02");
    state.modeLabel = QStringLiteral("全局");
    state.tunEnabled = false;
    state.nodeNames = {QStringLiteral("香港 01"), QStringLiteral("日本 02")};
    // Only one of the two nodes gets a delay, so the outline shows both label forms: 香港 01 [88ms]
    // and the bare 日本 02.
    state.serviceDelays.set(QStringLiteral("香港 01"), 88);
    state.autoNodeNow = QStringLiteral("香港 01");
    state.autoStartEnabled = true;
    const QList<TrayMenuItem> menu = TrayMenuModel::build(state, lookupS(u"zh"));
    // The outline fixes order, nesting, labels and marks at once, so a new or moved item has to be
    // entered here too. A mismatch also prints the real outline.
    EXPECT_EQ(outline(menu), (QStringList{
                                 "normal 显示窗口",
                                 "separator (off)",
                                 "submenu 节点",
                                 "  normal 延迟测试",
                                 "  separator (off)",
                                 "  checkbox 自动选择 -> 香港 01 [ ]",
                                 "  separator (off)",
                                 "  checkbox 香港 01 [88ms] [ ]",
                                 "  checkbox 日本 02 [x]",
                                 "checkbox 关闭代理 [x]",
                                 "separator (off)",
                                 "submenu 模式",
                                 "  checkbox 智能 [ ]",
                                 "  checkbox 全局 [x]",
                                 "checkbox TUN 模式 [ ]",
                                 "separator (off)",
                                 "checkbox 开机自启动 [x]",
                                 "normal 重新加载配置",
                                 "separator (off)",
                                 "normal 退出",
                             }))
        << outline(menu).join(u'\n').toStdString();
    // Counts the top level only: the outline has 20 lines, of which 6 sit inside the node submenu
    // and 2 inside the mode submenu.
    EXPECT_EQ(menu.size(), 12);

    // Identifiers are unique across the whole menu; actions carry what they need.
    QStringList ids;
    // A std::function, because the lambda calls itself and needs a named object to capture.
    const std::function<void(const QList<TrayMenuItem> &)> collect = [&](const QList<TrayMenuItem> &items) {
        for (const TrayMenuItem &item : items) {
            ids << item.id;
            collect(item.items);
        }
    };
    collect(menu);
    // The set drops duplicates, so the sizes match only if every identifier differs, those of the
    // separators included.
    EXPECT_EQ(ids.size(), QSet<QString>(ids.begin(), ids.end()).size()) << ids.join(u' ').toStdString();
    // The identifier holds the position in nodeNames, counted from 0, while the argument holds the
    // name. An action therefore needs no second look at the list.
    EXPECT_EQ(itemOf(menu, "node.1").action, TrayAction::selectNode);
    EXPECT_EQ(itemOf(menu, "node.1").argument, QStringLiteral("日本 02"));
    // The mode travels as its Chinese label, the same form that state.modeLabel uses.
    EXPECT_EQ(itemOf(menu, "mode.global").argument, QStringLiteral("全局"));
    EXPECT_EQ(itemOf(menu, "exit").action, TrayAction::exit);
    EXPECT_EQ(TrayMenuModel::find(menu, QStringLiteral("no such id")), nullptr);
}

TEST(TrayMenuModel, LabelsAndChecksByState)
{
    // Each change is applied to the same baseline, then the item with the given id is compared. A
    // checked of std::nullopt means the item has no mark at all, which is not the same as false.
    const struct {
        const char *name;
        std::function<void(TrayMenuState &)> change;
        const char *id;
        const char *label;
        std::optional<bool> checked;
        TrayAction action;
    } cases[] = {
        {"no delay: the bare name", [](TrayMenuState &) {}, "node.0", "A&B", false, TrayAction::selectNode},
        {"a delay of 0 is a measurement", [](TrayMenuState &s) { s.serviceDelays.set("A&B", 0); }, "node.0",
         "A&B [0ms]", false, TrayAction::selectNode},
        {"a negative delay is a time-out", [](TrayMenuState &s) { s.serviceDelays.set("A&B", -1); }, "node.0",
         "A&B [超时]", false, TrayAction::selectNode},
        {"the tray's copy when the service has none", [](TrayMenuState &s) { s.trayDelays.insert("A&B", 140); },
         "node.0", "A&B [140ms]", false, TrayAction::selectNode},
        {"the service's delay wins over the tray's copy",
         [](TrayMenuState &s) {
             // Both sources know the node. The tray's 140 counts only when the service has no
             // entry, so the service's -1 wins and the label shows a time-out instead of [140ms].
             s.trayDelays.insert("A&B", 140);
             s.serviceDelays.set("A&B", -1);
         },
         "node.0", "A&B [超时]", false, TrayAction::selectNode},
        {"the selected node is checked", [](TrayMenuState &s) { s.selectedNode = "C"; }, "node.1", "C", true,
         TrayAction::selectNode},
        {"the automatic choice without a core answer", [](TrayMenuState &) {}, "nodes.auto", "自动选择", true,
         TrayAction::selectAutoNode},
        {"the automatic suffix", [](TrayMenuState &s) { s.autoNodeNow = "C"; }, "nodes.auto", "自动选择 -> C", true,
         TrayAction::selectAutoNode},
        {"an empty automatic node is still named", [](TrayMenuState &s) { s.autoNodeNow = ""; }, "nodes.auto",
         "自动选择 -> ", true, TrayAction::selectAutoNode},
        {"while testing the test item has no action", [](TrayMenuState &s) { s.delayTesting = true; },
         "nodes.delayTest", "测试中...", std::nullopt, TrayAction::none},
        {"the stopped proxy switch", [](TrayMenuState &) {}, "proxy", "开启代理", false, TrayAction::toggleProxy},
        {"the running proxy switch", [](TrayMenuState &s) { s.running = true; }, "proxy", "关闭代理", true,
         TrayAction::toggleProxy},
        {"TUN on", [](TrayMenuState &s) { s.tunEnabled = true; }, "tun", "TUN 模式", true, TrayAction::toggleTun},
        {"direct mode checks neither mode", [](TrayMenuState &s) { s.modeLabel = "直连"; }, "mode.smart", "智能", false,
         TrayAction::setMode},
        {"the smart mode", [](TrayMenuState &) {}, "mode.smart", "智能", true, TrayAction::setMode},
        {"no nodes: one item without action",
         [](TrayMenuState &s) {
             // The test flag is set as well, to show that an empty list takes precedence: the
             // submenu holds one placeholder and no running test.
             s.nodeNames.clear();
             s.delayTesting = true;
         },
         "nodes.none", "暂无节点", std::nullopt, TrayAction::none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so no change reaches the next one.
        TrayMenuState state;
        state.selectedNode = QStringLiteral("自动选择");
        state.modeLabel = QStringLiteral("智能");
        // The label A&B is expected with a single ampersand: build leaves names as they are, and
        // doubling is left to actionText.
        state.nodeNames = {QStringLiteral("A&B"), QStringLiteral("C")};
        c.change(state);
        const QList<TrayMenuItem> menu = TrayMenuModel::build(state, lookupS(u"zh"));
        const TrayMenuItem &item = itemOf(menu, c.id);
        EXPECT_EQ(item.label, QString::fromUtf8(c.label));
        EXPECT_EQ(item.checked, c.checked);
        EXPECT_EQ(item.action, c.action);
        // Items with TrayAction::none are enabled too; a click on them is without effect because
        // of the action, not because they are greyed out.
        EXPECT_TRUE(item.enabled);
        if (state.nodeNames.isEmpty()) {
            EXPECT_EQ(itemOf(menu, "nodes").items.size(), 1) << "no test, no automatic item";
        }
    }
}

// actionText doubles each ampersand, so & becomes && and && becomes &&&&, while markup such as <b>
// passes through unchanged.
TEST(TrayMenuModel, NamesArePlainTextAndLabelsFollowTheLanguage)
{
    // A node name is shown as it is: "&" would otherwise mark a shortcut and vanish.
    EXPECT_EQ(TrayMenuModel::actionText(QStringLiteral("R&D && <b>x</b>")), QStringLiteral("R&&D &&&& <b>x</b>"));
    EXPECT_EQ(TrayMenuModel::actionText(QStringLiteral("plain")), QStringLiteral("plain"));

    TrayMenuState state;
    state.nodeNames = {QStringLiteral("n")};
    // The same negative delay that reads 超时 in Chinese must read timeout here, so the suffix comes
    // from the language's texts.
    state.serviceDelays.set(QStringLiteral("n"), -1);
    const QList<TrayMenuItem> en = TrayMenuModel::build(state, lookupS(u"en"));
    EXPECT_EQ(itemOf(en, "show").label, QStringLiteral("Show Window"));
    EXPECT_EQ(itemOf(en, "node.0").label, QStringLiteral("n [timeout]"));
    // The label is put together from a fixed "TUN " and the language's own word for mode.
    EXPECT_EQ(itemOf(en, "tun").label, lookupS(u"en").mode().prepend(QStringLiteral("TUN ")));
}
