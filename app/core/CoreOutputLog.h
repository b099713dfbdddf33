#pragma once

#include "util/Clock.h"

#include <QString>

namespace tamsel {

// Logs the core's output under a shared limit for both streams: ten ordinary
// chunks a minute, while chunks that carry a warning marker always pass.
class CoreOutputLog {
public:
    static constexpr int kChunksPerWindow = 10;
    static constexpr Millis kWindow{60'000};

    explicit CoreOutputLog(const Clock &clock) : m_clock(clock) { reset(); }

    // Counts 0 and a fresh window from now.
    void reset();
    // `tag` is "[mihomo stdout]" or "[mihomo stderr]"; the text is already trimmed.
    void offer(const QString &tag, const QString &chunk);

    static bool isAlwaysLogged(const QString &chunk);

private:
    const Clock &m_clock;
    int m_logged = 0;
    int m_suppressed = 0;
    qint64 m_windowEndMs = 0;
};

}  // namespace tamsel
