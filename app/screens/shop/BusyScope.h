#pragma once

namespace tamsel {

// Counts a piece of work under way for as long as it lives, so that whoever
// waits for a holder to settle sees what is still running.
class BusyScope {
public:
    explicit BusyScope(int &count) : m_count(count) { ++m_count; }
    ~BusyScope() { --m_count; }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    int &m_count;
};

}  // namespace tamsel
