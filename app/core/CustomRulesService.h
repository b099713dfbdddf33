#pragma once

#include "net/HttpClient.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace tamsel {

class SecureStorage;

// The user's own routing rules: the local rule text and remote rule lists,
// compiled into one ordered list of rule lines that a core configuration
// puts before its template's rules. Everything lives in the secure store.
class CustomRulesService {
public:
    static inline const QString kLocalKey = QStringLiteral("custom_rules_local");
    static inline const QString kRemoteUrlsKey = QStringLiteral("custom_rules_remote_urls");
    static inline const QString kRemoteCacheKey = QStringLiteral("custom_rules_remote_cache");
    static inline const QString kMergedKey = QStringLiteral("custom_rules_cached_merged");
    static inline const QString kHashKey = QStringLiteral("custom_rules_hash");
    static inline const QString kDefaultPolicy = QStringLiteral("Vorla");
    static constexpr Millis kFetchTimeout{10000};

    // The client should go straight to the host; its time-out settings are not used.
    CustomRulesService(SecureStorage &storage, std::shared_ptr<HttpClient> http,
                       HttpClient::UserAgentProvider userAgent);
    ~CustomRulesService();
    CustomRulesService(const CustomRulesService &) = delete;
    CustomRulesService &operator=(const CustomRulesService &) = delete;

    // Reads the store again; absent keys leave the URLs, the cache and the merged rules as they were.
    QCoro::Task<> init();

    QStringList remoteUrls() const { return m_remoteUrls; }
    QStringList mergedRules() const { return m_merged; }
    QString localRules() const { return m_localRules; }
    std::optional<QString> hash() const { return m_hash; }
    // The lines the editor lists: trimmed, without empty and "#" lines.
    QStringList localRuleLines() const;
    // The lines last fetched from the URL; none when it has no cache.
    QStringList remoteRulesOf(const QString &url) const;

    static QStringList compileRules(const QString &text);
    // MD5 of the merged lines joined with "|", as lower-case hex.
    QString computeHash() const;
    static QString hashOf(const QStringList &rules);
    // Stores the hash of the current merged rules; the write is not awaited.
    void updateHash();

    // The number of rules fetched, or -1 when nothing was added.
    QCoro::Task<int> addRemoteUrl(QString url);
    QCoro::Task<> removeRemoteUrl(QString url);
    // Fetches every URL again; answers how many failed (those keep their cache).
    QCoro::Task<int> refreshRemoteRules();
    QCoro::Task<> removeLocalRule(int index);
    QCoro::Task<> clearLocalRules();
    QCoro::Task<> addStructuredRule(QString type, QString value, QString policy);

    // None on a transport failure, a time-out or a status other than 200.
    QCoro::Task<std::optional<QStringList>> fetchRemoteRules(QString url);
    QCoro::Task<> saveRemoteState();
    QCoro::Task<> mergeRules();

private:
    SecureStorage &m_storage;
    std::shared_ptr<HttpClient> m_http;
    HttpClient::UserAgentProvider m_userAgent;
    QString m_localRules;
    QStringList m_remoteUrls;
    QStringList m_merged;
    std::optional<QString> m_hash;
    Json m_remoteCache = Json::object();  // URL to its rule lines, in the order they came
    Lifetime m_life;
};

}  // namespace tamsel
