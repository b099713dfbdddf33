// The home tab's widgets and the node list: the button's, chip's and card's
// states derived in C++, the widgets in the real root view (taps, animations,
// colours), and the node list's model over the real connection service.

#include "connection/CountryMatcher.h"
#include "connection/ProxyNode.h"
#include "connection/Subscription.h"
#include "l10n/LookupS.h"
#include "screens/home/ConnectButtonModel.h"
#include "screens/home/ConnectionStatusChipModel.h"
#include "screens/home/ModeNodeCardModel.h"
#include "screens/nodes/NodeListModel.h"
#include "theme/DelayColor.h"
#include "ui/ProxyServiceEnv.h"
#include "ui/ViewFixture.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testutil;

namespace {

// The expected texts come from the translation table instead of literals, so the model tests
// survive a reworded translation. Some JSON checks further down still spell the Chinese out.
const S &zh()
{
    return lookupS(u"zh", u"CN");
}

// The default address is for nodes whose measured delay no test looks at. Tests that wait for a
// delay badge pass a loopback address and port of their own.
ProxyNode node(const QString &name, const QString &server = QStringLiteral("10.20.30.40"), int port = 8388)
{
    ProxyNode n;
    n.name = name;
    n.type = QStringLiteral("ss");
    n.server = server;
    n.port = port;
    n.uuid = QStringLiteral("secret-pass");
    n.cipher = QStringLiteral("aes-128-gcm");
    return n;
}

// Taking the list by value lets callers pass a braced list of node() results, which is then moved
// on without a second copy.
Subscription subscriptionOf(QList<ProxyNode> nodes)
{
    return Subscription::real(std::move(nodes), QDateTime::currentDateTimeUtc(), QString(), {});
}

}  // namespace

TEST(ConnectButtonModel, BusyWinsAndTheLayersScaleWithTheBaseSize)
{
    // The four combinations of the two flags. The last row settles the precedence: connected and
    // busy together read as "busy".
    const struct {
        bool connected, busy;
        const char *state;
    } cases[] = {{false, false, "idle"}, {true, false, "connected"}, {false, true, "busy"}, {true, true, "busy"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(ConnectButtonModel::stateName(c.connected, c.busy).toStdString(), c.state);
    }
    // Each layer is a fixed multiple of the base size. For 90 that is 90 × 2.3 = 207, × 1.65 =
    // 148.5, × 1.38 = 124.2 and × 0.48 = 43.2. The widget test further down expects the same 207
    // as the button's width.
    const ConnectButtonModel::Geometry at90 = ConnectButtonModel::geometry(90);
    EXPECT_DOUBLE_EQ(at90.box, 207);
    EXPECT_DOUBLE_EQ(at90.ring, 148.5);
    EXPECT_DOUBLE_EQ(at90.face, 124.2);
    EXPECT_DOUBLE_EQ(at90.icon, 43.2);

    ConnectButtonModel model;
    EXPECT_EQ(model.iconKey(), QStringLiteral("power_false_false"));
    EXPECT_TRUE(model.acceptsTap());
    model.setBusy(true);
    model.setConnected(true);
    EXPECT_EQ(model.iconKey(), QStringLiteral("power_true_true"));
    EXPECT_FALSE(model.acceptsTap());
}

TEST(ConnectionStatusChipModel, ARunningToggleNeverShowsConnected)
{
    // The eight combinations of the three flags. While busy, wasConnected alone gives the
    // direction and connected is ignored: {true, false, true} is still "connecting". Once not busy
    // the roles swap, so {false, true, false} is plainly "disconnected".
    const struct {
        bool busy, wasConnected, connected;
        const char *state;
        bool accented;
    } cases[] = {
        {true, true, true, "disconnecting", false},   {true, true, false, "disconnecting", false},
        {true, false, true, "connecting", false},     {true, false, false, "connecting", false},
        {false, false, true, "connected", true},      {false, true, true, "connected", true},
        {false, false, false, "disconnected", false}, {false, true, false, "disconnected", false},
    };
    for (const auto &c : cases) {
        // gtest's Message writes a bool as a word, so a failing case is labelled like
        // "truetruefalse", in the order busy, wasConnected, connected.
        SCOPED_TRACE(testing::Message() << c.busy << c.wasConnected << c.connected);
        // A new model for each row keeps the flags of one case from leaking into the next.
        ConnectionStatusChipModel model;
        model.setBusy(c.busy);
        model.setWasConnected(c.wasConnected);
        model.setConnected(c.connected);
        EXPECT_EQ(model.state().toStdString(), c.state);
        EXPECT_EQ(model.isAccented(), c.accented);
    }
}

TEST(ModeNodeCardModel, TheNodeTextRulesInOrderWithFlagsBadgesAndColours)
{
    const S &s = zh();
    using Inputs = ModeNodeCardModel::Inputs;
    // Works on a copy, so the original stays unshown. The table relies on this: shown(node) gives
    // the node's name, while the bare node in the last row falls through to the purchase text.
    const auto shown = [](Inputs in) {
        in.showsNode = true;
        return in;
    };
    // From here to the end of the test this variable hides the node() helper.
    Inputs node;
    node.modeLabel = QStringLiteral("智能");
    node.selectedNode = QStringLiteral("🇭🇰 香港 01");
    Inputs autoNone;
    autoNone.selectedNode = QStringLiteral("自动选择");
    // The selection stays on the automatic label and the resolved name travels in a separate
    // field. The resolved text keeps the flag emoji inside the name, whereas a directly chosen
    // node has it stripped.
    Inputs autoResolved = autoNone;
    autoResolved.autoSelectedNode = QStringLiteral("🇯🇵 Tokyo 02");
    // This input also has a valid subscription, so it would match the "no available nodes" rule
    // too. Expecting the loading text proves that loading is checked first.
    Inputs loading;
    loading.isLoading = true;
    loading.hasValidSubscription = true;
    Inputs userLoading;
    userLoading.isUserLoading = true;
    // Plan 3 appears here and in the unusable case below. With isFirstInit set it reads as
    // loading, without it as an unavailable plan, so a start-up refresh does not flash a warning.
    Inputs firstInit;
    firstInit.isFirstInit = true;
    firstInit.planId = 3;
    Inputs valid;
    valid.hasValidSubscription = true;
    // Left at its defaults: no node, no plan, nothing loading. This is the last fallback, the
    // request to buy a plan.
    Inputs noPlan;
    Inputs unusable;
    unusable.planId = 3;
    Inputs plain;
    plain.selectedNode = QStringLiteral("Node without flag");

    const struct {
        const char *what;
        Inputs in;
        QString text;
        std::optional<QString> flag;
        const char *colour;
    } cases[] = {
        {"a chosen node, its flag stripped", shown(node), QStringLiteral("香港 01"), QStringLiteral("hk"), "primary"},
        {"a chosen node without a flag", shown(plain), QStringLiteral("Node without flag"), std::nullopt, "primary"},
        {"the automatic choice, unresolved", shown(autoNone), s.autoSelect(), std::nullopt, "primary"},
        {"the automatic choice, resolved", shown(autoResolved), s.autoSelectedNode(QStringLiteral("🇯🇵 Tokyo 02")),
         QStringLiteral("jp"), "primary"},
        {"the first load", loading, s.loading(), std::nullopt, "secondary"},
        {"the user loading", userLoading, s.loading(), std::nullopt, "secondary"},
        {"the first start-up refresh", firstInit, s.loading(), std::nullopt, "secondary"},
        {"a valid plan and no node", valid, s.noAvailableNodes(), std::nullopt, "warning"},
        {"no plan", noPlan, s.pleasePurchasePlan(), std::nullopt, "warning"},
        {"an unusable plan", unusable, s.planUnavailable(), std::nullopt, "warning"},
        {"a node that is not shown", node, s.pleasePurchasePlan(), std::nullopt, "warning"},
    };
    // The matcher is created inside the loop so that no case can depend on names looked up in an
    // earlier one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CountryMatcher matcher(nullptr);
        const ModeNodeCardModel::Card card = ModeNodeCardModel::derive(c.in, s, matcher);
        EXPECT_EQ(card.nodeText, c.text);
        EXPECT_EQ(card.flag, c.flag);
        EXPECT_EQ(card.textColor.toStdString(), c.colour);
        EXPECT_EQ(card.showsNode, c.in.showsNode);
    }

    // Only the labels for global and direct have badges of their own here. An empty label and the
    // unknown "rule" both end up as "smart", so an unexpected mode still gets a badge.
    const struct {
        const char *label;
        const char *badge;
    } badges[] = {{"智能", "smart"}, {"全局", "global"}, {"直连", "direct"}, {"", "smart"}, {"rule", "smart"}};
    for (const auto &b : badges) {
        SCOPED_TRACE(b.label);
        EXPECT_EQ(ModeNodeCardModel::badgeFor(QString::fromUtf8(b.label)).toStdString(), b.badge);
    }

    CountryMatcher matcher(nullptr);
    Inputs direct = shown(node);
    direct.modeLabel = QStringLiteral("直连");
    // Comparing the serialised text pins the key order as well as the values. The mode label
    // changes the badge alone; text, flag and colour are those of the shown node in the table
    // above.
    EXPECT_EQ(dumpCompact(ModeNodeCardModel::derive(direct, s, matcher).toJson()),
              R"({"badge":"direct","nodeText":"香港 01","flag":"hk","showsNode":true,"textColor":"primary"})");
    // A missing flag is written as null and the key is kept, so a reader of the JSON can count on
    // the same five keys. The literal is split to let the translated text in.
    EXPECT_EQ(dumpCompact(ModeNodeCardModel::derive(noPlan, s, matcher).toJson()),
              R"({"badge":"smart","nodeText":")" + s.pleasePurchasePlan().toStdString()
                  + R"(","flag":null,"showsNode":false,"textColor":"warning"})");
}

namespace {

// The widgets side by side over the start route, fed from the harness's own properties.
const char kHarness[] = R"(
import QtQuick
import Tesmer.App
Item {
    id: harness
    anchors.fill: parent
    z: 10
    property bool connected: false
    property bool busy: false
    property bool wasConnected: false
    property color accent: "#4ADE80"
    property bool tappable: false
    property bool showsNode: true
    property string selectedNode: "🇭🇰 香港 01"
    property int buttonTaps: 0
    property int cardTaps: 0
    property int bannerTaps: 0
    readonly property Item button: connectButton
    readonly property Item chip: statusChip
    readonly property Item card: nodeCard
    ConnectButton {
        id: connectButton
        objectName: "t.button"
        isConnected: harness.connected
        isBusy: harness.busy
        color: harness.accent
        onTapped: harness.buttonTaps++
    }
    ConnectionStatusChip {
        id: statusChip
        objectName: "t.chip"
        x: 220
        isBusy: harness.busy
        wasConnected: harness.wasConnected
        isConnected: harness.connected
    }
    ModeNodeCard {
        id: nodeCard
        objectName: "t.card"
        x: 220
        y: 60
        width: 260
        modeLabel: "直连"
        showsNode: harness.showsNode
        selectedNode: harness.selectedNode
        hasValidSubscription: true
        onTapped: harness.cardTaps++
    }
    HomeWarningBanner {
        objectName: "t.banner"
        x: 16
        y: 240
        width: 400
        text: "流量已用尽"
        tappable: harness.tappable
        onTapped: harness.bannerTaps++
    }
}
)";

// Puts a QML component into the real window that ViewFixture loads, then drives it through the
// properties of its root item. open() has to succeed before the helpers that read `item` are used.
struct Harness : ViewFixture {
    // Owned here. The window's content item is just the visual parent, and a visual parent does
    // not delete its children.
    std::unique_ptr<QObject> item;

    void open(const char *source = kHarness, const QString &name = QStringLiteral("HomeHarness.qml"))
    {
        ASSERT_TRUE(load());
        QQmlComponent component(engine.get());
        // The URL gives the in-memory source a base address and a file name, which then appears in
        // QML error messages.
        component.setData(source, QUrl(QStringLiteral("qrc:/harness/") + name));
        ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
        // The parent is an initial property because the root item anchors to it. Set after
        // creation, it would leave `anchors.fill: parent` to be evaluated against null first.
        item.reset(component.createWithInitialProperties(
            {{QStringLiteral("parent"), QVariant::fromValue<QObject *>(window->contentItem())}}));
        ASSERT_NE(item, nullptr) << component.errorString().toStdString();
        settle();
    }
    // The item has to go while the engine and window still exist. Both belong to the base class,
    // whose destructor runs after this one.
    ~Harness() { item.reset(); }

    // Reads one of the Item properties the harness exposes, such as "button" or "list". A name
    // that holds no item gives null, hence the ASSERT_NE after many of the calls.
    QQuickItem *part(const char *name) const { return item->property(name).value<QQuickItem *>(); }
    int count(const char *name) const { return item->property(name).toInt(); }
    // Settles for 100 ms after each write, so the caller can read bindings and freshly started
    // animations straight away. Two calls in a row therefore show the view the state in between,
    // which makes their order matter.
    void set(const char *name, const QVariant &value)
    {
        item->setProperty(name, value);
        settle(std::chrono::milliseconds(100));
    }
    // Texts of the visible text items under `root`, in tree order.
    QStringList texts(QQuickItem *root) const
    {
        QStringList shown;
        walk(root, [&](QQuickItem *i) {
            // isVisible() is the effective visibility, so text inside a hidden parent is left out
            // too. The type is tested by class name because QQuickText is declared in a private Qt
            // header.
            if (i->isVisible() && i->inherits("QQuickText") && !i->property("text").toString().isEmpty())
                shown << i->property("text").toString();
        });
        return shown;
    }
    // Returns the first match in walk order, or null. The walk itself runs on to the end, so the
    // `!found` test is what keeps a later item of the same name from replacing the first.
    QQuickItem *named(QQuickItem *root, const QString &name) const
    {
        QQuickItem *found = nullptr;
        walk(root, [&](QQuickItem *i) {
            if (!found && i->objectName() == name)
                found = i;
        });
        return found;
    }
    // Called last in a test, so that messages logged at any earlier step, such as a failing
    // binding, count as a failure.
    void expectNoWarnings() const { EXPECT_TRUE(messages().isEmpty()) << messages().join('\n').toStdString(); }
};

}  // namespace

TEST(ConnectButton, ATapWhileBusyDoesNothingAndOnlyTheCurrentStateAnimates)
{
    Harness h;
    h.open();
    QQuickItem *button = h.part("button");
    ASSERT_NE(button, nullptr);
    // The box for a base size of 90, as worked out in the geometry test.
    EXPECT_EQ(button->width(), 207);
    EXPECT_EQ(button->property("visualState").toString(), QStringLiteral("idle"));
    EXPECT_FALSE(button->property("animating").toBool()) << "idle costs no frames";

    // An accepted tap reports at once and presses the button in.
    QTest::mouseClick(h.window, Qt::LeftButton, Qt::NoModifier,
                      button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    // The count is read before any further events are processed, so a tap reported only after the
    // press animation would fail here.
    EXPECT_EQ(h.count("buttonTaps"), 1);
    // 60 ms lands inside the press animation, where the scale is below 1. The settle that follows
    // lets it return to exactly 1.
    processEvents(std::chrono::milliseconds(60));
    EXPECT_LT(button->property("pressScale").toDouble(), 1.0);
    h.settle();
    EXPECT_DOUBLE_EQ(button->property("pressScale").toDouble(), 1.0);

    h.set("busy", true);
    EXPECT_EQ(button->property("visualState").toString(), QStringLiteral("busy"));
    // The same pointer is used through the later state changes, so the button must hide and show
    // its spinner and not create it anew for each busy phase.
    QQuickItem *spinner = h.named(button, QStringLiteral("connectButton.spinner"));
    ASSERT_NE(spinner, nullptr);
    EXPECT_TRUE(spinner->isVisible());
    h.click(button);
    h.click(button);
    // Still the one tap from the idle state; the two clicks above added nothing.
    EXPECT_EQ(h.count("buttonTaps"), 1) << "a tap while busy is ignored";
    EXPECT_DOUBLE_EQ(button->property("pressScale").toDouble(), 1.0) << "and does not animate";
    EXPECT_NE(spinner->rotation(), 0) << "the arc turns while busy";

    // Busy to connected: the arc stops and resets; glow and ripple run.
    h.set("busy", false);
    h.set("connected", true);
    EXPECT_EQ(button->property("visualState").toString(), QStringLiteral("connected"));
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_EQ(spinner->rotation(), 0);
    EXPECT_TRUE(h.named(button, QStringLiteral("connectButton.glow"))->isVisible());
    EXPECT_TRUE(button->property("animating").toBool());
    h.settle(std::chrono::milliseconds(300));
    // Baseline for the check after the colour change. A restarted animation would fall back below
    // it, one that is still rising stays at or above it, so the waits in between must not outlast
    // the rise.
    const double breathing = button->property("b").toDouble();
    EXPECT_GT(breathing, 0);

    // Another colour keeps the running animations where they are.
    h.set("accent", QColor(QStringLiteral("#6366F1")));
    EXPECT_GE(button->property("b").toDouble(), breathing) << "the breath was not restarted";

    // Connected to busy: glow and ripple stop and reset at once.
    h.set("busy", true);
    // `connected` is still true at this point. The glow goes because busy takes precedence, the
    // same rule as in stateName().
    EXPECT_FALSE(h.named(button, QStringLiteral("connectButton.glow"))->isVisible());
    EXPECT_FALSE(h.named(button, QStringLiteral("connectButton.ripple"))->isVisible());
    EXPECT_EQ(button->property("b").toDouble(), 0);
    EXPECT_EQ(button->property("r").toDouble(), 0);

    // Busy to idle: nothing moves.
    h.set("busy", false);
    // Clearing busy first took the button through the connected state for one settle. Clearing
    // `connected` now has to stop whatever that state started.
    h.set("connected", false);
    EXPECT_FALSE(button->property("animating").toBool());
    EXPECT_EQ(spinner->rotation(), 0);
    h.click(button);
    EXPECT_EQ(h.count("buttonTaps"), 2);
    h.expectNoWarnings();
}

TEST(ConnectionStatusChip, DisconnectingBeatsConnectedAndConnectedFadesToThePrimaryColours)
{
    Harness h;
    h.open();
    QQuickItem *chip = h.part("chip");
    ASSERT_NE(chip, nullptr);
    // Labels in the view follow the shell's current language, so the expected strings are taken
    // from the shell and not from zh().
    const S &s = h.shell.texts.strings();
    EXPECT_EQ(chip->property("label").toString(), s.disconnected());

    h.set("connected", true);
    // Set before busy so that the chip goes straight to "disconnecting". In the reverse order it
    // would read busy without wasConnected and pass through "connecting".
    h.set("wasConnected", true);
    h.set("busy", true);
    EXPECT_EQ(chip->property("chipState").toString(), QStringLiteral("disconnecting"));
    EXPECT_EQ(chip->property("label").toString(), s.disconnecting());
    const QColor neutral = chip->property("tint").value<QColor>();
    // The neutral tint proves that a disconnect in progress loses the accent even though
    // `connected` is still true.
    EXPECT_EQ(neutral, h.current.current().lightTextSecondaryColor());

    h.set("busy", false);
    // With busy off this flag no longer affects the state. Its settle does give the colour fade
    // another 100 ms, and the tint below must match the primary colour exactly.
    h.set("wasConnected", false);
    EXPECT_EQ(chip->property("label").toString(), s.connected());
    EXPECT_EQ(chip->property("tint").value<QColor>(), h.current.current().primaryColor());
    h.expectNoWarnings();
}

TEST(ModeNodeCard, ShowsTheBadgeAndTheStrippedNodeWithItsFlagAndAnswersTaps)
{
    Harness h;
    h.open();
    QQuickItem *card = h.part("card");
    ASSERT_NE(card, nullptr);
    auto *model = card->property("model").value<ModeNodeCardModel *>();
    ASSERT_NE(model, nullptr);
    // The same JSON as for the direct case in the model test, which shows that the QML card hands
    // its inputs to the model unchanged.
    EXPECT_EQ(dumpCompact(model->toJson()),
              R"({"badge":"direct","nodeText":"香港 01","flag":"hk","showsNode":true,"textColor":"primary"})");
    EXPECT_TRUE(h.texts(card).contains(QStringLiteral("香港 01")));
    QQuickItem *flag = nullptr;
    // The flag is recognised by its country code. The pointer has to be taken now, because after
    // the next node change a search for "hk" would find nothing.
    h.walk(card, [&](QQuickItem *i) {
        if (!flag && i->property("code").toString() == QLatin1String("hk"))
            flag = i;
    });
    ASSERT_NE(flag, nullptr);
    EXPECT_TRUE(flag->isVisible());
    EXPECT_EQ(flag->width(), 18);

    h.set("selectedNode", QStringLiteral("🇯🇵 Tokyo 01"));
    EXPECT_EQ(model->flag(), QStringLiteral("jp"));
    EXPECT_TRUE(h.texts(card).contains(QStringLiteral("Tokyo 01")));
    h.set("showsNode", false);
    EXPECT_FALSE(flag->isVisible());
    // The harness card has a valid subscription, so a hidden node leads to the "no available
    // nodes" rule, which is coloured as a warning.
    EXPECT_EQ(model->textColor(), QStringLiteral("warning"));

    h.click(card);
    EXPECT_EQ(h.count("cardTaps"), 1);
    h.expectNoWarnings();
}

TEST(HomeWarningBanner, OnlyATappableBannerShowsItsChevronAndAnswersTaps)
{
    Harness h;
    h.open();
    // The harness has no property for the banner, so it is looked up by object name.
    QQuickItem *banner = h.find(QStringLiteral("t.banner"));
    ASSERT_NE(banner, nullptr);
    // The chevron exists in both states and is merely hidden, so the lookup must succeed here as
    // well.
    EXPECT_FALSE(h.named(banner, QStringLiteral("homeWarning.chevron"))->isVisible());
    h.click(banner);
    EXPECT_EQ(h.count("bannerTaps"), 0);
    h.set("tappable", true);
    EXPECT_TRUE(h.named(banner, QStringLiteral("homeWarning.chevron"))->isVisible());
    h.click(banner);
    EXPECT_EQ(h.count("bannerTaps"), 1);
    EXPECT_TRUE(h.texts(banner).contains(QStringLiteral("流量已用尽")));
    h.expectNoWarnings();
}

namespace {

// A subscription with an information entry first, a node that answers, one that
// refuses and one without a flag; and the list model over the connection service.
struct NodeListEnv {
    NodeListEnv()
    {
        // Nothing in this test ever sends data back, so an accepted TCP connection is all that the
        // answering node offers.
        EXPECT_TRUE(listening.listen(QHostAddress(QStringLiteral("127.0.0.2"))));
        // A port with no listener, so connecting to it is refused at once and the test need not
        // sit through a real time-out.
        const quint16 refused = standintest::freePort(QHostAddress(QStringLiteral("127.0.0.3")));
        // The information entry comes first and gets no row, so row numbers are one less than
        // positions in this list: 香港 01 is row 0, 日本 02 is row 1 and Plain is row 2.
        subscription = subscriptionOf({
            node(QStringLiteral("剩余流量：10GB"), QStringLiteral("127.0.0.1")),
            node(QStringLiteral("🇭🇰 香港 01"), QStringLiteral("127.0.0.2"), listening.serverPort()),
            node(QStringLiteral("🇯🇵 日本 02"), QStringLiteral("127.0.0.3"), refused),
            node(QStringLiteral("Plain"), QStringLiteral("10.20.30.40")),
        });
        model.setMatcher(&matcher);
        model.setProxyService(env.service.get());
        model.setSubscription(subscription);
        model.setSelectedNode(QStringLiteral("自动选择"));
        // Filling the model has already emitted signals. Clearing the spies last means a test
        // counts only the changes it causes itself.
        changes.clear();
        resets.clear();
    }
    // Every row span that dataChanged reported, as "first-last".
    QStringList changedSpans() const
    {
        QStringList spans;
        // dataChanged carries the first and last index of the changed block, so a change to the
        // third row alone reads "2-2".
        for (const QList<QVariant> &args : changes)
            spans << QStringLiteral("%1-%2").arg(args[0].toModelIndex().row()).arg(args[1].toModelIndex().row());
        return spans;
    }
    const NodeListModel::Row &row(int i) const { return model.rows()[i]; }

    // The order of these members matters. The model is given pointers to the matcher and the
    // service, so it is declared after them and destroyed before them. The tester and the spies
    // need the finished model and come last.
    QTcpServer listening;
    uitest::ProxyServiceEnv env;
    CountryMatcher matcher{nullptr};
    Subscription subscription;
    NodeListModel model;
    // In Fatal mode a broken model contract, such as a row change without its begin and end calls,
    // aborts the whole test program instead of failing one expectation.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    QSignalSpy changes{&model, &QAbstractItemModel::dataChanged};
    QSignalSpy resets{&model, &QAbstractItemModel::modelReset};
};

}  // namespace

TEST(NodeListModel, InformationEntriesStayOutOfTheRowsAndCannotBePicked)
{
    NodeListEnv e;
    ASSERT_EQ(e.model.count(), 3);
    EXPECT_EQ(e.model.infoRows(), QStringList{QStringLiteral("剩余流量：10GB")});
    EXPECT_FALSE(e.model.isPickable(QStringLiteral("剩余流量：10GB")));
    // The automatic label is no row of the model and yet can be picked, so isPickable() cannot be
    // a plain search through the rows.
    EXPECT_TRUE(e.model.isPickable(QStringLiteral("自动选择")));
    EXPECT_TRUE(e.model.isPickable(QStringLiteral("Plain")));
    // Without a valid subscription testNode() refuses any node. Setting this first leaves the
    // information entry as the sole reason for the refusal below.
    e.model.setHasValidSubscription(true);
    EXPECT_FALSE(e.model.testNode(QStringLiteral("剩余流量：10GB")));
    EXPECT_EQ(e.row(0).display, QStringLiteral("香港 01"));
    EXPECT_EQ(e.row(0).flag, QStringLiteral("hk"));
    EXPECT_EQ(e.row(2).flag, std::nullopt);
    EXPECT_EQ(e.row(2).flagSource, QString());
    // The automatic entry is selected because NodeListEnv chose it. Nothing has been measured yet,
    // so each trailing is "none" and the badges are null.
    EXPECT_EQ(dumpCompact(e.model.toJson()),
              R"({"info":{"expanded":false,"rows":["剩余流量：10GB"]},"auto":{"label":"自动选择","selected":true,)"
              R"("badge":null},"rows":[{"name":"🇭🇰 香港 01","display":"香港 01","flag":"hk","selected":false,)"
              R"("trailing":"none","badge":null,"badgeColor":null},{"name":"🇯🇵 日本 02","display":"日本 02",)"
              R"("flag":"jp","selected":false,"trailing":"none","badge":null,"badgeColor":null},{"name":"Plain",)"
              R"("display":"Plain","flag":null,"selected":false,"trailing":"none","badge":null,"badgeColor":null}],)"
              R"("refreshing":false})");

    // Without information entries the list starts with the automatic row.
    e.model.setSubscription(subscriptionOf({node(QStringLiteral("Plain"))}));
    EXPECT_TRUE(e.model.infoRows().isEmpty());
    // The whole section becomes null and not an object with an empty list, so the view has nothing
    // to show above the automatic row.
    EXPECT_TRUE(e.model.toJson()["info"].is_null());
}

TEST(NodeListModel, ASingleTestUpdatesOnlyItsRowFromSpinnerToBadge)
{
    NodeListEnv e;
    const QString hk = QStringLiteral("🇭🇰 香港 01");
    EXPECT_FALSE(e.model.testNode(hk)) << "no valid subscription: the gesture does nothing";
    e.model.setHasValidSubscription(true);
    // Changed behind the model's back and without a signal, so the setting has to be read at the
    // moment of the request.
    e.env.delaySettings.config.singleNodeEnabled = false;
    EXPECT_FALSE(e.model.testNode(hk)) << "single tests are off";
    // Both refused requests must leave the row alone; a spinner shown now would have no result to
    // end it.
    EXPECT_EQ(e.changes.count(), 0);
    e.env.delaySettings.config.singleNodeEnabled = true;

    ASSERT_TRUE(e.model.testNode(hk));
    // No events have run since the request, so the spinner is set within testNode() itself and
    // with a single notification.
    EXPECT_EQ(e.row(0).trailing, QStringLiteral("testing"));
    EXPECT_EQ(e.changedSpans(), QStringList{QStringLiteral("0-0")});
    ASSERT_TRUE(waitUntil([&] { return e.row(0).trailing == QLatin1String("badge"); }));
    EXPECT_TRUE(e.row(0).badge->endsWith(QStringLiteral("ms"))) << e.row(0).badge->toStdString();
    // -100 stands in for a missing result and fails the check below. Zero is accepted, because a
    // loopback connection can take less than a millisecond.
    const int delay = e.env.service->delayResults().value(hk).value_or(-100);
    EXPECT_GE(delay, 0);
    // The model was given no theme here, so its badge colours are those of a default ThemeConfig.
    EXPECT_EQ(e.row(0).badgeColor, delayColor(delay, ThemeConfig{}));
    // How many notifications a measurement sends is left open; what counts is that each of them
    // names row 0 alone.
    for (const QString &span : e.changedSpans())
        EXPECT_EQ(span, QStringLiteral("0-0"));
    EXPECT_EQ(e.resets.count(), 0) << "a delay change never resets the rows";
    EXPECT_EQ(e.row(1).trailing, QStringLiteral("none"));

    // A refused node shows the time-out text in grey.
    e.changes.clear();
    ASSERT_TRUE(e.model.testNode(QStringLiteral("🇯🇵 日本 02")));
    ASSERT_TRUE(waitUntil([&] { return e.row(1).trailing == QLatin1String("badge"); }));
    EXPECT_EQ(e.row(1).badge, zh().timeout());
    EXPECT_EQ(e.row(1).badgeColor, QColor::fromRgb(0x9E9E9E));
    for (const QString &span : e.changedSpans())
        EXPECT_EQ(span, QStringLiteral("1-1"));

    // The resolved automatic node carries its badge.
    e.model.setAutoSelectedNode(hk);
    EXPECT_EQ(e.model.autoLabel(), zh().autoSelectedNode(hk));
    // The automatic entry takes over the result already measured for that node. No new test is
    // started, and the rows are not reset.
    EXPECT_EQ(e.model.autoBadge(), *e.row(0).badge);
    EXPECT_EQ(e.resets.count(), 0);
}

TEST(NodeListModel, ASelectionChangeTouchesTheOldAndTheNewRowOnly)
{
    NodeListEnv e;
    // Created after the environment, so the signals from its constructor are not counted.
    QSignalSpy autoChanges(&e.model, &NodeListModel::autoChanged);
    e.model.setSelectedNode(QStringLiteral("Plain"));
    // The previous selection was the automatic entry, which has no row, so just the new row
    // changes. The automatic entry reports its own change through autoChanged.
    EXPECT_EQ(e.changedSpans(), QStringList{QStringLiteral("2-2")});
    EXPECT_FALSE(e.model.isAutoSelected());
    EXPECT_EQ(autoChanges.count(), 1);
    e.changes.clear();
    e.model.setSelectedNode(QStringLiteral("🇭🇰 香港 01"));
    // The spans come in row order, not old before new: row 0 is the new selection and row 2 the
    // old one. Two separate spans spare row 1 a redraw that a single "0-2" would cause.
    EXPECT_EQ(e.changedSpans(), (QStringList{QStringLiteral("0-0"), QStringLiteral("2-2")}));
    EXPECT_TRUE(e.row(0).selected);
    EXPECT_FALSE(e.row(2).selected);
    EXPECT_EQ(e.resets.count(), 0);
}

namespace {

// The list is created without service or nodes and must take both up later through its bindings.
// Picks are added with concat because a push into the existing array would not notify QML of a
// change; the list keeps order and duplicates. selectedNode is fixed, so a pick is reported but
// not applied.
const char kListHarness[] = R"(
import QtQuick
import Tesmer.App
Item {
    id: harness
    anchors.fill: parent
    z: 10
    property var service: null
    property var nodes: undefined
    property bool refreshing: false
    property var picks: []
    property int refreshes: 0
    readonly property Item list: nodeList
    NodeList {
        id: nodeList
        width: 420
        height: 600
        proxyService: harness.service
        subscription: harness.nodes
        selectedNode: "Plain"
        hasValidSubscription: true
        refreshing: harness.refreshing
        onNodePicked: name => harness.picks = harness.picks.concat([name])
        onRefreshRequested: harness.refreshes++
    }
}
)";

}  // namespace

TEST(NodeList, RowsPickTheInformationSectionOpensAndARightClickMeasures)
{
    Harness h;
    QTcpServer listening;
    ASSERT_TRUE(listening.listen(QHostAddress(QStringLiteral("127.0.0.2"))));
    uitest::ProxyServiceEnv env;
    h.open(kListHarness, QStringLiteral("NodeListHarness.qml"));
    // Service and nodes are set directly and not through set(), so that one settle covers both.
    h.item->setProperty("service", QVariant::fromValue<QObject *>(env.service.get()));
    h.item->setProperty("nodes",
                        QVariant::fromValue(subscriptionOf({
                            node(QStringLiteral("剩余流量：10GB"), QStringLiteral("127.0.0.1")),
                            node(QStringLiteral("🇭🇰 香港 01"), QStringLiteral("127.0.0.2"), listening.serverPort()),
                            node(QStringLiteral("Plain")),
                        })));
    h.settle();
    auto *model = h.part("list")->property("model").value<NodeListModel *>();
    ASSERT_NE(model, nullptr);
    // Three entries give two rows: 香港 01 is row 0 and Plain is row 1 in the checks below.
    ASSERT_EQ(model->count(), 2);

    QQuickItem *info = h.find(QStringLiteral("nodes.info"));
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(model->isInfoExpanded()) << "closed at first";
    EXPECT_EQ(h.find(QStringLiteral("nodes.row.剩余流量：10GB")), nullptr) << "never a selectable row";
    const double closed = info->height();
    // Clicks 22 pixels below the top edge, on the section's header, and not in the middle, which
    // moves with the section's height.
    QTest::mouseClick(h.window, Qt::LeftButton, Qt::NoModifier,
                      info->mapToScene(QPointF(info->width() / 2, 22)).toPoint());
    h.settle();
    EXPECT_TRUE(model->isInfoExpanded());
    EXPECT_GT(info->height(), closed);
    EXPECT_TRUE(h.texts(info).contains(QStringLiteral("剩余流量：10GB")));

    h.click(h.find(QStringLiteral("nodes.auto")));
    h.click(h.find(QStringLiteral("nodes.row.🇭🇰 香港 01")));
    // The automatic entry reports its label as the name, and a node reports its full name with the
    // flag, although the row displays it without.
    EXPECT_EQ(h.item->property("picks").toStringList(),
              (QStringList{QStringLiteral("自动选择"), QStringLiteral("🇭🇰 香港 01")}));
    EXPECT_TRUE(h.texts(h.find(QStringLiteral("nodes.row.🇭🇰 香港 01"))).contains(QStringLiteral("香港 01")));

    QQuickItem *row = h.find(QStringLiteral("nodes.row.🇭🇰 香港 01"));
    // The press and release are sent by hand because this click needs the right button.
    QTest::mouseClick(h.window, Qt::RightButton, Qt::NoModifier,
                      row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    ASSERT_TRUE(waitUntil([&] { return model->rows()[0].trailing == QLatin1String("badge"); }));
    h.settle();
    EXPECT_TRUE(h.texts(row).contains(*model->rows()[0].badge));
    EXPECT_EQ(h.item->property("picks").toStringList().size(), 2) << "a right click picks nothing";

    // A long press measures as well.
    QQuickItem *plain = h.find(QStringLiteral("nodes.row.Plain"));
    ASSERT_NE(plain, nullptr);
    const QPoint plainAt = plain->mapToScene(QPointF(plain->width() / 2, plain->height() / 2)).toPoint();
    QTest::mousePress(h.window, Qt::LeftButton, Qt::NoModifier, plainAt);
    // The button stays down while events run, which is what lets the long press fire. The wait
    // ends as soon as the row leaves "none": Plain has an address that need not answer, so a badge
    // may be long in coming.
    ASSERT_TRUE(waitUntil([&] { return model->rows()[1].trailing != QLatin1String("none"); }));
    QTest::mouseRelease(h.window, Qt::LeftButton, Qt::NoModifier, plainAt);
    h.settle();
    EXPECT_EQ(h.item->property("picks").toStringList().size(), 2) << "a long press picks nothing";

    // Pulled down and let go: the owner is asked to refresh.
    QQuickItem *listView = h.find(QStringLiteral("nodes.list"));
    ASSERT_NE(listView, nullptr);
    const QPoint from = listView->mapToScene(QPointF(listView->width() / 2, 80)).toPoint();
    QTest::mousePress(h.window, Qt::LeftButton, Qt::NoModifier, from);
    // Twenty steps of 12 pixels make a pull of 240, ending exactly where the release below
    // happens. Events run between the steps so that the list sees a drag and not one jump.
    for (int i = 1; i <= 20; ++i) {
        QTest::mouseMove(h.window, from + QPoint(0, 12 * i));
        processEvents(std::chrono::milliseconds(10));
    }
    QTest::mouseRelease(h.window, Qt::LeftButton, Qt::NoModifier, from + QPoint(0, 240));
    h.settle();
    // Exactly one request for the whole gesture, not one for each move beyond the limit.
    EXPECT_EQ(h.count("refreshes"), 1);
    EXPECT_EQ(h.item->property("picks").toStringList().size(), 2) << "a pull picks nothing";

    // The list only asks for a refresh; the owner holds the flag and passes it back in. The
    // indicator is therefore tested by setting the owner's property and not by the pull.
    h.item->setProperty("refreshing", true);
    h.settle();
    EXPECT_TRUE(model->toJson()["refreshing"].get<bool>());
    EXPECT_TRUE(h.find(QStringLiteral("nodes.refreshing")) != nullptr);
    h.expectNoWarnings();
}
