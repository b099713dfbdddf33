/*
 * Names the connection states and wraps one of them in a small value type that can be compared.
 * Factories cover running, stopped and error; the two transitional states go through the explicit
 * constructor.
 */
#pragma once

namespace tamsel {

// The connection status.
enum class ProxyState {
    stopped,
    starting,
    running,
    stopping,
    error,
};

// "stopped", "starting", "running", "stopping" or "error".
constexpr const char *proxyStateName(ProxyState state)
{
    switch (state) {
    case ProxyState::stopped:
        return "stopped";
    case ProxyState::starting:
        return "starting";
    case ProxyState::running:
        return "running";
    case ProxyState::stopping:
        return "stopping";
    case ProxyState::error:
        return "error";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; without
    // it that call would run off the function's end, which is undefined behaviour.
    return "stopped";
}

// An immutable record of one status; it carries nothing else.
class ProxyStateRecord {
public:
    constexpr explicit ProxyStateRecord(ProxyState state) : m_state(state) {}

    static constexpr ProxyStateRecord running() { return ProxyStateRecord(ProxyState::running); }
    static constexpr ProxyStateRecord stopped() { return ProxyStateRecord(ProxyState::stopped); }
    static constexpr ProxyStateRecord error() { return ProxyStateRecord(ProxyState::error); }

    constexpr ProxyState state() const { return m_state; }
    constexpr bool operator==(const ProxyStateRecord &other) const = default;

private:
    ProxyState m_state;
};

}  // namespace tamsel
