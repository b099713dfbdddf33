/*
 * Runs delay tests as coroutines, either for a whole list in batches or for one node with a
 * visible busy mark. Both routes pass through measureDelay, which chooses between the core and a
 * TCP ping, and end in store, which keeps the raw value. The percentage reduction is applied only
 * when values are handed out, so a changed setting affects results already stored. testAll,
 * testNode and testSingle hold a watch on m_life across their waits, because the service may be
 * destroyed meanwhile and its members must then be left alone.
 */
#include "connection/DelayTestService.h"

#include "util/Log.h"
#include "util/Text.h"

#include <exception>
#include <utility>
#include <vector>

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[DelayTestService] ");

QString label(const DelayTestMethod &method)
{
    return delayTestMethodTypeName(method.type);
}

QString coreNotReadyLine(const DelayTestMethod &method)
{
    return kTag + QStringLiteral("内核未就绪，无法测试延迟（method=") + label(method) + QStringLiteral("）");
}

bool isPlaceholder(const ProxyNode &node)
{
    return isPlaceholderNode(node.server, Json(node.port));
}

}  // namespace

DelayTestService::DelayTestService(Dependencies deps, QObject *parent)
    : QObject(parent), m_settings(deps.settings), m_core(deps.core), m_ping(deps.ping), m_clock(deps.clock)
{}

DelayTestService::~DelayTestService()
{
    // Tests still running find the service gone when they resume.
    m_life.end();
}

// The list is taken by value because the coroutine outlives the call expression, and a reference
// could dangle after the first wait.
QCoro::Task<bool> DelayTestService::testAll(QList<ProxyNode> nodes, bool automatic, bool coreReady)
{
    // Read once, so the whole run uses one method and test URL even if the configuration changes
    // meanwhile.
    const DelayTestConfig config = m_settings.delayTestConfig();
    if (!config.enabled) {
        appLog(kTag + QStringLiteral("📴 OSS delayTest.enabled=false → 跳过批量测速"));
        co_return false;
    }
    if (automatic && !config.autoTest) {
        appLog(kTag + QStringLiteral("📴 OSS delayTest.autoTest=false → 跳过自动批量测速"));
        co_return false;
    }
    // Placed after the settings checks, so a disabled test answers false even during a run. No
    // second run is started and the given nodes are ignored.
    if (m_testing)
        co_return true;
    if (nodes.isEmpty()) {
        appLog(kTag + QStringLiteral("没有可测试的节点"));
        co_return false;
    }
    const DelayTestMethod method = config.method;
    // A ping does not go through the core, so only the other methods need it ready.
    if (method.type != DelayTestMethodType::ping && !coreReady) {
        appLog(coreNotReadyLine(method));
        co_return false;
    }

    // May end up empty when all nodes are placeholders; the loop is then skipped and the run still
    // starts, finishes and answers true.
    QList<ProxyNode> testable;
    for (const ProxyNode &node : nodes) {
        if (!isPlaceholder(node))
            testable.append(node);
    }
    // No wait lies between the check of this flag and this line, so a second call on the same
    // thread cannot slip in.
    m_testing = true;
    notify();
    appLog(kTag + QStringLiteral("开始后台延迟测试，共 ") + QString::number(testable.size())
           + QStringLiteral(" 个节点（method=") + label(method) + QStringLiteral(", 跳过 ")
           + QString::number(nodes.size() - testable.size()) + QStringLiteral(" 个信息节点）"));

    const Lifetime::Watch watch = m_life.watch();
    std::vector<QCoro::Task<>> running;
    running.reserve(kBatchSize);
    for (qsizetype i = 0; i < testable.size(); ++i) {
        // A QCoro task starts running when it is created, so the tests of a batch overlap although
        // they are awaited one by one. 45 nodes run as 20, 20 and 5.
        running.push_back(testNode(testable[i], method));
        const bool last = i + 1 == testable.size();
        if (qsizetype(running.size()) < kBatchSize && !last)
            continue;
        // A barrier: the next batch starts once every test of this one has ended.
        for (QCoro::Task<> &test : running)
            co_await std::move(test);
        // Awaited tasks still count as vector elements; without clearing, the next batch would
        // begin with a full vector.
        running.clear();
        if (!watch.alive())
            co_return true;
        notify();
    }

    m_testing = false;
    notify();
    appLog(kTag + QStringLiteral("✅ 后台延迟测试完成 (method=") + label(method) + u')');
    co_return true;
}

QCoro::Task<> DelayTestService::testNode(ProxyNode node, DelayTestMethod method)
{
    const Lifetime::Watch watch = m_life.watch();
    int delay = -1;
    // A failure becomes -1 for this node alone, so one throwing test does not end the batch that
    // awaits it.
    try {
        delay = co_await measureDelay(node, method);
    } catch (const std::exception &e) {
        if (watch.alive())
            appLog(kTag + QStringLiteral("批量测试节点 ") + node.name + QStringLiteral(" 失败 (method=") + label(method)
                   + QStringLiteral("): ") + errorText(e));
        delay = -1;
    }
    if (watch.alive())
        store(node.name, delay);
}

QCoro::Task<int> DelayTestService::measureDelay(ProxyNode node, DelayTestMethod method)
{
    if (method.type == DelayTestMethodType::ping)
        co_return co_await pingNode(std::move(node));
    co_return co_await m_core.testDelay(node.name, method.testUrl);
}

QCoro::Task<int> DelayTestService::pingNode(ProxyNode node)
{
    const int native = co_await m_ping.tcpPing(node.server, node.port, kPingTimeoutMs);
    // Only the missing handler leads to the socket ping. Any other answer is final, a failed ping
    // included.
    if (native != NativeTcpPing::kNoHandler)
        co_return native;
    appLog(kTag
           + QStringLiteral("⚠️ native ping 在 windows 不可用 → 降级 OS socket（TUN "
                            "启用时数值可能受代理干扰）"));
    co_return co_await m_ping.socketPing(node.server, node.port, kPingTimeoutMs);
}

// Refused tests return -1 before anything is stored, so an earlier result for the node survives.
QCoro::Task<int> DelayTestService::testSingle(ProxyNode node, bool coreReady)
{
    const DelayTestConfig config = m_settings.delayTestConfig();
    const DelayTestMethod method = config.method;
    if (!config.singleNodeEnabled) {
        appLog(kTag + QStringLiteral("📴 OSS delayTest.singleNodeEnabled=false → 跳过单节点测速"));
        co_return -1;
    }
    if (isPlaceholder(node)) {
        appLog(kTag + QStringLiteral("⏭️ 单测跳过信息占位节点: ") + node.name + QStringLiteral(" (")
               + node.server + u':' + QString::number(node.port) + u')');
        co_return -1;
    }
    if (method.type != DelayTestMethodType::ping && !coreReady) {
        appLog(coreNotReadyLine(method));
        co_return -1;
    }

    const QString name = node.name;
    m_testingNodes.insert(name);
    appLog(kTag + QStringLiteral("🟡 单测开始: ") + name + QStringLiteral(" (method=") + label(method)
           + QStringLiteral(") → notify"));
    notify();
    const Lifetime::Watch watch = m_life.watch();
    const qint64 started = m_clock.nowMs();

    int delay = -1;
    QString error;
    bool failed = false;
    // The error is only recorded here, because C++ forbids co_await inside a catch block and a
    // failed test must still wait out the minimum time below.
    try {
        delay = co_await measureDelay(node, method);
    } catch (const std::exception &e) {
        error = errorText(e);
        failed = true;
    }
    if (!watch.alive())
        co_return -1;
    const qint64 measured = m_clock.nowMs() - started;
    if (failed)
        appLog(kTag + QStringLiteral("🔴 单测失败: ") + name + QStringLiteral(" (method=") + label(method)
               + QStringLiteral(", 测速耗时 ") + QString::number(measured) + QStringLiteral("ms): ") + error);
    // A test that took 120 ms sleeps another 180 ms; one that took 450 ms leaves -150 and goes on
    // at once.
    const Millis left = kSingleTestFloor - Millis(measured);
    if (left > Millis(0)) {
        co_await m_clock.sleep(left);
        // The sleep is another wait during which the service can be destroyed, so the earlier
        // check no longer counts.
        if (!watch.alive())
            co_return -1;
    }
    const qint64 total = m_clock.nowMs() - started;

    if (failed)
        delay = -1;
    // The result is stored and the mark removed before notify, so a listener sees both changes
    // together. Slots of resultStored run earlier, while the mark is still set.
    store(name, delay);
    m_testingNodes.remove(name);
    if (failed) {
        notify();
        co_return -1;
    }
    // Read after the test, so the returned value follows the setting in force now; the raw delay
    // is what was stored.
    const int percent = m_settings.effectiveDelayReductionPercent();
    const int shown = reduceDelay(delay, percent);
    appLog(kTag + QStringLiteral("🟢 单测完成: ") + name + QStringLiteral(" raw=") + QString::number(delay)
           + QStringLiteral("ms → UI 显示=") + QString::number(shown) + QStringLiteral("ms (reduction=")
           + QString::number(percent) + QStringLiteral("%) [method=") + label(method) + QStringLiteral(", 测速耗时 ")
           + QString::number(measured) + QStringLiteral("ms, 含 spinner 保底总耗时 ") + QString::number(total)
           + QStringLiteral("ms] → notify"));
    notify();
    co_return shown;
}

int DelayTestService::applyDelayReduction(int delay) const
{
    return reduceDelay(delay, m_settings.effectiveDelayReductionPercent());
}

int DelayTestService::reduceDelay(int delay, int percent)
{
    // Leaves -1 recognisable as a failure.
    if (delay <= 0 || percent <= 0)
        return delay;
    // d × p / 100 rounded with halves going up, in integers.
    const qint64 reduction = (qint64(delay) * percent + 50) / 100;
    // With 130 ms and 15 percent, (1950 + 50) / 100 takes off 20 and leaves 110. At 100 percent
    // nothing would remain, so the lower bound of 1 keeps a success positive.
    return int(qMax<qint64>(1, delay - reduction));
}

DelayResults DelayTestService::adjustedResults() const
{
    const int percent = m_settings.effectiveDelayReductionPercent();
    // Without a reduction the raw results are already the answer and are returned as a copy.
    if (percent <= 0 || m_results.isEmpty())
        return m_results;
    DelayResults adjusted;
    for (const DelayResults::Entry &entry : m_results.entries())
        adjusted.set(entry.name, reduceDelay(entry.delay, percent));
    return adjusted;
}

void DelayTestService::notify()
{
    // The callback runs before the signal's slots.
    if (m_onChanged)
        m_onChanged();
    emit notified();
}

void DelayTestService::store(const QString &name, int delay)
{
    // Set before the signal, so a directly connected slot already finds the value in results().
    m_results.set(name, delay);
    emit resultStored(name, delay);
}

}  // namespace tamsel
