#pragma once

#include "config/ClashRulesConfig.h"
#include "util/Clock.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace tamsel {

class AppConfigService;
class CustomRulesService;
class MixedPortSource;
class TemplateFetcher;

// The rule templates a core configuration builds on: the shipped one, the
// fallback when it cannot be used, and the remote templates the configuration
// names, downloaded once per set of sources; and the steps that turn the
// template into a working configuration: group filling, the pre-proxy group,
// the user's custom rules and the rules for the application's own hosts.
class ClashTemplateLoader {
public:
    static inline const QString kAssetPath = QStringLiteral(":/assets/data/r.dat");
    // A template host that accepts and never answers must not hold a connect up.
    static constexpr Millis kTemplateTimeout{15000};

    static inline const QString kPreProxyGroupName = QStringLiteral("🔒 前置代理");
    // The code-hosting site the geodata files come from: main site, raw files, release objects.
    static inline const QStringList kGeodataHostUrls = {QStringLiteral("https://github.com"),
                                                        QStringLiteral("https://raw.githubusercontent.com"),
                                                        QStringLiteral("https://objects.githubusercontent.com")};
    // The chat service of the support window: client host and relay host.
    static inline const QStringList kChatServiceUrls = {QStringLiteral("https://client.crisp.chat"),
                                                        QStringLiteral("https://client.relay.crisp.chat")};
    // Policies the core knows without a proxy or group of that name.
    static const QSet<QString> &builtinPolicies();

    // `assetPath` is a Qt resource or a file.
    ClashTemplateLoader(TemplateFetcher &fetcher, const MixedPortSource &proxyPort, int controllerPort,
                        AppConfigService &config, CustomRulesService &customRules, QString assetPath = kAssetPath);
    ~ClashTemplateLoader();
    ClashTemplateLoader(const ClashTemplateLoader &) = delete;
    ClashTemplateLoader &operator=(const ClashTemplateLoader &) = delete;

    // Entries without a URL are dropped; a different list clears the remote cache.
    void setRulesSources(const QList<ClashRulesConfig> &sources);
    const QList<ClashRulesConfig> &rulesSources() const { return m_rulesSources; }
    bool replaceMode() const { return m_replaceMode; }
    bool hasRemoteCache() const { return m_remoteTemplateCache.has_value(); }

    // The parsed asset (kept), or the fallback (not kept); never fails.
    QCoro::Task<Json> loadBuiltinTemplate();
    Json defaultConfig() const;
    // The merged remote template, or none; never fails.
    QCoro::Task<std::optional<Json>> loadRemoteTemplates();

    static Json mergeTemplate(const Json &base, const Json &overlay, bool replace);
    // Upper-cases a built-in policy ("direct", "reject", "reject-drop", "pass") in the third field.
    static QString normalizeRulePolicy(const QString &rule);

    // --- Groups and added rules ---

    // "/pattern/" with at least one character between the slashes.
    static bool isNodePattern(const QString &entry);
    // The pattern found anywhere in the name, ignoring letter case; an invalid pattern matches nothing.
    static bool matchesNodePattern(const QString &entry, const QString &nodeName);
    // Groups filled with the node names; a group left empty is dropped, and so
    // is every entry naming it, until no entry names a dropped group.
    static Json fillProxyGroups(const Json &groups, const QStringList &nodeNames);
    // Patterned groups point at the "subscription" provider with a filter.
    static Json fillProviderGroups(const Json &groups);
    // Puts the pre-proxy fallback group first; its last resorts are `target` (when there is one) and DIRECT.
    static void addPreProxyGroup(Json &config, const QStringList &preProxyNames, const std::optional<QString> &target);
    // The first written select group, else the first written group other than
    // the pre-proxy group, else DIRECT.
    static QString customRuleTarget(const Json &config);
    // Custom rules in front of the configuration's rules; never fails.
    void mergeCustomRules(Json &config) const;
    // The same with the configuration's knownPolicyNames already at hand.
    void mergeCustomRules(Json &config, const std::optional<QSet<QString>> &known) const;
    // Maps the policy field: PROXY/VORLA to the target, built-in policies to upper case.
    static QString mapRulePolicy(const QString &line, const QString &target);
    // Rules sending the application's own hosts through the pre-proxy group (forced mode only).
    void addApiDomainRules(Json &config) const;

    // Fields split at commas outside parentheses.
    static QStringList ruleFields(const QString &line);
    // The index of the field the core reads the policy from: 1 for MATCH, else 2.
    static qsizetype policyFieldIndex(const QStringList &fields);
    // The proxy and group names of the configuration plus the built-in policies.
    static QSet<QString> knownPolicyNames(const Json &config);
    // The rules whose policy names something known (SUB-RULE lines always stay); logs each left out.
    static Json keepResolvableRules(const Json &rules, const QSet<QString> &known);
    static Json keepResolvableRules(Json &&rules, const QSet<QString> &known);

private:
    QCoro::Task<std::optional<Json>> downloadTemplates();

    TemplateFetcher &m_fetcher;
    const MixedPortSource &m_proxyPort;
    int m_controllerPort;
    AppConfigService &m_config;
    CustomRulesService &m_customRules;
    QString m_assetPath;
    std::optional<Json> m_builtinTemplate;
    QList<ClashRulesConfig> m_rulesSources;
    std::optional<Json> m_remoteTemplateCache;
    bool m_replaceMode = false;
    Lifetime m_life;
};

}  // namespace tamsel
