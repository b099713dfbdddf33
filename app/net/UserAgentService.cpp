/*
 * Builds the User-Agent text from the product token, the version and the Windows name, then keeps
 * it for the life of the object. Callers that can wait use buildUserAgent(), which runs build()
 * through m_building; userAgent() answers at once with the cached or the fallback text. The device
 * read suspends build(), so m_life tells it on resumption whether the service still exists.
 */
#include "net/UserAgentService.h"

#include "BuildSettings.h"
#include "net/NetworkConfigSource.h"
#include "util/Log.h"
#include "util/Text.h"

namespace tamsel {

UserAgentService::UserAgentService(const NetworkConfigSource &config, DeviceInfoSource &device, QString version,
                                   QString applicationId)
    : m_config(config), m_device(device),
      m_version(version.isEmpty() ? QString::fromLatin1(build::kVersion) : std::move(version)),
      m_token(productToken(applicationId))
{}

UserAgentService::~UserAgentService()
{
    m_life.end();
}

QString UserAgentService::productToken(const QString &applicationId)
{
    // "qorv.tesmer.app" gives "tesmer"; "tesmer" alone is returned whole.
    const QStringList parts = applicationId.split(u'.');
    return parts.size() < 2 ? applicationId : parts[1];
}

QString UserAgentService::windowsProductName(const DeviceInfo &info)
{
    QString name = info.productName;
    // "Windows 10 Pro" with build 22631 becomes "Windows 11 Pro"; with build 19045 it stays as it
    // is.
    if (info.buildNumber > 21999)
        name.replace(QStringLiteral("10"), QStringLiteral("11"));
    return name;
}

QString UserAgentService::fallback() const
{
    return m_token + QStringLiteral("/1.0.0");
}

QString UserAgentService::userAgent() const
{
    return m_cached.value_or(fallback());
}

QCoro::Task<> UserAgentService::init()
{
    if (!m_cached)
        co_await buildUserAgent();
}

QCoro::Task<QString> UserAgentService::buildUserAgent()
{
    if (m_cached)
        co_return copyOf(*m_cached);
    co_return co_await m_building.run([this] { return build(); });
}

QCoro::Task<QString> UserAgentService::build()
{
    // The watch and the fallback text are taken before the first suspension. If the service is
    // destroyed during the read, only these locals may be used afterwards, not the members.
    const Lifetime::Watch alive = m_life.watch();
    const QString fallbackText = fallback();
    std::optional<DeviceInfo> info;
    QString failure;
    try {
        info = co_await m_device.read();
    } catch (const std::exception &e) {
        failure = errorText(e);
    }
    if (!alive.alive())
        co_return fallbackText;
    QString text = fallbackText;
    if (info) {
        text = m_token + u'/' + m_version + QStringLiteral(" (Windows; ") + windowsProductName(*info) + u')';
        const std::optional<QString> custom = m_config.customUserAgent();
        if (custom && !custom->isEmpty())
            text += u' ' + *custom;
        appLog(QStringLiteral("[UserAgentService] User-Agent: ") + text);
    } else {
        appLog(QStringLiteral("[UserAgentService] Failed to get User-Agent: ") + failure);
    }
    // A failed device read caches the fallback too, so it is not tried again. A text already
    // stored during the suspension is kept.
    if (!m_cached)
        m_cached = text;
    co_return copyOf(*m_cached);
}

}  // namespace tamsel
