#include "core/GenerationEnv.h"
#include "standin/CoreHarness.h"
#include "util/YamlReader.h"

#include <QDir>

#include <gtest/gtest.h>

// Each generation mode's text, handed to the stand-in core as the client hands it.
using namespace tamsel;
using gentest::GenEnv;
using testutil::HttpFixtureReply;
using testutil::runSync;

namespace {

const char *kPanel = "proxies:\n"
                     "  - {name: 到期时间, type: ss, server: 127.0.0.1, port: 0}\n"
                     "  - {name: HK 1, type: ss, server: hk.example, port: 443, cipher: aes-128-gcm, password: p}\n"
                     "  - {name: JP 1, type: trojan, server: jp.example, port: 443, password: p}\n"
                     "proxy-groups:\n"
                     "  - {name: $app_name, type: select, proxies: [HK 1, JP 1, 到期时间]}\n"
                     "rules:\n  - MATCH,$app_name\n";

QStringList groupNames(const Json &config)
{
    QStringList names;
    for (const Json &group : config["proxy-groups"])
        names << textForm(group["name"]);
    return names;
}

}  // namespace

TEST(ConfigCore, EveryModesOutputIsAcceptedAndListsTheGroupsAsWritten)
{
    struct Case {
        const char *name;
        bool rulesUrls;
        bool panelText;
        bool fetchUrl;
        ClashConfigMode mode;
    };
    const Case cases[] = {
        {"pass-through", false, true, false, ClashConfigMode::passThrough},
        {"raw proxies", true, true, false, ClashConfigMode::rawProxies},
        {"provider", true, false, true, ClashConfigMode::provider},
        {"client-built", true, false, false, ClashConfigMode::clientBuilt},
    };
    for (const Case &c : cases) {
        // Kept in a variable because the REST request below must reach the same port the config
        // was generated with.
        const quint16 controller = standintest::freePort();
        GenEnv env(standintest::freePort(), controller);
        env.server.route("GET", "/t.yaml",
                         HttpFixtureReply::text("proxy-groups:\n  - {name: $app_name, type: select}\n"
                                                "  - {name: HK, type: url-test, url: http://127.0.0.1/generate_204, "
                                                "interval: 300, proxies: ['/hk/']}\n"
                                                "rules:\n  - DOMAIN,t.example,HK\n"));
        env.server.route("GET", "/sub.yaml", HttpFixtureReply::text(kPanel));
        env.load(c.rulesUrls ? env.rulesUrl("/t.yaml") : std::string("{}"));
        env.setCustomRules("DOMAIN,c.example,PROXY\n");
        ProxyNode hk;
        hk.id = hk.name = QStringLiteral("HK 2");
        hk.type = QStringLiteral("ss");
        hk.server = QStringLiteral("hk2.example");
        hk.port = 8388;
        hk.cipher = QStringLiteral("aes-128-gcm");
        hk.uuid = QStringLiteral("pw");
        // The provider row gets YAML without proxies, so its nodes have to come from the fetch
        // URL; the client-built row gets no text and relies on the node hk.
        const std::optional<QString> text =
            c.panelText ? std::optional<QString>(QString::fromUtf8(kPanel))
                        : (c.fetchUrl ? std::optional<QString>(QStringLiteral("mixed-port: 1\n")) : std::nullopt);
        const std::optional<QString> fetchUrl =
            c.fetchUrl ? std::optional<QString>(env.server.url("/sub.yaml").toString()) : std::nullopt;
        const GeneratedClashConfig out =
            env.generate(Subscription::cached({hk}, QDateTime::currentDateTimeUtc(), fetchUrl, {}), text);
        // A failed ASSERT leaves the test body, so the rows after it do not run; c.name tells
        // which row stopped it.
        ASSERT_EQ(clashConfigModeName(out.mode), clashConfigModeName(c.mode)) << c.name;
        const Json written = YamlReader::read(out.text);

        standintest::CoreProcess core;
        ASSERT_TRUE(core.startWithConfig(out.text.toUtf8(), QDir::tempPath())) << c.name << "\n"
                                                                               << core.err().toStdString() << "\n"
                                                                               << out.text.toStdString();
        const standintest::HttpResult proxies =
            standintest::rest("GET", controller, "/proxies", {}, "Bearer " + env.secret.value().toUtf8());
        ASSERT_EQ(proxies.status, 200) << c.name;
        const nlohmann::ordered_json listed = proxies.json()["proxies"];
        for (const QString &group : groupNames(written)) {
            ASSERT_TRUE(listed.contains(group.toStdString())) << c.name << ": " << group.toStdString();
            const auto &entry = listed[group.toStdString()];
            // Provider mode is left out because its groups draw nodes from the provider, which the
            // proxies list written in the config does not show. For the other modes the compact
            // dumps compare the order of the entries as well as their names.
            if (entry.contains("all") && written["proxy-groups"].is_array() && c.mode != ClashConfigMode::provider) {
                for (const Json &group2 : written["proxy-groups"]) {
                    if (textForm(group2["name"]) == group) {
                        EXPECT_EQ(dumpCompact(entry["all"]), dumpCompact(group2["proxies"])) << c.name;
                    }
                }
            }
        }
    }
}
