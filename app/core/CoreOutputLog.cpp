/*
 * Forwards output chunks to the application log while holding ordinary ones to a quota per window.
 * Each call to offer first closes an expired window, reporting how many chunks were held back, and
 * then judges the new chunk against the counts. Marked chunks neither use up the quota nor are
 * stopped by it.
 */
#include "core/CoreOutputLog.h"

#include "util/Log.h"

namespace tamsel {

void CoreOutputLog::reset()
{
    m_logged = 0;
    m_suppressed = 0;
    m_windowEndMs = m_clock.nowMs() + kWindow.count();
}

bool CoreOutputLog::isAlwaysLogged(const QString &chunk)
{
    static const QString kMarkers[] = {
        QStringLiteral("[TUN]"),       QStringLiteral("level=warning"), QStringLiteral("level=error"),
        QStringLiteral("level=fatal"), QStringLiteral("panic:"),        QStringLiteral("runtime error:"),
    };
    for (const QString &marker : kMarkers) {
        if (chunk.contains(marker))
            return true;
    }
    return false;
}

void CoreOutputLog::offer(const QString &tag, const QString &chunk)
{
    const qint64 now = m_clock.nowMs();
    // No timer runs: the report on suppressed chunks waits for the first chunk after the window's
    // end.
    if (now > m_windowEndMs) {
        if (m_suppressed > 0)
            appLog(tag + QStringLiteral(" [限流] 上一分钟抑制了 ") + QString::number(m_suppressed)
                   + QStringLiteral(" 条日志"));
        m_logged = 0;
        m_suppressed = 0;
        m_windowEndMs = now + kWindow.count();
    }
    if (!isAlwaysLogged(chunk)) {
        if (m_logged >= kChunksPerWindow) {
            ++m_suppressed;
            return;
        }
        ++m_logged;
    }
    appLog(tag + QLatin1Char(' ') + chunk);
}

}  // namespace tamsel
