#include "support/CrispService.h"

#include "config/AppConfigService.h"
#include "support/CustomerServiceData.h"
#include "util/Log.h"

namespace tamsel {

CrispService::CrispService(const AppConfigService &config, QString embedUrl, OpenPage openPage)
    : m_config(config), m_embedUrl(std::move(embedUrl)), m_openPage(std::move(openPage))
{}

bool CrispService::isEnabled() const
{
    const std::optional<QString> id = m_config.crispWebsiteId();
    return id && !id->isEmpty();
}

QCoro::Task<> CrispService::open()
{
    if (!isEnabled()) {
        appLog(QStringLiteral("[CrispService] Crisp 未配置"));
        co_return;
    }
    co_await openChat(*m_config.crispWebsiteId());
}

QCoro::Task<> CrispService::openChat(QString websiteId)
{
    const QString url = CustomerServiceData::crispChatUrl(m_embedUrl, websiteId, m_user);
    // The e-mail and nickname stay out of the log.
    appLog(QStringLiteral("[CrispService] Windows 打开 Crisp 聊天: ")
           + CustomerServiceData::crispUrlForLog(m_embedUrl, websiteId));
    auto opened = m_openPage(QStringLiteral("在线客服"), url);
    co_await std::move(opened);
}

}  // namespace tamsel
