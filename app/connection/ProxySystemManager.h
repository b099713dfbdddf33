#pragma once

#include "util/Clock.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

namespace tamsel {

class CoreApiClient;
class CoreController;
class ProxyGroupManager;
class ProxyServiceState;
class SecureStorage;

// The hand-off bytes of one configuration.
using ConfigBytes = QByteArray;

// The connection's steps that talk to the core: the liveness test, the wait for
// the core's API, the first start with its listener, the routing mode, the node
// in the main group and the saving of the node and mode choice. The steps that
// fail throw CoreError with the text the user sees.
class ProxySystemManager {
public:
    struct Dependencies {
        ProxyServiceState &state;
        CoreController &controller;
        CoreApiClient &api;
        ProxyGroupManager &groups;
        SecureStorage &storage;
        Clock &clock;
    };

    static inline const QString kSelectedNodeKey = QStringLiteral("selected_node");
    static inline const QString kSelectedModeKey = QStringLiteral("selected_mode");
    // The main group when the map names none.
    static inline const QString kFallbackGroup = QStringLiteral("Tamsel");

    // The liveness test's bound: a core that accepts and never answers is not alive.
    static constexpr Millis kLivenessLimit{3000};
    static constexpr Millis kApiRequestLimit{3000};
    static constexpr Millis kFirstApiPause{200};
    static constexpr Millis kMaxApiPause{2000};

    explicit ProxySystemManager(Dependencies deps);
    ~ProxySystemManager();
    ProxySystemManager(const ProxySystemManager &) = delete;
    ProxySystemManager &operator=(const ProxySystemManager &) = delete;

    // A started core whose GET /version gives a non-empty body; never throws.
    QCoro::Task<bool> isCoreRunning();
    // Until GET /proxies lists the expected number of entries for `nodeCount`
    // real nodes; false when the time limit passes first. Never throws.
    QCoro::Task<bool> waitForApiReady(int nodeCount);
    QCoro::Task<> startCoreAndListener(ConfigBytes config);
    // "全局", "直连" or anything else for rule mode; global mode also points
    // GLOBAL at the main group.
    QCoro::Task<> applyMode(QString modeLabel);
    // Selects the node ("自动选择": the automatic group) in the main group.
    QCoro::Task<> setNode(QString node);
    // Stores the node and mode choice; a failure is only logged.
    QCoro::Task<> saveState();

    // 2 for no real node, the count for 1 to 4, half of it from 5 on.
    static int expectedProxyCount(int nodeCount);
    // 30 s with real nodes, else 10 s.
    static Millis apiReadyLimit(int nodeCount);
    // 1.5 times the pause, held between 200 ms and 2 s.
    static Millis nextApiPause(Millis pause);
    // "global", "direct" or "rule".
    static QString coreMode(const QString &modeLabel);
    // An empty answer or one that carries the success code.
    static bool isSuccessAnswer(const QString &answer);

    int apiFailureCount() const { return m_apiFailureCount; }

private:
    struct MainGroup {
        Json groups;
        QString name;
    };
    // The group map and its main group, or the fallback name when it has none;
    // the fallback name and no groups when the lookup fails.
    QCoro::Task<MainGroup> mainGroup();

    ProxyServiceState &m_state;
    CoreController &m_controller;
    CoreApiClient &m_api;
    ProxyGroupManager &m_groups;
    SecureStorage &m_storage;
    Clock &m_clock;
    int m_apiFailureCount = 0;
    Lifetime m_life;
};

}  // namespace tamsel
