#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace tamsel {

// The largest lateness of a 10 ms timer on the event loop while it lives:
// how long the loop was kept from the views at worst.
class StallMeter {
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { m_max = std::max(m_max, m_since.restart() - kTickMs); });
        m_since.start();
        m_timer.start();
    }
    qint64 maxMs() const { return m_max; }

private:
    static constexpr int kTickMs = 10;
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_max = 0;
};

}  // namespace tamsel
