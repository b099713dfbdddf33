#pragma once

#include "config/DelayTestConfig.h"
#include "connection/DelayResults.h"
#include "connection/DelayTestPeers.h"
#include "connection/NativeTcpPing.h"
#include "connection/ProxyNode.h"
#include "util/Clock.h"
#include "util/Lifetime.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace tamsel {

// Measures how quickly each node answers, by the core or by TCP ping, and keeps
// the raw delays by node name; readers get them after the configured reduction.
// Positive values are milliseconds, -1 is a failure or a test that did not run.
class DelayTestService : public QObject {
    Q_OBJECT

public:
    static constexpr int kBatchSize = 20;
    // The busy mark of a single test stays at least this long.
    static constexpr Millis kSingleTestFloor{300};
    static constexpr int kPingTimeoutMs = 5000;

    struct Dependencies {
        const DelayTestSettings &settings;
        CoreDelayTester &core;
        NativeTcpPing &ping;
        Clock &clock;
    };

    explicit DelayTestService(Dependencies deps, QObject *parent = nullptr);
    ~DelayTestService() override;

    // True when a run took place or one was already running; false when a
    // setting, an empty list or a core that is not ready refused it.
    QCoro::Task<bool> testAll(QList<ProxyNode> nodes, bool automatic, bool coreReady);
    // Stores one result; never throws.
    QCoro::Task<> testNode(ProxyNode node, DelayTestMethod method);
    QCoro::Task<int> measureDelay(ProxyNode node, DelayTestMethod method);
    QCoro::Task<int> pingNode(ProxyNode node);
    // The reduced delay as the list shows it, or -1. May run beside a batch.
    QCoro::Task<int> testSingle(ProxyNode node, bool coreReady);

    // The current reduction percent applied: at least 1 for a positive delay, others unchanged.
    int applyDelayReduction(int delay) const;
    static int reduceDelay(int delay, int percent);
    // The results with the current reduction, in their order.
    DelayResults adjustedResults() const;
    const DelayResults &results() const { return m_results; }
    const QSet<QString> &testingNodes() const { return m_testingNodes; }
    bool isTesting() const { return m_testing; }
    const DelayTestSettings &settings() const { return m_settings; }
    void clearResults() { m_results.clear(); }

    // Called on every notification; an empty function sets none.
    void setOnChanged(std::function<void()> onChanged) { m_onChanged = std::move(onChanged); }

signals:
    void notified();
    void resultStored(const QString &name, int delay);

private:
    void notify();
    void store(const QString &name, int delay);

    const DelayTestSettings &m_settings;
    CoreDelayTester &m_core;
    NativeTcpPing &m_ping;
    Clock &m_clock;
    DelayResults m_results;
    QSet<QString> m_testingNodes;
    bool m_testing = false;
    std::function<void()> m_onChanged;
    Lifetime m_life;
};

}  // namespace tamsel
