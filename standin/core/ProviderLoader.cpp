/*
 * Downloads the provider lists in parallel and collects their proxies by provider name. start()
 * sends one request per provider, onFinished() handles each reply, and m_pending counts those
 * outstanding. The last reply hands the collected map to the callback by move, so a loader serves
 * one start().
 */
#include "ProviderLoader.h"

#include "LogSink.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>

#include <yaml-cpp/yaml.h>

namespace tamsel::standin {

ProviderLoader::ProviderLoader(std::vector<ProviderDef> providers, QObject *parent)
    : QObject(parent), m_providers(std::move(providers))
{
    m_network.setProxy(QNetworkProxy::NoProxy);
}

void ProviderLoader::start(Done done)
{
    m_done = std::move(done);
    m_pending = m_providers.size();
    if (m_pending == 0) {
        // With no providers there is no reply to wait for; the zero timer still runs the callback
        // from the event loop, not inside start().
        QTimer::singleShot(0, this, [this] { m_done(std::move(m_loaded)); });
        return;
    }
    for (const auto &provider : m_providers) {
        QNetworkRequest request(QUrl(QString::fromStdString(provider.url)));
        request.setTransferTimeout(kTimeoutMs);
        for (const auto &[name, value] : provider.headers)
            request.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
        QNetworkReply *reply = m_network.get(request);
        // The lambda holds its own copy of `provider`, so it does not depend on the loop variable
        // when the reply arrives.
        connect(reply, &QNetworkReply::finished, this, [this, provider, reply] { onFinished(provider, reply); });
    }
}

void ProviderLoader::onFinished(const ProviderDef &provider, QNetworkReply *reply)
{
    reply->deleteLater();
    // The URL is not logged: subscription URLs carry a token.
    const std::string what = "provider " + provider.name + ": ";
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reply without a network error still fails unless its status is exactly 200.
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        LogSink::warning(what + "fetch failed: "
                         + (reply->error() != QNetworkReply::NoError ? reply->errorString().toStdString()
                                                                     : "HTTP " + std::to_string(status)));
    } else {
        try {
            const YAML::Node root = YAML::Load(reply->readAll().toStdString());
            if (!root.IsMap())
                throw CoreConfig::Error("not a YAML mapping");
            std::size_t skipped = 0;
            auto proxies = readProxyList(child(root, "proxies"), &skipped);
            LogSink::info(what + std::to_string(proxies.size()) + " proxies loaded"
                          + (skipped ? ", " + std::to_string(skipped) + " without name or type skipped" : ""));
            m_loaded[provider.name] = std::move(proxies);
        } catch (const std::exception &e) {
            // Nothing is stored for a provider that fails, and ProxyModel::build() passes over
            // providers missing from the map.
            LogSink::warning(what + "content not usable: " + e.what());
        }
    }
    // Must be reached on success and failure alike, or the callback would never run.
    if (--m_pending == 0)
        m_done(std::move(m_loaded));
}

}  // namespace tamsel::standin
