/*
 * Measures how fast the node page opens and how much a delay run holds up the event loop behind
 * it. Bench loads a home tab from generated share links, waits for the core and shows a small
 * window whose StackView follows the Navigator. BM_NodePage pushes the node route and waits for a
 * frame with rows in a NodeListModel. With that page still open it runs the delay test under a
 * StallMeter, then pops the page before everything is torn down.
 */
#include "connection/CountryMatcher.h"
#include "desktop/WindowActions.h"
#include "desktop/WindowService.h"
#include "platform/RecordingWindowManager.h"
#include "screens/home/HomeEnv.h"
#include "screens/home/HomeScreenProvider.h"
#include "screens/nodes/NodeListModel.h"
#include "screens/nodes/NodeSelectionState.h"
#include "shell/Navigator.h"
#include "shell/Toasts.h"
#include "support/LoopbackListeners.h"
#include "support/QmlTestUtil.h"
#include "util/StallMeter.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <memory>

// The node selection page on a large subscription, offscreen, over the real
// holders: the home tab on the stand-in core and tesmer-fakepanel.
//   open_ms: 2,000 nodes, from the push through the navigator to the first
//            frame that shows rows (goal: under 150 ms).
//   max_stall_ms: a manual delay run of 500 of them through the connection
//            service and the stand-in core while the page is open, as the
//            lateness of a 10 ms timer (goal: under 16 ms).
namespace {

using namespace tamsel;

constexpr int kNodes = 2000;
// Has to stay within kNodes: mid() would otherwise test fewer nodes than the tested counter
// states.
constexpr int kTested = 500;

// The null transitions make a push or pop take effect without animation, whose length would
// otherwise be part of open_ms. The empty first item keeps the stack filled before the node page
// arrives.
const char kWindow[] = R"(
import QtQuick
import QtQuick.Controls
import Tesmer.App
Window {
    width: 420
    height: 760
    visible: true
    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        initialItem: Item {}
        pushEnter: null
        popExit: null
    }
    Connections {
        target: Navigator
        function onPushRequested(url, properties) { stack.push(url, properties) }
        function onPopRequested() { stack.pop() }
    }
}
)";

// Every node on a loopback listener (the first ones) or a refused loopback port.
std::string links(const std::vector<std::unique_ptr<testutil::ClosingListener>> &listening)
{
    std::string out;
    for (int i = 0; i < kNodes; ++i) {
        std::string host;
        quint16 port = 0;
        if (i % 2 == 0) {
            const auto &server = listening[size_t(i / 2) % listening.size()];
            host = "127.0.0." + std::to_string(2 + (i / 2) % listening.size());
            port = server->port();
        } else {
            host = "127.0.0." + std::to_string(7 + (i / 2) % 5);
            port = testutil::refusedPort(QHostAddress(QString::fromStdString(host)));
        }
        // %20 is an encoded space, so the fragment of node 7 stands for "node 7".
        out += "ss://YWVzLTEyOC1nY206c2VjcmV0@" + host + ":" + std::to_string(port) + "#node%20" + std::to_string(i)
               + "\n";
    }
    return out;
}

// Element k must sit on 127.0.0.(2 + k), because links() works out the address from the index
// alone.
std::vector<std::unique_ptr<testutil::ClosingListener>> listeners()
{
    std::vector<std::unique_ptr<testutil::ClosingListener>> all;
    for (int host = 2; host <= 6; ++host)
        all.push_back(
            std::make_unique<testutil::ClosingListener>(QHostAddress(QStringLiteral("127.0.0.%1").arg(host))));
    return all;
}

// The listeners come first, as the scenario needs their ports. Engine and root come after the
// holders that the QML uses; destruction runs backwards, so the window goes first, then the
// engine, then the holders. window is only a view into root.
struct Bench {
    std::vector<std::unique_ptr<testutil::ClosingListener>> listening = listeners();
    testscreens::HomeEnv env{testscreens::homeScenario(links(listening))};
    HomeScreenProvider home;
    Toasts toasts{nullptr};
    CountryMatcher matcher{nullptr};
    RecordingWindowManager windowManager;
    WindowService windowService{windowManager};
    WindowActions windowActions{windowManager, windowService};
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QObject> root;
    QQuickWindow *window = nullptr;

    // Returns false if the home tab is not loaded with a ready core within two minutes, or if the
    // QML yields no window. Call it once, before page() or showsRows(), which use window.
    bool start()
    {
        // Set before home.start() receives the context that carries it.
        env.context->services.countryMatcher = &matcher;
        home.start(*env.context);
        if (!testutil::waitUntil([&] { return !home.isLoading() && env.service.service->isCoreReady(); },
                                 std::chrono::seconds(120)))
            return false;
        // Pushed while no window exists yet, so the handler in kWindow does not see it and the
        // stack stays on its empty item.
        env.navigator.pushRoute(QStringLiteral("/main"));
        engine = testutil::makeAppEngine();
        // The objects are provided before create(), because the window already binds to Navigator
        // while it is being built.
        Navigator::provide(*engine, env.navigator);
        MainScreenContext::provide(*engine, *env.context);
        Toasts::provide(*engine, toasts);
        CountryMatcher::provide(*engine, matcher);
        WindowActions::provide(*engine, windowActions);
        QQmlComponent component(engine.get());
        component.setData(kWindow, QUrl(QStringLiteral("qrc:/bench/NodePageWindow.qml")));
        root.reset(component.create());
        window = qobject_cast<QQuickWindow *>(root.get());
        return window != nullptr;
    }

    // Gives null unless the node page itself is on top, so it serves both as the test for an open
    // page and for a closed one.
    QQuickItem *page() const
    {
        auto *stack = window->findChild<QQuickItem *>(QStringLiteral("stack"));
        auto *top = stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
        return top && top->objectName() == QLatin1String("page.nodes") ? top : nullptr;
    }

    bool showsRows() const
    {
        QQuickItem *shown = page();
        if (!shown)
            return false;
        // One filled model is enough; a page that is there but still empty does not count as open.
        for (NodeListModel *model : shown->findChildren<NodeListModel *>()) {
            if (model->rowCount() > 0)
                return true;
        }
        return false;
    }
};

void BM_NodePage(benchmark::State &state)
{
    Bench bench;
    if (!bench.start()) {
        state.SkipWithError("the home tab or the window did not start");
        return;
    }
    double open = 0;
    for (auto _ : state) {
        bool shown = false;
        // Once true, shown stays true. The check runs on each swapped frame, so the clock stops at
        // a frame drawn with the rows present, not at the moment the model was filled.
        QMetaObject::Connection frames = QObject::connect(bench.window, &QQuickWindow::frameSwapped, bench.window,
                                                          [&] { shown = shown || bench.showsRows(); });
        QElapsedTimer elapsed;
        elapsed.start();
        QVariantMap properties;
        properties.insert(QStringLiteral("home"), QVariant::fromValue<QObject *>(&bench.home));
        bench.env.navigator.pushRoute(HomeScreenProvider::kNodeRoute, properties);
        const bool ok = testutil::waitUntil([&] { return shown; }, std::chrono::seconds(30));
        open = double(elapsed.elapsed());
        // The handler refers to the local shown, so it must be disconnected before this round's
        // scope ends, also on the failing path below.
        QObject::disconnect(frames);
        state.PauseTiming();
        if (!ok) {
            state.SkipWithError("the page showed no rows");
            return;
        }
        state.ResumeTiming();
    }
    // The manual run while the page stays open.
    QList<ProxyNode> tested = bench.home.subscription()->nodes.mid(0, kTested);
    ProxyService &proxy = *bench.env.service.service;
    // Runs after the timed loop, so the delay test adds nothing to the reported time and shows
    // only in max_stall_ms.
    auto meter = std::make_unique<StallMeter>();
    const bool ran = testutil::runSync(proxy.testAllDelays(tested, false), std::chrono::seconds(300));
    // Read before the pop, so closing the page is not counted as a stall.
    const qint64 stall = meter->maxMs();
    meter.reset();
    bench.env.navigator.pop();
    // Lets the event loop carry out the pop before bench is destroyed.
    testutil::waitUntil([&] { return bench.page() == nullptr; });
    if (!ran)
        state.SkipWithError("the delay run failed");
    state.counters["open_ms"] = open;
    state.counters["max_stall_ms"] = double(stall);
    state.counters["nodes"] = kNodes;
    state.counters["tested"] = kTested;
}
// One iteration, as the page stays on the stack: a second round would find rows at once and report
// too short an opening.
BENCHMARK(BM_NodePage)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
