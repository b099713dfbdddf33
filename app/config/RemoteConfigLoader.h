#pragma once

#include "config/AppConfig.h"
#include "config/CampusNetworkConfig.h"
#include "config/ConfigOrigin.h"
#include "config/DnsConfig.h"
#include "config/QuickLinksConfig.h"
#include "config/SSPanelConfig.h"
#include "config/SectionSource.h"
#include "config/ThemeConfig.h"
#include "config/UpdateInfo.h"
#include "net/HeaderMap.h"
#include "net/HttpResponse.h"
#include "util/Clock.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tamsel {

class HttpClient;

// Where the configuration is looked for, and how long each try may take. The
// built-in set comes from the build settings; tests and the command-line tool
// point it elsewhere.
struct RemoteConfigSettings {
    QStringList locations;
    QStringList dohResolvers;
    // A Qt resource or a file path.
    QString assetPath = QStringLiteral(":/assets/data/c.dat");
    Millis firstLocationTimeout{3000};
    Millis laterLocationTimeout{2000};
    Millis dohTimeout{5000};
    Millis urlTimeout{3000};

    static RemoteConfigSettings builtIn();
    // "a, b,,c" → ["a", "b", "c"]: parts trimmed, empty ones dropped, order kept.
    static QStringList splitList(const QString &text);
};

// Turns the configuration, wherever it lives, into one record: the locations in
// order, then the shipped asset, then the built-in default; it never fails. It
// also owns the fetch primitives of the sections that are loaded from elsewhere.
class RemoteConfigLoader {
public:
    // The dns section of the configuration current at the time of a lookup.
    using DnsSettingsSource = std::function<DnsConfig()>;
    // The User-Agent at the time of a request.
    using UserAgentSource = std::function<QString()>;

    using Origin = ConfigOrigin;

    RemoteConfigLoader(Clock &clock, RemoteConfigSettings settings, DnsSettingsSource dns, UserAgentSource userAgent);
    ~RemoteConfigLoader();
    RemoteConfigLoader(const RemoteConfigLoader &) = delete;
    RemoteConfigLoader &operator=(const RemoteConfigLoader &) = delete;

    const RemoteConfigSettings &settings() const { return m_settings; }

    QCoro::Task<AppConfig> loadConfig();
    QCoro::Task<AppConfig> loadLocalOrDefault();
    // Throws when the asset cannot be read or parsed.
    QCoro::Task<AppConfig> loadLocalConfig();
    // Plain JSON or protected content; throws "Failed to parse config content",
    // or the JSON or reading error of restored content.
    AppConfig parseConfigContent(const QString &content);

    // A URL (GET, status 200 only, else "HTTP <status>") or a DNS TXT name.
    QCoro::Task<QString> fetchText(QString source, std::optional<Millis> timeout = std::nullopt);
    // Never throws: absent on any failure.
    QCoro::Task<std::optional<QString>> fetchUrl(QString url);
    // Throws when every resolver fails.
    QCoro::Task<QString> fetchDnsTxt(QString name);
    std::optional<QString> restoreProtectedContent(const QString &content);
    static std::optional<QString> tryDecrypt(const QString &content, const QString &keyText, const QString &ivText);
    static QString configFingerprint(const QString &text);
    // HEAD with exactly the given headers on a client of its own; throws the client's error.
    static QCoro::Task<HttpResponse> httpHead(Clock &clock, QString url, HeaderMap headers, Millis timeout);

    // The sections loaded from elsewhere. Absent when nothing usable came;
    // throws when the fetch does (see each form).
    QCoro::Task<std::optional<QList<QuickLink>>> loadQuickLinks(SourceAddress source);
    QCoro::Task<std::optional<CampusNetworkConfig>> loadCampusNetwork(SourceAddress source);
    QCoro::Task<std::optional<ThemeConfig>> loadThemeConfig(SourceAddress source);
    QCoro::Task<std::optional<SSPanelConfig>> loadSSPanelConfig(SourceAddress source);
    QCoro::Task<std::optional<UpdateInfo>> loadUpdateInfo(SourceAddress source);

    // What the last successful parse left; a load that ends in the default keeps them.
    const std::optional<Json> &rawMap() const { return m_raw; }
    const QStringList &failedSectionKeys() const { return m_failedKeys; }
    int failedCount() const { return m_failedCount; }

    // Where the last loadConfig took its record from, and which location.
    Origin lastOrigin() const { return m_lastOrigin; }
    const QString &lastLocation() const { return m_lastLocation; }

private:
    // A direct client for one request, bounded as a whole; closed when the loader goes.
    std::shared_ptr<HttpClient> shortLivedClient(Millis bound);
    // A GET with the given headers; the response of any status, or the client's error.
    QCoro::Task<HttpResponse> get(QUrl url, HeaderMap headers, Millis bound);
    // A section's text, absent when none came. The quick links and the campus
    // table raise on a failed URL and never retry it by DNS; the other sections
    // treat a failed URL as no text and then try the DNS name.
    QCoro::Task<std::optional<QString>> fetchSectionText(QString tag, SourceAddress source);
    QCoro::Task<std::optional<QString>> fetchSectionTextOrDns(QString tag, SourceAddress source);
    // The asset as the log lines name it ("assets/data/c.dat").
    QString assetName() const;
    void logObjectSummary(const Json &object) const;
    void recordParse(const ConfigParseResult &result, const Json &object);

    Clock &m_clock;
    RemoteConfigSettings m_settings;
    DnsSettingsSource m_dns;
    UserAgentSource m_userAgent;
    std::optional<Json> m_raw;
    QStringList m_failedKeys;
    int m_failedCount = 0;
    Origin m_lastOrigin = Origin::none;
    QString m_lastLocation;
    std::vector<std::weak_ptr<HttpClient>> m_clients;
    Lifetime m_life;
};

}  // namespace tamsel
