#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

namespace tamsel {

class SecureStorage;
struct ConnectionFlags;

// Reads the user's connection preferences back from the secure store.
class ProxyStatePersistence {
public:
    struct RestoredState {
        QString node;
        QString modeLabel;
        bool tunEnabled = false;
        QString tunInterfaceName;
        bool ipv6Enabled = false;
    };

    static inline const QString kIpv6Key = QStringLiteral("proxy_ipv6_enabled");
    static inline const QString kFetchViaProxyKey = QStringLiteral("proxy_update_subscription");
    static inline const QString kRememberLastNodeKey = QStringLiteral("remember_last_node");

    // `initCustomRules` loads the custom rules, which the next generation reads.
    ProxyStatePersistence(SecureStorage &storage, std::function<QCoro::Task<>()> initCustomRules);

    // The stored choices; the defaults when anything fails. Never throws.
    QCoro::Task<RestoredState> restore();
    static RestoredState defaults();

private:
    SecureStorage &m_storage;
    std::function<QCoro::Task<>()> m_initCustomRules;
};

// The two process-wide switches from the store: fetching the subscription
// through the proxy, and, when stored, restoring the last node.
QCoro::Task<> loadProxySettings(SecureStorage &storage, ConnectionFlags &flags);
// Sets the switch first, then stores it.
QCoro::Task<> setFetchSubscriptionViaProxy(SecureStorage &storage, ConnectionFlags &flags, bool enabled);

}  // namespace tamsel
