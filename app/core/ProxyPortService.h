#pragma once

#include "core/CoreError.h"

#include <QCoro/QCoroTask>

#include <QList>

#include <functional>
#include <utility>

namespace tamsel {

class SecureStorage;

// A refused port choice: out of range, or taken by another program.
class PortSettingError : public CoreError {
public:
    enum class Kind { invalidArgument, state };
    PortSettingError(Kind kind, const QString &message) : CoreError(message), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The core's mixed port: the user's choice, loaded once per run and checked
// before it is stored.
class ProxyPortService {
public:
    static inline const QString kStorageKey = QStringLiteral("proxy_port");
    static constexpr int kMinPort = 1024;
    static constexpr int kMaxPort = 65535;

    // Whether a pre-proxy runs beside the core, at the mixed port + 1.
    using PreProxyActive = std::function<bool()>;

    ProxyPortService(SecureStorage &storage, int defaultPort, PreProxyActive preProxyActive);

    int currentPort() const { return m_currentPort; }
    bool portChanged() const { return m_portChanged; }
    // The connect path reads the flag and clears it in one step.
    bool takePortChanged() { return std::exchange(m_portChanged, false); }

    // Only the first call of a run reads the stored value.
    QCoro::Task<> init();
    // A port given for this run only (the command line): nothing is stored and
    // init no longer reads the stored choice.
    void useForRun(int port)
    {
        m_currentPort = port;
        m_loaded = true;
    }
    // Throws PortSettingError; a failed write of the choice is passed on as CoreError.
    QCoro::Task<> setPort(int port);

    // Whether a listening socket can be bound on 127.0.0.1 at the port right now.
    static bool isPortAvailable(int port);

private:
    SecureStorage &m_storage;
    PreProxyActive m_preProxyActive;
    int m_currentPort;
    bool m_loaded = false;
    bool m_portChanged = false;
};

}  // namespace tamsel
