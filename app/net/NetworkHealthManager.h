#pragma once

#include "net/HttpClient.h"
#include "net/NetworkPeers.h"
#include "util/Clock.h"
#include "util/Lifetime.h"

#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace tamsel {

// After a request with a mandatory pre-proxy had to go direct, keeps panel
// traffic direct and probes the pre-proxy every 10 s until it works again.
class NetworkHealthManager {
public:
    // Receives (useProxy, port): the panel service's route switch.
    using SwitchCallback = std::function<void(bool useProxy, std::optional<int> port)>;

    static constexpr Millis kProbeInterval{10'000};
    static constexpr Millis kProbeTimeout{5'000};
    static QUrl defaultProbeUrl();

    NetworkHealthManager(Clock &clock, NetworkPeers peers, SwitchCallback onSwitch, QUrl probeUrl = defaultProbeUrl());
    ~NetworkHealthManager();
    NetworkHealthManager(const NetworkHealthManager &) = delete;
    NetworkHealthManager &operator=(const NetworkHealthManager &) = delete;

    void setSwitchCallback(SwitchCallback onSwitch) { m_onSwitch = std::move(onSwitch); }

    // Goes direct and starts probing; nothing when already checking.
    void start();
    // Ends probing without switching.
    void stop();
    QCoro::Task<> probe();

    bool isChecking() const { return m_checking; }
    bool isTimerActive() const { return m_timer && m_timer->isActive(); }

private:
    void dropProbeClient();

    Clock &m_clock;
    NetworkPeers m_peers;
    SwitchCallback m_onSwitch;
    QUrl m_probeUrl;
    bool m_checking = false;
    std::unique_ptr<Timer> m_timer;
    std::shared_ptr<HttpClient> m_probeClient;
    Lifetime m_life;
};

}  // namespace tamsel
