#pragma once

#include "net/DeviceInfoSource.h"
#include "util/Async.h"
#include "util/Lifetime.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace tamsel {

class NetworkConfigSource;

// The one User-Agent of the application's requests, built once per process:
// "<product>/<version> (Windows; <product name>)[ <custom>]".
class UserAgentService {
public:
    static inline const QString kApplicationId = QStringLiteral("qorv.tesmer.app");

    UserAgentService(const NetworkConfigSource &config, DeviceInfoSource &device, QString version = {},
                     QString applicationId = kApplicationId);
    ~UserAgentService();
    UserAgentService(const UserAgentService &) = delete;
    UserAgentService &operator=(const UserAgentService &) = delete;

    // Builds the text when nothing is cached yet.
    QCoro::Task<> init();
    // The cached text, else builds, caches and returns it; never fails.
    QCoro::Task<QString> buildUserAgent();
    // The cached text, or the product token and "/1.0.0" while none is built (not cached).
    QString userAgent() const;
    bool isBuilt() const { return m_cached.has_value(); }

    // The second part of the dotted identifier, or the whole of it with fewer than two parts.
    static QString productToken(const QString &applicationId);
    // The product name, with "10" read as "11" on builds above 21999.
    static QString windowsProductName(const DeviceInfo &info);

private:
    QCoro::Task<QString> build();
    QString fallback() const;

    const NetworkConfigSource &m_config;
    DeviceInfoSource &m_device;
    QString m_version;
    QString m_token;
    std::optional<QString> m_cached;
    SingleFlight<QString> m_building;
    Lifetime m_life;
};

}  // namespace tamsel
