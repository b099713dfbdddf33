/*
 * Turns the panel's user info into one subscription link. getSubscribeUrl fetches the user, hands
 * the token and the configured sources to pickCustomSource, and falls back to the link inside the
 * user info when that yields nothing. With several sources, pickCustomSource asks probeUrl about
 * one domain after another and stops at the first that answers. The last good domain and the
 * random generator are state kept between calls, so one call's outcome changes the order the next
 * one tries. Links pass through redactToken before they are logged.
 */
#include "net/metron/SSPanelMetronSubscriptionService.h"

#include "config/RemoteConfigLoader.h"
#include "net/NetworkConfigSource.h"
#include "net/UserAgentService.h"
#include "net/metron/SSPanelMetronUserApi.h"
#include "util/Log.h"
#include "util/Text.h"

#include <QUrl>

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[SSPanelMetronSubscriptionService] ");

}  // namespace

// Settings and clock are held by reference, so both must outlive this object and its running
// coroutines.
SSPanelMetronSubscriptionService::SSPanelMetronSubscriptionService(PanelServices services,
                                                                   const SSPanelMetronSettingsSource &settings,
                                                                   Clock &clock, QRandomGenerator random)
    : m_services(services), m_settings(settings), m_clock(clock), m_random(random)
{}

QString SSPanelMetronSubscriptionService::redactToken(const QString &url, const std::optional<QString> &token)
{
    QStringList parts = url.split(u'?');
    QStringList segments = parts[0].split(u'/');
    qsizetype at = -1;
    for (qsizetype i = segments.size() - 1; i >= 3 && at < 0; --i) {
        if (token && !token->isEmpty() && segments[i].compare(*token, Qt::CaseInsensitive) == 0)
            at = i;
    }
    // Without a token match the last non-empty segment is masked, which also copes with a trailing
    // slash. A URL with no path leaves `at` at -1 and is returned unchanged.
    for (qsizetype i = segments.size() - 1; i >= 3 && at < 0; --i) {
        if (!segments[i].isEmpty())
            at = i;
    }
    if (at < 0)
        return url;
    segments[at] = QStringLiteral("[REDACTED]");
    parts[0] = segments.join(u'/');
    // Parts after a question mark are put back as they were.
    return parts.join(u'?');
}

QCoro::Task<std::optional<QString>> SSPanelMetronSubscriptionService::getSubscribeUrl()
{
    try {
        SSPanelMetronUserApi api(m_services);
        const SSPanelMetronResult<SSPanelMetronUserInfo> info = co_await api.getUserInfo();
        if (!info.success || !info.data) {
            appLog(kTag + QStringLiteral("获取用户信息失败"));
            co_return std::nullopt;
        }
        // This reference points into `info`, which stays in the coroutine frame, so it remains
        // valid across the co_await below.
        const SSPanelMetronUserInfo &user = *info.data;
        const SSPanelSubscriptionConfig config = m_settings.sspanelSubscriptionConfig();
        if (hasUsableSubscriptionSources(config)) {
            const std::optional<QString> token = user.ssrSubToken;
            const std::optional<QString> url = co_await pickCustomSource(config, token);
            if (url)
                co_return *url;
            appLog(kTag + QStringLiteral("自定义订阅源全部不可用，回退到默认逻辑"));
        }
        if (user.subInfo && !user.subInfo->link.isEmpty()) {
            // The clash link wins when present, but a non-empty plain link is required before
            // either is considered.
            const QString result = user.subInfo->clash.value_or(user.subInfo->link);
            appLog(kTag + QStringLiteral("获取到订阅链接: ") + redactToken(result, user.ssrSubToken));
            co_return result;
        }
        appLog(kTag + QStringLiteral("用户信息中无订阅链接"));
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("Get subscribe url error: ") + errorText(e));
    }
    co_return std::nullopt;
}

// Both arguments are taken by value because the coroutine suspends while probing and a caller's
// references might be gone by then.
QCoro::Task<std::optional<QString>> SSPanelMetronSubscriptionService::pickCustomSource(SSPanelSubscriptionConfig config,
                                                                                       std::optional<QString> token)
{
    if (!token || token->isEmpty()) {
        appLog(kTag + QStringLiteral("token 为空，无法构建订阅 URL"));
        co_return std::nullopt;
    }
    QList<SSPanelSubscriptionSource> sources = config.usableSources();
    if (sources.isEmpty())
        co_return std::nullopt;
    // A lone source is returned without a probe and leaves m_lastGood untouched. There is nothing
    // to choose between, and an unbuildable URL gives nullopt.
    if (sources.size() == 1) {
        const std::optional<QString> url = sources.first().buildUrl(*token);
        if (url)
            appLog(kTag + QStringLiteral("单源模式: ") + redactToken(*url, token));
        co_return url;
    }
    QList<SSPanelSubscriptionSource> order;
    if (m_lastGood) {
        for (qsizetype i = 0; i < sources.size(); ++i) {
            if (sources[i].domain == *m_lastGood) {
                appLog(kTag + QStringLiteral("⭐ 优先使用上次成功源: ") + sources[i].domain);
                // takeAt shortens the list being walked, so the loop has to end here. It also
                // keeps this source out of the shuffle and from being tried twice.
                order.append(sources.takeAt(i));
                break;
            }
        }
    }
    // A fresh shuffle of the others on every call.
    for (qsizetype i = sources.size() - 1; i > 0; --i)
        sources.swapItemsAt(i, qsizetype(m_random.bounded(quint32(i + 1))));
    order += sources;
    for (const SSPanelSubscriptionSource &source : order) {
        const std::optional<QString> url = source.buildUrl(*token);
        if (!url)
            continue;
        appLog(kTag + QStringLiteral("🔄 测试订阅源: ") + source.domain);
        // The probe goes to the bare domain, not to the built URL that carries the token.
        const bool reachable = co_await probeUrl(source.domain);
        if (reachable) {
            m_lastGood = source.domain;
            appLog(kTag + QStringLiteral("✅ 订阅源可用: ") + source.domain);
            co_return url;
        }
        appLog(kTag + QStringLiteral("❌ 订阅源不可达: ") + source.domain);
        // The comparison keeps a different remembered domain when this one fails; a dead favourite
        // is forgotten so that the next call does not start with it.
        if (m_lastGood == source.domain)
            m_lastGood.reset();
    }
    co_return std::nullopt;
}

QCoro::Task<bool> SSPanelMetronSubscriptionService::probeUrl(QString url)
{
    try {
        HeaderMap headers{{QStringLiteral("User-Agent"), m_services.userAgent.userAgent()}};
        for (const auto &[name, value] : m_services.config.customHeadersForScope(CustomHeaderScope::all, false))
            headers.set(name, value);
        const HttpResponse response = co_await RemoteConfigLoader::httpHead(m_clock, url, headers, kProbeTimeout);
        // A 404 or 403 passes too, since it shows that the host answers; 502 fails.
        co_return response.statusCode < 500;
    } catch (const std::exception &e) {
        appLog(kTag + QStringLiteral("HEAD 测试失败 ") + url + QStringLiteral(": ") + errorText(e));
    }
    co_return false;
}

}  // namespace tamsel
