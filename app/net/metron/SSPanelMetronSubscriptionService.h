#pragma once

#include "config/SSPanelConfig.h"
#include "net/metron/SSPanelMetronSettingsSource.h"
#include "net/v2board/BaseApi.h"
#include "util/Clock.h"

#include <QRandomGenerator>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace tamsel {

// Finds the SSPanel-Metron subscription link: on a configured mirror that
// answers, the last good one first, else the panel's own link. One per process;
// the last good mirror is kept in memory only.
class SSPanelMetronSubscriptionService {
public:
    static constexpr Millis kProbeTimeout{3000};

    // `random` orders the mirrors; tests seed it.
    SSPanelMetronSubscriptionService(PanelServices services, const SSPanelMetronSettingsSource &settings, Clock &clock,
                                     QRandomGenerator random = QRandomGenerator::securelySeeded());

    // Never throws.
    QCoro::Task<std::optional<QString>> getSubscribeUrl();
    QCoro::Task<std::optional<QString>> pickCustomSource(SSPanelSubscriptionConfig config,
                                                         std::optional<QString> token);
    // HEAD on the URL within 3 s: any status below 500 passes. Never throws.
    QCoro::Task<bool> probeUrl(QString url);

    const std::optional<QString> &lastGoodMirror() const { return m_lastGood; }

    // The URL with the token's path segment (else its last one) shown as "[REDACTED]".
    static QString redactToken(const QString &url, const std::optional<QString> &token);

private:
    PanelServices m_services;
    const SSPanelMetronSettingsSource &m_settings;
    Clock &m_clock;
    QRandomGenerator m_random;
    std::optional<QString> m_lastGood;
};

}  // namespace tamsel
