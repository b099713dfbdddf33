#pragma once

#include "util/Clock.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace tamsel {

// Applies edited routing rules to a running connection: the connection is made
// again once the edits have paused for half a second. One per process, so that
// a reload scheduled from the editor still runs after the editor has closed.
class RulesReloadScheduler {
public:
    static constexpr Millis kDelay{500};

    struct Peers {
        Clock &clock;
        // Whether the connection is running now.
        std::function<bool()> running;
        std::function<QCoro::Task<bool>()> reconnect;
    };

    explicit RulesReloadScheduler(Peers peers);
    ~RulesReloadScheduler();
    RulesReloadScheduler(const RulesReloadScheduler &) = delete;
    RulesReloadScheduler &operator=(const RulesReloadScheduler &) = delete;

    // Nothing while the connection is stopped: the next connect reads the rules.
    // Otherwise restarts the wait; when it ends, one reconnect.
    void schedule();
    bool isPending() const;

private:
    Peers m_peers;
    std::unique_ptr<Timer> m_timer;
};

}  // namespace tamsel
