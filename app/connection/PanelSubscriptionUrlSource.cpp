/*
 * Gets the subscription link from one of two panel back ends, chosen by the configuration on each
 * call. Both branches end in the same kind of answer: a link with an empty message, or no link
 * with a message. Neither falls back to the other.
 */
#include "connection/PanelSubscriptionUrlSource.h"

#include "config/AppConfigService.h"
#include "config/SSPanelConfig.h"
#include "net/metron/SSPanelMetronSettingsSource.h"
#include "net/metron/SSPanelMetronSubscriptionService.h"
#include "net/v2board/UserApi.h"
#include "util/Log.h"

namespace tamsel {

QCoro::Task<SubscriptionUrlAnswer> PanelSubscriptionUrlSource::subscriptionUrl()
{
    if (m_config.isSSPanelMetron()) {
        const std::optional<QString> url = co_await m_metron.getSubscribeUrl();
        // A missing link and an empty one both count as failure, so a successful answer holds a
        // non-empty link.
        if (url && !url->isEmpty()) {
            // The link carries the user's token, so the log gets the redacted form.
            appLog(QStringLiteral("[SubscriptionService] SSPanel 订阅 URL: ")
                   + SSPanelMetronSubscriptionService::redactToken(*url, std::nullopt));
            co_return SubscriptionUrlAnswer{url, QString(),
                                            hasUsableSubscriptionSources(m_settings.sspanelSubscriptionConfig())};
        }
        appLog(QStringLiteral("[SubscriptionService] SSPanel 获取订阅 URL 失败"));
        co_return SubscriptionUrlAnswer{std::nullopt, QStringLiteral("SSPanel 获取订阅 URL 失败"), false};
    }
    const ApiResult<SubscribeInfo> info = co_await m_userApi.getSubscribeInfo();
    if (!info.success || !info.data)
        co_return SubscriptionUrlAnswer{std::nullopt, info.message.value_or(QString()), false};
    // An answer without a link is a failed one.
    if (!info.data->subscribeUrl || info.data->subscribeUrl->isEmpty())
        co_return SubscriptionUrlAnswer{std::nullopt, QStringLiteral("subscribe_url 为空"), false};
    co_return SubscriptionUrlAnswer{info.data->subscribeUrl, QString(), false};
}

}  // namespace tamsel
