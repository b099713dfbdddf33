/*
 * Chooses which of the configured API base URLs is used and stores the choice with its time.
 * selectBestEndpoint() probes the URLs side by side and takes the fastest, switchEndpoint() moves
 * on to the next one under a growing cooldown, and loadCachedApi() hands back a stored choice that
 * is still fresh and configured. m_selectedUrl holds the current choice and takes precedence over
 * the first configured URL. The coroutines may outlive the manager, so after a co_await they check
 * a Lifetime watch or leave the members alone.
 */
#include "net/ApiEndpointManager.h"

#include "net/HttpClient.h"
#include "net/NetworkConfigSource.h"
#include "net/TransportError.h"
#include "net/UserAgentService.h"
#include "storage/SecureStorage.h"
#include "util/Async.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

namespace tamsel {

ApiEndpointManager::ApiEndpointManager(Clock &clock, SecureStorage &storage, const NetworkConfigSource &config,
                                       const UserAgentService &userAgent)
    : m_clock(clock), m_storage(storage), m_config(config), m_userAgent(userAgent)
{}

ApiEndpointManager::~ApiEndpointManager()
{
    m_life.end();
}

QString ApiEndpointManager::firstConfiguredApiUrl(const ApiSettings &settings)
{
    return settings.urls.isEmpty() ? kPlaceholderOrigin : settings.urls.first();
}

QString ApiEndpointManager::currentApiBaseUrl() const
{
    return m_selectedUrl ? *m_selectedUrl : firstConfiguredApiUrl(m_config.apiSettings());
}

// The list is taken by value because the coroutine still reads it after it was suspended. An empty
// list changes nothing and does not call failover; a single URL is taken without a probe and is
// not stored.
QCoro::Task<> ApiEndpointManager::selectBestEndpoint(QStringList urls, Failover failover)
{
    if (urls.isEmpty()) {
        appLog(QStringLiteral("[ApiEndpointManager] No API URLs configured"));
        co_return;
    }
    if (urls.size() == 1) {
        m_selectedUrl = urls.first();
        appLog(QStringLiteral("[ApiEndpointManager] Only one API URL, using: ") + urls.first());
        co_return;
    }
    const Lifetime::Watch alive = m_life.watch();
    appLog(QStringLiteral("[ApiEndpointManager] Testing %1 API endpoints...").arg(urls.size()));
    // Tasks start at once, so awaiting them one after the other still measures all together.
    std::vector<QCoro::Task<std::optional<qint64>>> probes;
    for (const QString &url : urls)
        probes.push_back(measureLatency(url));
    std::vector<std::optional<qint64>> latencies;
    for (auto &probe : probes)
        latencies.push_back(co_await std::move(probe));
    if (!alive.alive())
        co_return;

    std::optional<qsizetype> best;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const auto &latency = latencies[size_t(i)];
        appLog(QStringLiteral("[ApiEndpointManager] ") + urls[i] + QStringLiteral(" latency: ")
               + (latency ? QString::number(*latency) : QStringLiteral("failed")) + QStringLiteral("ms"));
        // The strict comparison lets the earlier URL win a tie: 80, 50 and 50 ms choose the
        // second.
        if (latency && (!best || *latency < *latencies[size_t(*best)]))
            best = i;
    }
    if (best) {
        const QString &winner = urls[*best];
        m_selectedUrl = winner;
        co_await saveSelectedApi(winner);
        if (!alive.alive())
            co_return;
        appLog(QStringLiteral("[ApiEndpointManager] ✅ Selected optimal API: ") + winner + QStringLiteral(" (")
               + QString::number(*latencies[size_t(*best)]) + QStringLiteral("ms)"));
        co_return;
    }
    appLog(QStringLiteral("[ApiEndpointManager] ⚠️ All API tests failed!"));
    // Without a failover the first URL is selected and stored although its probe failed. With one,
    // m_selectedUrl stays as it was and the rest is up to the callback.
    if (!failover) {
        m_selectedUrl = urls.first();
        co_await saveSelectedApi(urls.first());
        if (!alive.alive())
            co_return;
        appLog(QStringLiteral("[ApiEndpointManager] Using first URL as fallback: ") + urls.first());
        co_return;
    }
    appLog(QStringLiteral("[ApiEndpointManager] 🔄 Triggering failover callback..."));
    co_await failover();
}

// Answers the milliseconds until the response, or none on an exception or a server error. Members
// are read only before the co_await, so no Lifetime watch is needed.
QCoro::Task<std::optional<qint64>> ApiEndpointManager::measureLatency(QString url)
{
    HttpClientSettings settings;
    settings.totalTimeout = kLatencyLimit;
    // Leaves the verdict to the status check below: a 404 still shows a reachable server, a 503
    // does not.
    settings.maxAcceptedStatus = 599;
    for (const auto &[name, value] : m_config.customHeadersForScope(CustomHeaderScope::all, false))
        settings.defaultHeaders.set(name, value);
    settings.defaultHeaders.set(QStringLiteral("User-Agent"), m_userAgent.userAgent());
    auto client = HttpClient::create(m_clock, HttpRoute::direct(), std::move(settings), {});

    QElapsedTimer stopwatch;
    stopwatch.start();
    try {
        HttpRequest request;
        request.method = "HEAD";
        request.url = urlFromText(url);
        const HttpResponse response = co_await client->send(std::move(request));
        if (response.statusCode >= 500)
            co_return std::nullopt;
        co_return stopwatch.elapsed();
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[ApiEndpointManager] Latency test failed for ") + url + QStringLiteral(": ")
               + errorText(e));
    }
    co_return std::nullopt;
}

QCoro::Task<> ApiEndpointManager::saveSelectedApi(QString url)
{
    const QString now = QString::number(m_clock.nowMs());
    SecureStorage &storage = m_storage;
    try {
        // One change: the store rewrites off the UI thread, and nothing here
        // may touch the store again after it resumes.
        QList<std::pair<QString, QString>> entries{{kSelectedUrlKey, url}, {kSelectedTimeKey, now}};
        co_await storage.writeAll(std::move(entries));
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[ApiEndpointManager] Error saving cached API: ") + errorText(e));
    }
}

// Only answers the stored URL; m_selectedUrl is not set here.
QCoro::Task<std::optional<QString>> ApiEndpointManager::loadCachedApi(QStringList urls)
{
    const Lifetime::Watch alive = m_life.watch();
    // The second read starts after a suspension, when the manager may be gone, so the storage is
    // reached through a local reference and must itself outlive the manager.
    SecureStorage &storage = m_storage;
    try {
        const std::optional<QString> url = co_await storage.read(kSelectedUrlKey);
        const std::optional<QString> time = co_await storage.read(kSelectedTimeKey);
        if (!alive.alive() || !url || !time)
            co_return std::nullopt;
        bool whole = false;
        const qint64 savedMs = time->toLongLong(&whole);
        if (!whole)
            co_return std::nullopt;
        if (m_clock.nowMs() - savedMs > kCacheLifetime.count()) {
            appLog(QStringLiteral("[ApiEndpointManager] Cached API expired, will re-test"));
            co_return std::nullopt;
        }
        if (urls.contains(*url))
            co_return url;
        appLog(QStringLiteral("[ApiEndpointManager] Cached API not in current config, will re-test"));
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[ApiEndpointManager] Error loading cached API: ") + errorText(e));
    }
    co_return std::nullopt;
}

// Storage errors are not caught here: they reach the awaiting caller, and m_selectedUrl then keeps
// its value.
QCoro::Task<> ApiEndpointManager::clearCachedApi()
{
    const Lifetime::Watch alive = m_life.watch();
    SecureStorage &storage = m_storage;
    co_await storage.remove(kSelectedUrlKey);
    co_await storage.remove(kSelectedTimeKey);
    if (alive.alive())
        m_selectedUrl.reset();
}

std::optional<QString> ApiEndpointManager::switchEndpoint(const QStringList &urls, const QString &current)
{
    if (urls.size() < 2)
        return std::nullopt;
    // Doubles with each bounce and stops growing at four: 2000, 4000, 8000, 16000, then 32000 ms.
    const qint64 cooldownMs = 2000LL << std::clamp(m_bounceCount, 0, 4);
    const qint64 now = m_clock.nowMs();
    // During the cooldown the present choice is the answer, so several requests failing together
    // do not run through the whole list.
    if (m_lastSwitchMs && now - *m_lastSwitchMs < cooldownMs)
        return m_selectedUrl;
    const qsizetype index = urls.indexOf(current);
    // An unknown URL leads to the first one, and the last wraps round: index 2 of 3 gives 3 % 3 =
    // 0.
    const QString next = index < 0 ? urls.first() : urls[(index + 1) % urls.size()];
    if (next == current)
        return std::nullopt;
    // The endpoint last switched to is now being left itself. After a switch from A to B, leaving
    // B makes the count 1, so the next switch has to wait 4000 ms.
    if (m_lastSwitchedTo == current) {
        ++m_bounceCount;
        appLog(QStringLiteral("[ApiEndpointManager] ⚠️ 端点来回切换 (第%1次)，冷却 %2ms")
                   .arg(m_bounceCount)
                   .arg(cooldownMs));
    } else {
        m_bounceCount = 0;
    }
    m_selectedUrl = next;
    m_lastSwitchMs = now;
    m_lastSwitchedTo = next;
    appLog(QStringLiteral("[ApiEndpointManager] 🔄 API 端点切换: ") + current + QStringLiteral(" → ") + next);
    // Not awaited: the switch already holds in memory, and a failed save is only logged.
    runDetached(saveSelectedApi(next), QStringLiteral("[ApiEndpointManager] Error saving cached API: "));
    return next;
}

std::optional<QString> ApiEndpointManager::switchToNextApiUrl()
{
    return switchEndpoint(m_config.apiUrls(), currentApiBaseUrl());
}

// The time of the last switch stays, so the shortest cooldown of 2000 ms still applies to the next
// one.
void ApiEndpointManager::resetBounces()
{
    m_bounceCount = 0;
    m_lastSwitchedTo.reset();
}

}  // namespace tamsel
