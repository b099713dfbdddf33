#pragma once

#include "CoreConfig.h"
#include "ProxyModel.h"

#include <QNetworkAccessManager>
#include <QObject>

#include <functional>
#include <vector>

class QNetworkReply;

namespace tamsel::standin {

// Fetches the proxy providers over HTTP and keeps their proxies in memory only.
// A provider that fails is logged and stays empty, as the core goes on without it.
class ProviderLoader : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(ProxyModel::ProviderProxies)>;

    static constexpr int kTimeoutMs = 10000;

    explicit ProviderLoader(std::vector<ProviderDef> providers, QObject *parent = nullptr);

    // `done` runs on the event loop once every provider has answered or failed.
    void start(Done done);

private:
    void onFinished(const ProviderDef &provider, QNetworkReply *reply);

    QNetworkAccessManager m_network;
    std::vector<ProviderDef> m_providers;
    ProxyModel::ProviderProxies m_loaded;
    std::size_t m_pending = 0;
    Done m_done;
};

}  // namespace tamsel::standin
