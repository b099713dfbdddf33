// The core configuration side of SubscriptionService: the choice of mode and
// the extraction of a panel's own proxy maps.

#include "config/AppConfigService.h"
#include "connection/SubscriptionService.h"
#include "core/ClashConfigService.h"
#include "util/Async.h"
#include "util/Log.h"
#include "util/Text.h"
#include "util/YamlReader.h"

namespace tamsel {

namespace {

const QString kTag = QStringLiteral("[SubscriptionService] ");

void log(const QString &text)
{
    appLog(kTag + text);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString separator()
{
    return QString(59, QChar(0x2550));
}

// A missing key and a JSON null both give the fallback. Other values go through textForm, so a
// name that YAML read as a number can still be logged.
QString textOr(const Json &object, const char *key, const QString &fallback)
{
    const Json *value = member(object, key);
    return value && !value->is_null() ? textForm(*value) : fallback;
}

}  // namespace

// A plain text search, not a parse: either marker anywhere is enough, so a text with only
// "mixed-port:" passes although it may hold no proxies to extract. Absent and empty texts give
// false, which is why the optional can be dereferenced after a true result.
bool SubscriptionService::isClashYaml(const std::optional<QString> &text)
{
    return text && !text->isEmpty()
           && (text->contains(QLatin1String("proxies:")) || text->contains(QLatin1String("mixed-port:")));
}

// Hands back the panel's proxy maps as parsed, options included, without the detour through
// ProxyNode. A root that is no map, a missing or non-list "proxies" and an exception from the
// reader all end as an empty array, which generateClashConfigFrom takes as its cue to try another
// mode.
Json SubscriptionService::extractRawProxies(const QString &text)
{
    try {
        log(QStringLiteral("📋 开始从 YAML 提取原始 proxies..."));
        const Json parsed = YamlReader::read(text);
        if (!parsed.is_object()) {
            log(QStringLiteral("⚠️ YAML 解析结果不是 Map"));
            return Json::array();
        }
        const Json *proxies = member(parsed, "proxies");
        if (!proxies || !proxies->is_array()) {
            log(QStringLiteral("⚠️ 未找到 proxies 列表"));
            return Json::array();
        }
        Json out = Json::array();
        // Entries that are not maps are dropped, so the result can be shorter than the list: two
        // maps and a bare string give 2.
        for (const Json &entry : *proxies) {
            if (entry.is_object())
                out.push_back(entry);
        }
        log(QStringLiteral("✅ 原始代理提取完成，共 ") + QString::number(out.size()) + QStringLiteral(" 个"));
        const QString unknown = QStringLiteral("unknown");
        // At most three are listed, with indexes from 0. For 5 proxies the log shows 0, 1 and 2,
        // then a remainder of 5 - 3 = 2.
        for (std::size_t i = 0; i < out.size() && i < 3; ++i) {
            const Json &proxy = out[i];
            log(QStringLiteral("  [") + QString::number(i) + QStringLiteral("] ") + textOr(proxy, "name", unknown)
                + QStringLiteral(" (") + textOr(proxy, "type", unknown) + QLatin1Char(')'));
            // Option keys only: the values hold paths, service names and reality short-ids.
            for (const char *key : {"ws-opts", "grpc-opts", "reality-opts"}) {
                const Json *options = member(proxy, key);
                if (!options)
                    continue;
                // An option that is present but not a map is logged with an empty key list.
                QStringList keys;
                if (options->is_object()) {
                    for (auto it = options->begin(); it != options->end(); ++it)
                        keys << QString::fromStdString(it.key());
                }
                log(QStringLiteral("      ↳ ") + QString::fromLatin1(key) + QStringLiteral(": [")
                    + keys.join(QStringLiteral(", ")) + QLatin1Char(']'));
            }
        }
        if (out.size() > 3)
            log(QStringLiteral("  ... 还有 ") + QString::number(out.size() - 3) + QStringLiteral(" 个代理"));
        return out;
    } catch (const std::exception &e) {
        log(QStringLiteral("❌ 提取原始代理失败: ") + errorText(e));
        log(QStringLiteral("堆栈: ") + QString::fromUtf8(typeid(e).name()));
    }
    return Json::array();
}

// Tries the modes in a fixed order and returns with the first that fits: patched panel text, raw
// proxies in the template, provider, then a build from the nodes. Subscription, text and user
// agent are taken by value because the coroutine suspends at its co_awaits and a caller's
// temporaries could be gone by then. The generator is a reference and has to outlive the call.
QCoro::Task<GeneratedClashConfig> SubscriptionService::generateClashConfigFrom(ClashConfigService &generator,
                                                                               Subscription subscription,
                                                                               std::optional<QString> cachedConfig,
                                                                               QString userAgent)
{
    AppConfigService &config = generator.appConfig();
    log(separator());
    log(QStringLiteral("generateClashConfig 开始"));
    log(QStringLiteral("节点数量: ") + QString::number(subscription.nodes.size()));
    log(QStringLiteral("_cachedConfig 是否为空: ") + boolText(!cachedConfig.has_value()));
    if (cachedConfig) {
        log(QStringLiteral("_cachedConfig 长度: ") + QString::number(cachedConfig->size()));
        log(QStringLiteral("包含 proxies: ") + boolText(cachedConfig->contains(QLatin1String("proxies:"))));
        log(QStringLiteral("包含 mixed-port: ") + boolText(cachedConfig->contains(QLatin1String("mixed-port:"))));
    }
    const bool clashYaml = isClashYaml(cachedConfig);
    if (clashYaml) {
        // Without rules URLs the panel's text is patched as a whole, so this exit neither extracts
        // proxies nor looks at the campus setting or the parsed nodes.
        if (!config.hasClashRulesUrls()) {
            log(QStringLiteral("🪄 未配置 clashRulesUrls：使用订阅返回的 Clash YAML + 应用补丁"));
            const QString patched = co_await generator.patchClashConfig(*cachedConfig);
            const GeneratedClashConfig result{patched, ClashConfigMode::passThrough};
            log(QStringLiteral("✅ 直通配置已修补完成"));
            log(separator());
            co_return result;
        }
        log(QStringLiteral("🎯 Clash YAML 模式：提取 proxies 注入内置模板"));
        generator.setRulesSources(config.clashRulesUrls());
        Json raw = extractRawProxies(*cachedConfig);
        log(QStringLiteral("📦 提取到 ") + QString::number(raw.size()) + QStringLiteral(" 个原始代理配置"));
        // An empty extraction is no error: control falls through to the modes below.
        if (!raw.empty()) {
            const QString text = co_await generator.generateClashConfigWithRawProxies(std::move(raw));
            const GeneratedClashConfig result{text, ClashConfigMode::rawProxies};
            log(QStringLiteral("✅ 使用内置模板 + 原始代理生成配置完成"));
            log(separator());
            co_return result;
        }
        log(QStringLiteral("⚠️ 未提取到代理，回退到标准解析模式"));
    }
    // Asked only after the two modes above are ruled out. The provider mode below is therefore
    // reached only for Clash text with rules URLs configured whose extraction came up empty;
    // Base64 or URI text goes on to the build from nodes.
    const bool campus = co_await config.hasCampusNetworkMappings();
    if (!campus && clashYaml && subscription.fetchUrl && !subscription.fetchUrl->isEmpty()) {
        log(QStringLiteral("🔗 使用 proxy-provider 模式（mihomo 原生解析节点）"));
        generator.setRulesSources(config.clashRulesUrls());
        // QMap::insert replaces the value of an equal key, so a custom "User-Agent" wins over the
        // application's own.
        QMap<QString, QString> headers{{QStringLiteral("User-Agent"), userAgent}};
        for (auto it = subscription.headers.cbegin(); it != subscription.headers.cend(); ++it)
            headers.insert(it.key(), it.value());
        const QString fetchUrl = *subscription.fetchUrl;
        const QString text = co_await generator.generateClashConfigWithProvider(headers, fetchUrl);
        const GeneratedClashConfig result{text, ClashConfigMode::provider};
        log(QStringLiteral("✅ Provider 配置生成完成，长度: ") + QString::number(result.text.size()));
        log(separator());
        co_return result;
    }
    log(QStringLiteral("使用客户端生成完整 Clash 配置") + (campus ? QStringLiteral("（校园网模式）") : QString()));
    log(QStringLiteral("节点列表 (") + QString::number(subscription.nodes.size()) + QStringLiteral(" 个):"));
    for (qsizetype i = 0; i < subscription.nodes.size(); ++i) {
        const ProxyNode &node = subscription.nodes[i];
        log(QStringLiteral("  [") + QString::number(i) + QStringLiteral("] ") + node.name + QStringLiteral(" (")
            + node.type + QStringLiteral(") ") + node.server + QLatin1Char(':') + QString::number(node.port));
    }
    // The list can be empty here, since text that is not Clash YAML arrives without passing the
    // hasClashRulesUrls check.
    generator.setRulesSources(config.clashRulesUrls());
    const QString text = co_await generator.generateFromNodes(subscription.nodes);
    const GeneratedClashConfig result{text, ClashConfigMode::clientBuilt};
    log(QStringLiteral("✅ Clash YAML 生成完成，长度: ") + QString::number(result.text.size()));
    log(separator());
    co_return result;
}

QCoro::Task<QString> SubscriptionService::generateClashConfig(ClashConfigService &generator, Subscription subscription)
{
    // Text and user agent are copied out of the service before the first co_await, so a fetch or
    // clearMemory that runs during generation cannot change the input halfway. The nodes come from
    // the caller, the text from the service's latest load.
    const std::optional<QString> cached = m_cachedConfig;
    const QString userAgent = m_context.userAgent();
    const GeneratedClashConfig result =
        co_await generateClashConfigFrom(generator, std::move(subscription), cached, userAgent);
    co_return copyOf(result.text);
}

}  // namespace tamsel
