/*
 * Takes a snapshot of the proxy and port state, compares it with the last one written and prints
 * it as a JSON line. The caller's extra keys are part of the snapshot, so a change in them alone
 * also counts as a change.
 */
#pragma once

#include "cli/CliCommand.h"
#include "cli/ConnectionSession.h"
#include "connection/ProxyServiceState.h"
#include "util/Json.h"

#include <functional>
#include <utility>

namespace tamsel::cli {

// The state lines of a connection session: at start, on request, and whenever
// a notification changed them. `extend` adds keys of the caller's own, `write`
// prints the line.
class ConnectionStatePrinter {
public:
    explicit ConnectionStatePrinter(ConnectionSession &session, std::function<void(Json &)> extend = {},
                                    std::function<void(const Json &)> write = writeJsonLine)
        : m_session(session), m_extend(std::move(extend)), m_write(std::move(write))
    {}

    void print(bool always)
    {
        const Json state = snapshot();
        // The remembered value starts as JSON null, which equals no object, so the first call
        // prints in either mode.
        if (!always && state == m_last)
            return;
        // Forced prints are remembered too, so a notification that follows with the same state
        // stays quiet.
        m_last = state;
        // The event key is added to a separate object, which keeps the remembered snapshot
        // comparable with the next one.
        Json line = Json::object();
        line["event"] = "state";
        for (auto it = state.begin(); it != state.end(); ++it)
            line[it.key()] = it.value();
        m_write(line);
    }

private:
    Json snapshot() const
    {
        const ProxyServiceState &state = m_session.proxy.state();
        Json out = Json::object();
        out["status"] = proxyStateName(state.status().state());
        out["coreReady"] = state.coreReady;
        out["selectedNode"] = state.selectedNode.toStdString();
        out["modeLabel"] = state.modeLabel.toStdString();
        out["tunEnabled"] = state.tunEnabled;
        out["tunInterfaceName"] = state.tunInterfaceName.toStdString();
        out["mixedPort"] = m_session.core.portService.currentPort();
        out["controllerPort"] = m_session.core.ports.controllerPort;
        if (m_extend)
            m_extend(out);
        return out;
    }

    ConnectionSession &m_session;
    std::function<void(Json &)> m_extend;
    std::function<void(const Json &)> m_write;
    Json m_last;
};

}  // namespace tamsel::cli
