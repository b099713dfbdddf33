#include "config/AppConfigService.h"
#include "connection/ProxyNode.h"
#include "core/ClashConfigService.h"
#include "core/ControllerSecret.h"
#include "core/CustomRulesService.h"
#include "core/TemplateFetcher.h"
#include "logging/LogService.h"
#include "net/HttpClient.h"
#include "net/NetworkPeers.h"
#include "platform/AppFolders.h"
#include "platform/PlatformCredentialStore.h"
#include "storage/SecureStorage.h"
#include "util/Clock.h"
#include "util/Json.h"

#include <QFile>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

// Client-built generation for 10,000 nodes of mixed schemes with transport
// options: built-in groups plus five region pattern groups, a cached remote
// template of 5,000 rules and 100 custom rules, with file logging on. The goal
// is under 150 ms of CPU.
namespace {

using namespace tamsel;

// Parallel to kPatterns: entry i of both tables belongs to the same region. The loops count to 5
// and the node names use i % 5, so both tables must keep five entries in the same order. A node
// named with entry 0 matches the first alternative of pattern 0.
const char *const kRegions[] = {"🇭🇰 香港", "🇯🇵 日本", "🇸🇬 新加坡", "🇺🇸 美国", "🇹🇼 台湾"};
const char *const kPatterns[] = {"香港|hk", "日本|jp", "新加坡|sg", "美国|us", "台湾|tw"};

struct FixedPort final : MixedPortSource {
    int mixedPort() const override { return 7890; }
};

// Answers every template request with the same body.
class FixedTemplate final : public TemplateFetcher {
public:
    explicit FixedTemplate(QByteArray body) : m_body(std::move(body)) {}
    // Ignores the address and the time limit and never suspends, so no network time enters the
    // measurement. Only body and url are set; the other response fields keep their defaults.
    QCoro::Task<HttpResponse> get(QUrl url, Millis) override
    {
        HttpResponse response;
        response.body = m_body;
        response.url = url;
        co_return response;
    }

private:
    QByteArray m_body;
};

QByteArray builtinTemplate()
{
    QByteArray yaml =
        "mixed-port: 7890\nallow-lan: false\nmode: rule\nlog-level: info\n"
        "external-controller: 127.0.0.1:9090\ndns:\n  enable: true\nproxies: []\nproxy-groups:\n"
        "  - {name: $app_name, type: select, proxies: ['♻️ 自动选择', DIRECT]}\n"
        "  - {name: ♻️ 自动选择, type: url-test, url: http://www.gstatic.com/generate_204, interval: 300}\n";
    // Appends one url-test group per region. For i = 0 its proxies entry becomes '/香港|hk/', the
    // pattern standing between slashes where a node name would otherwise be.
    for (int i = 0; i < 5; ++i)
        yaml += "  - {name: " + QByteArray(kRegions[i])
                + ", type: url-test, url: http://www.gstatic.com/generate_204, "
                  "interval: 300, proxies: ['/"
                + QByteArray(kPatterns[i]) + "/']}\n";
    yaml += "rules:\n  - GEOIP,CN,DIRECT\n  - MATCH,$app_name\n";
    return yaml;
}

QByteArray remoteTemplate()
{
    QByteArray yaml = "rules:\n";
    // Even rules point at the $app_name placeholder and odd ones at DIRECT: rule 0 ends in
    // $app_name, rule 1 in DIRECT.
    for (int i = 0; i < 5000; ++i)
        yaml +=
            "  - DOMAIN-SUFFIX,site" + QByteArray::number(i) + ".example," + (i % 2 ? "DIRECT" : "$app_name") + "\n";
    return yaml;
}

QList<ProxyNode> nodes()
{
    const char *const types[] = {"vmess", "vless", "trojan", "ss", "hysteria2"};
    QList<ProxyNode> out;
    // Region and type both follow i % 5, so each region has a single type, while the transport
    // follows i % 2. As 5 and 2 share no factor, ten nodes in a row cover every pairing of region
    // and transport.
    for (int i = 0; i < 10000; ++i) {
        ProxyNode node;
        node.id = QString::number(i);
        node.name = QStringLiteral("%1 %2 | 专线").arg(QString::fromUtf8(kRegions[i % 5])).arg(i);
        node.type = QString::fromLatin1(types[i % 5]);
        node.server = QStringLiteral("n%1.example.net").arg(i);
        node.port = 443;
        // The index fills the first block as eight hex digits, which keeps the ids distinct: 255
        // gives 000000ff.
        node.uuid = QStringLiteral("%1-4c2e-8d1f-a7b3-000000000000").arg(i, 8, 16, QLatin1Char('0'));
        node.cipher = QStringLiteral("aes-128-gcm");
        Json params = Json::object();
        if (i % 2) {
            params["network"] = "ws";
            params["path"] = "/ws";
            params["host"] = "cdn.example.net";
            params["ws-path"] = "/ws";
        } else {
            params["network"] = "grpc";
            params["serviceName"] = "svc";
        }
        params["sni"] = "sni.example.net";
        node.additionalParams = params;
        out << node;
    }
    return out;
}

// The members are built in the order they are declared, and later ones take earlier ones by
// reference, so the order must stay. The temporary folder comes first and is therefore removed
// last.
struct Env {
    QTemporaryDir dir;
    FixedAppFolders folders{dir.path()};
    SystemClock clock;
    LogService logs{folders, clock};
    MemoryCredentialStore platform;
    SecureStorage storage{folders, platform};
    FixedPort port;
    FixedTemplate fetcher{remoteTemplate()};
    AppConfigService config;
    ControllerSecret secret;
    CustomRulesService customRules{storage, HttpClient::create(clock, HttpRoute::direct(), {}, {}), {}};
    std::unique_ptr<ClashConfigService> service;

    Env()
    {
        logs.init(true);
        const QString asset = dir.filePath(QStringLiteral("template.yaml"));
        QFile file(asset);
        file.open(QIODevice::WriteOnly);
        file.write(builtinTemplate());
        file.close();
        QString rules;
        for (int i = 0; i < 100; ++i)
            rules += QStringLiteral("DOMAIN-SUFFIX,custom%1.example,%2\n").arg(i).arg(i % 2 ? "DIRECT" : "PROXY");
        // The rules must be in storage before init() and mergeRules() run on them.
        QCoro::waitFor(storage.write(CustomRulesService::kLocalKey, rules));
        QCoro::waitFor(customRules.init());
        QCoro::waitFor(customRules.mergeRules());
        service = std::make_unique<ClashConfigService>(config, fetcher, port, 9090, secret, customRules, asset);
        service->setRulesSources({ClashRulesConfig{
            QStringLiteral("https://rules.example/t.yaml"), {}, QStringLiteral("merge"), QStringLiteral("high")}});
    }
};

void BM_GenerateFromNodes(benchmark::State &state)
{
    Env env;
    // Takes the first range(0) nodes; an argument above 10,000 would still give 10,000.
    const QList<ProxyNode> list = nodes().mid(0, state.range(0));
    // The first run fills the template caches, as the first connect does.
    QCoro::waitFor(env.service->generateFromNodes(list));
    env.logs.flush();
    qsizetype length = 0;
    for (auto _ : state) {
        // Keeps only the size, and only that of the last run, for the chars counter below.
        length = QCoro::waitFor(env.service->generateFromNodes(list)).size();
        state.PauseTiming();
        env.logs.flush();
        state.ResumeTiming();
    }
    state.counters["chars"] = double(length);
}
// Without UseRealTime the CPU time of the benchmark's own thread governs the run, which fits a
// goal stated in CPU time.
BENCHMARK(BM_GenerateFromNodes)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
