#pragma once

#include "config/ClashRulesConfig.h"
#include "util/Clock.h"
#include "util/Json.h"
#include "util/Lifetime.h"

#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace tamsel {

class MixedPortSource;
class TemplateFetcher;

// The rule templates a core configuration builds on: the shipped one, the
// fallback when it cannot be used, and the remote templates the configuration
// names, downloaded once per set of sources.
class ClashTemplateLoader {
public:
    static inline const QString kAssetPath = QStringLiteral(":/assets/data/r.dat");
    // A template host that accepts and never answers must not hold a connect up.
    static constexpr Millis kTemplateTimeout{15000};

    // `assetPath` is a Qt resource or a file.
    ClashTemplateLoader(TemplateFetcher &fetcher, const MixedPortSource &proxyPort, int controllerPort,
                        QString assetPath = kAssetPath);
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

private:
    QCoro::Task<std::optional<Json>> downloadTemplates();

    TemplateFetcher &m_fetcher;
    const MixedPortSource &m_proxyPort;
    int m_controllerPort;
    QString m_assetPath;
    std::optional<Json> m_builtinTemplate;
    QList<ClashRulesConfig> m_rulesSources;
    std::optional<Json> m_remoteTemplateCache;
    bool m_replaceMode = false;
    Lifetime m_life;
};

}  // namespace tamsel
