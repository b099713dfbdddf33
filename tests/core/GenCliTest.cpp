/*
 * Runs the gen commands of the command line tool as a child process and judges them by exit code,
 * standard output and standard error. Each test writes its input files to a temporary folder,
 * serves remote lists from a local server and passes both as arguments. Successful rules, template
 * and nodes runs print one line of JSON, which CliEnv::run checks and parses; config prints YAML
 * and is therefore run directly. Wrong usage or input must end with code 2, one line on standard
 * error and nothing on standard output.
 */
#include "support/HttpFixtureServer.h"
#include "support/TestUtil.h"
#include "util/Json.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// tesmer-cli gen, run as a real child process against local hosts.
using namespace tamsel;
using testutil::HttpFixtureReply;
using testutil::HttpFixtureServer;

namespace {

QString cli()
{
    // The tool is looked for beside the test executable, so both have to be built into the same
    // folder.
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tesmer-cli"));
}

// The folder and everything written to it vanish with the environment, so a store under it lasts
// for several runs within a test but never into the next test.
struct CliEnv {
    QTemporaryDir dir;
    HttpFixtureServer server;

    QString file(const QString &name, const QByteArray &content)
    {
        const QString path = dir.filePath(name);
        testutil::writeFile(path, content);
        return path;
    }
    QString url(const char *path) const { return server.url(path).toString(); }
    // Standard output as one JSON value; the run must succeed.
    Json run(const QStringList &args)
    {
        const auto result = testutil::runCommand(cli(), QStringList{"gen"} + args);
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        // The text must end in a newline and hold no other one, so the JSON is printed compactly
        // on a single line.
        EXPECT_TRUE(result.out.endsWith('\n'));
        EXPECT_EQ(result.out.count('\n'), 1);
        return parseJson(result.out);
    }
};

}  // namespace

TEST(GenCli, RulesCompileATextAndRunTheServiceOverAStoreInOrder)
{
    CliEnv env;
    const QString text = env.file("rules.txt", "payload:\n  - DOMAIN,a.com\n# c\nPROCESS-NAME,x,DIRECT\n");
    EXPECT_EQ(dumpCompact(env.run({"rules", "--text", text})), R"({"rules":["DOMAIN,a.com,Vorla"]})");

    env.server.route("GET", "/list.txt", HttpFixtureReply::text("DOMAIN-SUFFIX,r.com,🚀 节点选择\nGEOIP,CN\n"));
    const QString store = env.dir.filePath("store/nested");
    const QString local = env.file("local.txt", "# mine\n\nDOMAIN,l.com,DIRECT\n");
    // The options act from left to right. The second --add of the same URL is refused, and
    // --remove-local 0 hits l.com from the --local file, because s.com was appended behind it.
    const Json first = env.run({"rules", "--store", store, "--local", local, "--add", env.url("/list.txt"),
                                "--structured", "DOMAIN-SUFFIX", "s.com", "PROXY", "--add", env.url("/list.txt"),
                                "--remove-local", "0", "--add", env.url("/missing")});
    // One entry for each action in order: an add gives its rule count or -1, the others give null.
    // The --local option gets no entry, so six options leave five results.
    EXPECT_EQ(dumpCompact(first["results"]), "[2,null,-1,null,-1]");
    EXPECT_EQ(dumpCompact(first["localRuleLines"]), R"(["DOMAIN-SUFFIX,s.com,PROXY"])");
    EXPECT_EQ(dumpCompact(first["remoteUrls"]), "[\"" + env.url("/list.txt").toStdString() + "\"]");
    EXPECT_EQ(dumpCompact(first["merged"]),
              R"(["DOMAIN-SUFFIX,s.com,PROXY","DOMAIN-SUFFIX,r.com,🚀 节点选择","GEOIP,CN,Vorla"])");
    EXPECT_EQ(first["hash"].get<std::string>().size(), 32u);

    // The next run reads the same store; with the list gone the refresh keeps its cache.
    env.server.close();
    // A separate process, so all it knows of the list comes from the store folder. The refresh
    // fails against the closed server and the cached rules remain.
    const Json second = env.run({"rules", "--store", store, "--refresh", "--clear-local"});
    EXPECT_EQ(dumpCompact(second["results"]), "[null,null]");
    EXPECT_EQ(dumpCompact(second["merged"]), R"(["DOMAIN-SUFFIX,r.com,🚀 节点选择","GEOIP,CN,Vorla"])");
    EXPECT_EQ(dumpCompact(second["localRuleLines"]), "[]");
    EXPECT_NE(second["hash"], first["hash"]);
    const Json third = env.run({"rules", "--store", store, "--remove", env.url("/list.txt")});
    EXPECT_EQ(dumpCompact(third["merged"]), "[]");
    // The MD5 of empty input, since removing the last URL leaves no rule to hash.
    EXPECT_EQ(third["hash"], "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(GenCli, TemplateMergesRemoteSourcesOnceAndFallsBackForAnUnusableFile)
{
    CliEnv env;
    env.server.route(
        "GET", "/t.yaml",
        HttpFixtureReply::text("allow-lan: true\ndns:\n  listen: 0.0.0.0:53\nrules:\n  - DOMAIN,t.com,direct\n"));
    // The JSON is put together from pieces because the port of the local server is known only at
    // run time.
    const QString config = env.file(
        "app.json", QByteArray(R"({"clashRulesUrls":[{"url":")") + env.url("/t.yaml").toUtf8()
                        + R"(","mode":"merge"}],"dns":{"enabled":true,"nameservers":["https://9.9.9.9/dns-query"]}})");
    const Json merged = env.run({"template", "--config", config, "--repeat", "3", "--ipv6"});
    // Three repeats must share one download, so the fetched source is kept between them within the
    // process.
    EXPECT_EQ(env.server.requestCount(), 1);
    // The target direct from the fetched file comes out in upper case, and the catch-all MATCH
    // still stands last, since rules behind it would never be reached.
    EXPECT_EQ(merged["rules"][0], "DOMAIN,t.com,DIRECT");
    EXPECT_EQ(merged["rules"].back(), "MATCH,$app_name");
    // The remote file asks for LAN access and a DNS listener on all interfaces. Neither gets
    // through: the LAN flag is off and the listener is bound to loopback, with its port 53 kept.
    EXPECT_EQ(merged["allow-lan"], false);
    EXPECT_EQ(merged["dns"]["listen"], "127.0.0.1:53");
    EXPECT_EQ(dumpCompact(merged["dns"]["nameserver"]), R"(["https://9.9.9.9/dns-query"])");
    EXPECT_EQ(merged["ipv6"], true);
    // The key order is part of the output, so the JSON type has to keep insertion order; a sorted
    // one would start with allow-lan.
    EXPECT_EQ(merged.begin().key(), "mixed-port");

    // Two kinds of unusable file: one that does not exist and one whose YAML is a list where a map
    // is needed. Both lead to the same built-in template without an error, and --port still
    // applies.
    for (const QString &path : {env.dir.filePath("none.yaml"), env.file("list.yaml", "- a\n")}) {
        const Json fallback = env.run({"template", "--template", path, "--port", "7001"});
        EXPECT_EQ(fallback["mixed-port"], 7001);
        EXPECT_EQ(fallback["external-controller"], "127.0.0.1:19415");
        EXPECT_EQ(dumpCompact(fallback["rules"]), R"(["GEOIP,CN,DIRECT","MATCH,$app_name"])");
        EXPECT_EQ(fallback["ipv6"], false);
    }
}

TEST(GenCli, NodesConvertWithTheCampusReplacement)
{
    CliEnv env;
    // The first node carries an upper-case type, an empty cipher and its password under uuid. The
    // odd entries n, b and z are accepted but do not show up in the result.
    const QString nodes = env.file("nodes.json", R"([
        {"name":"A","type":"SS","server":"a.example","port":8388,"uuid":"pw","cipher":"",
         "additionalParams":{"obfs":"http","obfs-host":"h.com","n":1,"b":true,"z":null}},
        {"type":"hy2","server":"sub.a.example","port":443,"uuid":"p2"},
        {}])");
    const QString config = env.file(
        "app.json",
        R"({"campusNetwork":[{"domain":"a.example","ip":"10.0.0.9"},{"domain":"a.example","ip":"10.0.0.8"}]})");
    const Json out = env.run({"nodes", "--nodes", nodes, "--config", config});
    EXPECT_EQ(out["replaced"], 1);
    ASSERT_EQ(out["proxies"].size(), 3u);
    EXPECT_EQ(dumpCompact(out["proxies"][0]),
              R"({"name":"A","type":"ss","server":"10.0.0.9","port":8388,"cipher":"aes-256-gcm","password":"pw",)"
              R"("plugin":"obfs","plugin-opts":{"mode":"http","host":"h.com"},"udp":true})");
    // The alias hy2 is written out as hysteria2, and a node without a name is named by its
    // position counted from one.
    EXPECT_EQ(dumpCompact(out["proxies"][1]),
              R"({"name":"节点2","type":"hysteria2","server":"sub.a.example","port":443,"password":"p2","udp":true})");
    EXPECT_EQ(out["proxies"][2]["type"], "ss");

    const QString sub = env.file("sub.txt", "trojan://secret@a.example:443?sni=a.example&type=ws&path=%2Fw#T1\n");
    const Json fromSub = env.run({"nodes", "--sub", sub, "--config", config});
    EXPECT_EQ(fromSub["replaced"], 1);
    EXPECT_EQ(fromSub["proxies"][0]["server"], "10.0.0.9");
    // Only the server address changes; sni keeps the domain, which the TLS handshake still has to
    // name.
    EXPECT_EQ(fromSub["proxies"][0]["sni"], "a.example");
    EXPECT_EQ(fromSub["proxies"][0]["network"], "ws");
}

TEST(GenCli, BadUsageOrInputExitsWithTwoAndOneLine)
{
    CliEnv env;
    const QString good = env.file("good.txt", "DOMAIN,a.com\n");
    const QString notJson = env.file("bad.json", "{oops");
    const QString object = env.file("object.json", "{}");
    const QString wrongType = env.file("wrong.json", R"([{"name":1}])");
    const QString badPort = env.file("port.json", R"([{"port":70000}])");
    const QString badParams = env.file("params.json", R"([{"additionalParams":{"a":[1]}}])");
    // The length is given because the bytes end in a NUL, which would otherwise cut the array
    // short. FF can never occur in UTF-8, so the file is not readable as text.
    const QString binary = env.file("binary.txt", QByteArray("\xff\xfe\x00", 3));
    // Covers unknown options, missing or conflicting sources, too few or non-numeric arguments,
    // numbers just outside their range (0 and 65536 for a port), absent files, and JSON that is
    // broken or of the wrong shape.
    const QStringList cases[] = {
        {"rules", "--text", good, "--bogus"},
        {"rules"},
        {"rules", "--text", good, "--store", env.dir.filePath("s")},
        {"rules", "--text", env.dir.filePath("missing.txt")},
        {"rules", "--text", binary},
        {"rules", "--store", env.dir.filePath("s"), "--structured", "DOMAIN", "a.com"},
        {"rules", "--store", env.dir.filePath("s"), "--remove-local", "one"},
        {"rules", "--store", env.dir.filePath("s"), "--local", env.dir.filePath("missing.txt")},
        {"template", "--port", "0"},
        {"template", "--port", "65536"},
        {"template", "--repeat", "0"},
        {"template", "--config", notJson},
        {"template", "--config", env.dir.filePath("missing.json")},
        {"nodes"},
        {"nodes", "--nodes", notJson},
        {"nodes", "--nodes", object},
        {"nodes", "--nodes", wrongType},
        {"nodes", "--nodes", badPort},
        {"nodes", "--nodes", badParams},
        {"nodes", "--sub", env.dir.filePath("missing.txt")},
        {"nodes", "--nodes", object, "--sub", good},
    };
    for (const QStringList &args : cases) {
        const auto result = testutil::runCommand(cli(), QStringList{"gen"} + args);
        const std::string shown = args.join(' ').toStdString();
        EXPECT_EQ(result.exitCode, 2) << shown;
        // No partial result may be printed, so a script that reads standard output never takes a
        // failed run for data.
        EXPECT_TRUE(result.out.isEmpty()) << shown;
        EXPECT_EQ(result.err.count('\n'), 1) << shown << ": " << result.err.toStdString();
    }
}

TEST(GenCli, APortZeroNodeIsSkippedAsAPlaceholder)
{
    CliEnv env;
    // The first node says port 0 and the second has no port at all; both count as 0. The third is
    // an ordinary node that must survive.
    const QString nodes = env.file("nodes.json", R"([
        {"name":"套餐到期：2099-01-01","type":"ss","server":"s.example","port":0,"uuid":"pw","cipher":"aes-256-gcm"},
        {"name":"剩余流量：10 GB","type":"ss","server":"s.example","uuid":"pw","cipher":"aes-256-gcm"},
        {"name":"N","type":"ss","server":"n.example","port":2,"uuid":"pw","cipher":"aes-256-gcm"}])");
    for (const char *verb : {"config", "nodes"}) {
        SCOPED_TRACE(verb);
        const auto result = testutil::runCommand(cli(), {"gen", verb, "--nodes", nodes});
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_TRUE(result.out.contains("n.example")) << result.out.toStdString();
    }
    const auto config = testutil::runCommand(cli(), {"gen", "config", "--nodes", nodes});
    EXPECT_FALSE(config.out.contains("套餐到期")) << config.out.toStdString();
    // The skip is reported on standard error while the run still succeeds. The line for the second
    // node shows :0 as well, which proves that a missing port was read as zero.
    EXPECT_TRUE(config.err.contains("⏭️ 跳过信息占位节点: 套餐到期：2099-01-01 (s.example:0)"))
        << config.err.toStdString();
    EXPECT_TRUE(config.err.contains("⏭️ 跳过信息占位节点: 剩余流量：10 GB (s.example:0)"));

    // Zero is tolerated but a negative port is an input error that stops the run. The message
    // counts nodes from 0.
    const QString negative = env.file("negative.json", R"([{"name":"X","port":-1}])");
    const auto refused = testutil::runCommand(cli(), {"gen", "config", "--nodes", negative});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains("node 0: \"port\" must be from 0 to 65535, not -1")) << refused.err.toStdString();
    EXPECT_EQ(refused.err.count('\n'), 1);
}

TEST(GenCli, ConfigWritesTheYamlAndNamesTheMode)
{
    CliEnv env;
    env.server.route("GET", "/t.yaml", HttpFixtureReply::text("rules:\n  - DOMAIN,t.example,DIRECT\n"));
    const QString sub = env.file("sub.yaml", "proxies:\n  - {name: A, type: ss, server: a.example, port: 1}\n");
    const QString bare = env.file("bare.yaml", "mixed-port: 1\n");
    const QString nodes = env.file("nodes.json", R"([{"name":"N","type":"ss","server":"n.example","port":2}])");
    const QString withRules =
        env.file("app.json", R"({"clashRulesUrls":[{"url":")" + env.url("/t.yaml").toUtf8() + R"("}]})");
    const QString rules = env.file("rules.txt", "DOMAIN,c.example,PROXY\n");
    struct Case {
        QStringList args;
        const char *mode;
        const char *fragment;  // in standard output
    };
    // The mode depends on the input. A subscription with proxies passes through, or becomes
    // raw-proxies once the config names rule URLs; one without proxies, given a fetch URL, becomes
    // a provider; plain nodes are built from scratch. In the first case the rule's target PROXY
    // comes out as DIRECT, as the subscription defines no group.
    const Case cases[] = {
        {{"--sub", sub, "--rules", rules}, "pass-through", "DOMAIN,c.example,DIRECT"},
        {{"--sub", sub, "--config", withRules, "--port", "7111"}, "raw-proxies", "mixed-port: 7111"},
        {{"--sub", bare, "--config", withRules, "--fetch-url", "https://s.example/x", "--header", "X-A: b"},
         "provider",
         "X-A:"},
        {{"--nodes", nodes}, "client-built", "name: Vorla"},
    };
    for (const Case &c : cases) {
        const auto result = testutil::runCommand(cli(), QStringList{"gen", "config"} + c.args);
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        // The mode is the last line on standard error, after whatever else was logged, which keeps
        // standard output pure YAML.
        EXPECT_TRUE(result.err.endsWith("mode: " + QByteArray(c.mode) + "\n")) << c.mode;
        EXPECT_TRUE(result.out.contains(c.fragment)) << c.mode << result.out.toStdString();
    }

    // No source at all, two sources at once, a missing or broken file, a header without a colon, a
    // port out of range and an unknown option.
    const QStringList bad[] = {
        {},
        {"--sub", sub, "--nodes", nodes},
        {"--sub", env.dir.filePath("missing")},
        {"--nodes", env.file("not.json", "{")},
        {"--sub", sub, "--header", "NoColon"},
        {"--sub", sub, "--port", "70000"},
        {"--sub", sub, "--bogus"},
    };
    for (const QStringList &args : bad) {
        const auto result = testutil::runCommand(cli(), QStringList{"gen", "config"} + args);
        EXPECT_EQ(result.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_EQ(result.err.count('\n'), 1) << result.err.toStdString();
        EXPECT_TRUE(result.out.isEmpty());
    }
}
