#pragma once

#include "util/Lifetime.h"

#include <functional>

namespace tamsel {

// Counts one piece of a page holder's work while it runs, so that whoever waits
// for the holder to settle sees what is still under way. The work may outlive
// the page (a request still on the wire when the page closes): at its end the
// guard counts down and tells the holder only while the holder still lives.
class BusyGuard {
public:
    BusyGuard(int &count, Lifetime::Watch holder, std::function<void()> ended = {})
        : m_count(count), m_holder(std::move(holder)), m_ended(std::move(ended))
    {
        ++m_count;
    }
    ~BusyGuard() { release(); }
    BusyGuard(const BusyGuard &) = delete;
    BusyGuard &operator=(const BusyGuard &) = delete;

    // The work stops counting here, before its end; a second call does nothing.
    void release()
    {
        if (m_released)
            return;
        m_released = true;
        if (!m_holder.alive())
            return;
        --m_count;
        if (m_ended)
            m_ended();
    }

private:
    int &m_count;
    Lifetime::Watch m_holder;
    std::function<void()> m_ended;
    bool m_released = false;
};

}  // namespace tamsel
