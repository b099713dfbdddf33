/*
 * Counts crashes and reports when the limit is reached, dropping the count once a full window has
 * passed since the latest one. Because the age is taken from the latest crash, crashes at 0, 4 and
 * 8 minutes still add up to three.
 */
#include "core/CrashWindow.h"

namespace tamsel {

bool CrashWindow::isTripped()
{
    if (m_lastCrashMs && m_clock.nowMs() - *m_lastCrashMs >= kWindow.count())
        reset();
    return m_count >= kLimit;
}

void CrashWindow::recordCrash()
{
    ++m_count;
    m_lastCrashMs = m_clock.nowMs();
}

void CrashWindow::reset()
{
    m_count = 0;
    m_lastCrashMs.reset();
}

}  // namespace tamsel
