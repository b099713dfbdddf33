/*
 * Drives the tesmer-cli binary from outside and judges it by exit code, stdout and stderr. The
 * parse tests write input files and compare the printed JSON byte for byte, while bad input has to
 * give exit code 2, an empty stdout and a single error line. The fetch tests put a local HTTP
 * panel behind a generated config and run the same command through several transports. Those runs
 * share one data folder, so their order matters: the cache left by the successful runs is what the
 * later failing run falls back to. Both groups also check that secrets from the input stay out of
 * stderr.
 */
#include "util/Json.h"

#include "core/ProfileEnv.h"
#include "standin/CoreHarness.h"
#include "support/HttpFixtureServer.h"
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// tesmer-cli sub parse, run as a real child process on files in a temporary folder.
namespace {

using CliRun = testutil::CommandResult;

// The binary is looked up in the folder of the test executable, so both have to be built into the
// same place.
CliRun runCli(const QStringList &args)
{
    return testutil::runCommand(QCoreApplication::applicationDirPath() + QStringLiteral("/tesmer-cli"), args);
}

// Three links with one hard spot each: a bracketed IPv6 host with an escaped @ in the user part
// and a CRLF ending, a name with an emoji, and a port that is no number. The third link is
// dropped, so two nodes remain. The log still speaks of 4 lines, because splitting after the last
// newline leaves an empty fourth piece.
const QByteArray kLinks = "vless://u%40x@[2001:db8::1]:443?type=ws&insecure=1#%E9%A6%99%E6%B8%AF\r\n"
                          "ss://YWVzLTI1Ni1nY206cGFzcw@1.2.3.4:8388#🇯🇵 日本\n"
                          "trojan://hunter2@t.example:44x3\n";
// The comparison is on bytes, so key order, compact form and the final newline count. Some values
// are derived: type=ws also appears as network, insecure=1 also yields skip-cert-verify true, and
// the password of the ss link lands in uuid. Ids number the nodes that were kept, from 0.
const QByteArray kLinksJson =
    R"([{"id":"0","name":"香港","type":"vless","server":"2001:db8::1","port":443,"uuid":"u@x","cipher":"",)"
    R"("additionalParams":{"type":"ws","insecure":"1","network":"ws","skip-cert-verify":true}},)"
    R"({"id":"1","name":"🇯🇵 日本","type":"ss","server":"1.2.3.4","port":8388,"uuid":"pass","cipher":"aes-256-gcm",)"
    R"("additionalParams":{}}])"
    "\n";

}  // namespace

TEST(SubParseCli, PrintsTheNodesAsOneJsonLine)
{
    QTemporaryDir dir;
    // The quotes around 0123 make it a YAML string; the leading zero has to survive into uuid,
    // whereas the port comes out as a number.
    const QByteArray yaml = "proxies:\n  - name: a\n    type: ss\n    server: s.example\n    port: 1\n"
                            "    password: \"0123\"\n    udp: true\n";
    // The wrapped case puts a line break after 40 characters of Base64 and one at the end, and
    // must still decode. With --raw the same Base64 text is parsed undecoded, so it yields no
    // nodes, but finding none is still a success: "[]" and exit code 0.
    const struct {
        const char *file;
        QByteArray content;
        QStringList options;
        QByteArray out;
        const char *errFragment;
    } cases[] = {
        {"links.txt", kLinks, {}, kLinksJson, "[ProtocolParser] ✅ 成功解析 2 个节点 (共 4 行)"},
        {"links.b64", kLinks.toBase64(), {}, kLinksJson, "[SubscriptionService] ✅ Base64 解码成功"},
        {"wrapped.b64", kLinks.toBase64().insert(40, "\r\n") + "\n", {}, kLinksJson, "Base64 解码成功"},
        {"raw.b64", kLinks.toBase64(), {QStringLiteral("--raw")}, "[]\n", "✅ 成功解析 0 个节点"},
        {"clash.yaml",
         yaml,
         {},
         R"([{"id":"0","name":"a","type":"ss","server":"s.example","port":1,"uuid":"0123","cipher":"",)"
         R"("additionalParams":{"udp":true}}])"
         "\n",
         "从 YAML 解析器成功解析 1 个节点"},
        {"empty.txt", "", {}, "[]\n", "✅ 成功解析 0 个节点"},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        // Closing flushes the buffered bytes, so the child process reads the complete file.
        file.close();
        QStringList args{QStringLiteral("sub"), QStringLiteral("parse"), path};
        args += c.options;
        const CliRun run = runCli(args);
        EXPECT_EQ(run.exitCode, 0) << c.file << run.err.constData();
        EXPECT_EQ(run.out, c.out) << c.file;
        EXPECT_TRUE(run.err.contains(c.errFragment)) << c.file << run.err.constData();
        // hunter2 is the password in the link with the bad port, so this catches a parser that
        // echoes a rejected line into its log.
        EXPECT_FALSE(run.err.contains("hunter2")) << c.file;
    }
}

TEST(SubParseCli, BadInputExitsWithOneLine)
{
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("latin1.txt"));
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The byte E9 opens a three-byte UTF-8 sequence, and the newline after it is no continuation
    // byte, which makes the file invalid UTF-8.
    file.write("ss://caf\xe9\n");
    file.close();
    const QString good = dir.filePath(QStringLiteral("good.txt"));
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::WriteOnly));
    // This file stays empty but readable, so the errors in the cases that use it can come only
    // from the arguments.
    goodFile.close();

    const struct {
        QStringList args;
        QByteArray err;
    } cases[] = {
        {{dir.filePath(QStringLiteral("missing.txt"))}, "cannot read " + dir.filePath("missing.txt").toUtf8()},
        {{dir.path()}, "cannot read " + dir.path().toUtf8()},
        {{bad}, bad.toUtf8() + " is not valid UTF-8"},
        {{}, "missing arguments; usage: tesmer-cli sub parse FILE [--raw]"},
        {{good, good}, "too many arguments; usage: tesmer-cli sub parse FILE [--raw]"},
        {{good, QStringLiteral("--rw")}, "unknown option: --rw; usage: tesmer-cli sub parse FILE [--raw]"},
        {{good, QStringLiteral("--raw=1")}, "--raw takes no value; usage: tesmer-cli sub parse FILE [--raw]"},
    };
    for (const auto &c : cases) {
        QStringList args{QStringLiteral("sub"), QStringLiteral("parse")};
        args += c.args;
        const CliRun run = runCli(args);
        const QString what = c.args.join(u' ');
        EXPECT_EQ(run.exitCode, 2) << what.toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << what.toStdString();
        // Exactly one newline means one complete line. The text is then matched as a prefix, which
        // leaves room for more detail after "cannot read" and the path.
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.constData();
        EXPECT_TRUE(run.err.startsWith("tesmer-cli: " + c.err)) << run.err.constData();
    }
}

// tesmer-cli sub fetch against a local panel, through each transport and the cache.
namespace {

// Fixture for the fetch tests: a temporary profile and data folder plus a local panel. The URL
// passed on the command line points at an address where the tests serve nothing, so a download
// succeeds only if the host from the config takes its place.
class SubFetchCli : public ::testing::Test {
protected:
    SubFetchCli() : profile(dir.filePath(QStringLiteral("profile"))) {}

    QString writeConfig(const QString &name, bool preProxy)
    {
        // The header has the scope "subscription", and its value is expected in the printed JSON
        // but not in the log. The panel's address is known only at run time, so its entry is added
        // in code.
        tamsel::Json config = tamsel::Json::parse(R"({"apiSettings": {"urls": []}, "customHeaders": [
            {"key": "X-Sub", "value": "hv-secret-1", "scope": "subscription"}]})");
        tamsel::Json entry = tamsel::Json::object();
        entry["url"] = panel.url("").toString().toStdString();
        entry["isSubscription"] = true;
        config["apiSettings"]["urls"].push_back(entry);
        if (preProxy) {
            // a node that refuses at once; the stand-in core relays straight to the target anyway
            config["preProxy"] = tamsel::Json::parse(R"({"enabled": true, "nodes": [
                {"name": "n", "type": "ss", "server": "127.0.0.2", "port": 1, "cipher": "aes-128-gcm", "password": "pw"}]})");
        }
        const QString path = dir.filePath(name);
        testutil::writeFile(path, QByteArray::fromStdString(tamsel::dumpCompact(config)));
        return path;
    }
    // The pre-proxy listens one port above the mixed port. Passing freePort() - 1 therefore puts
    // the pre-proxy on the port just found free: 40001 found gives mixed port 40000 and pre-proxy
    // port 40001. The data folder is the same in each call, which is what lets the cache outlive a
    // run.
    CliRun fetch(const QStringList &extra)
    {
        return runCli(QStringList{"sub", "fetch", kUrl, "--data", dir.filePath(QStringLiteral("data")), "--mixed-port",
                                  QString::number(standintest::freePort() - 1), "--controller-port",
                                  QString::number(standintest::freePort())}
                      + extra);
    }
    // Looks at stderr alone, since stdout carries the header values on purpose as part of the
    // result.
    void expectNoSecrets(const CliRun &run)
    {
        EXPECT_FALSE(run.err.contains("t0kenXYZ")) << "the token is never logged";
        EXPECT_FALSE(run.err.contains("hv-secret-1")) << "header values are never logged";
    }

    // The panel's answer names another host: the configured subscription host replaces it.
    const QString kUrl = QStringLiteral("http://127.0.0.9:9/api/v1/client/subscribe?token=t0kenXYZ");
    // dir has to be declared before profile, because the constructor builds the profile path from
    // it.
    QTemporaryDir dir;
    coretest::ProfileEnv profile;
    testutil::HttpFixtureServer panel;
};

TEST_F(SubFetchCli, TransportsCacheAndFallback)
{
    const QByteArray links = "trojan://pw@node-a.example:443#A\ntrojan://pw@node-b.example:443#B\n";
    panel.route("GET", "/api/v1/client/subscribe", testutil::HttpFixtureReply::text(links.toBase64()));
    const QString direct = writeConfig(QStringLiteral("direct.json"), false);
    const QString withPreProxy = writeConfig(QStringLiteral("preproxy.json"), true);

    const struct {
        QStringList args;
        const char *via;
    } transports[] = {
        {{"--config", direct, "--force"}, "direct"},
        {{"--config", withPreProxy}, "pre-proxy"},
        {{"--config", withPreProxy, "--via-proxy"}, "user-proxy"},
    };
    for (const auto &t : transports) {
        const CliRun run = fetch(t.args);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const tamsel::Json out = tamsel::Json::parse(run.out.toStdString());
        EXPECT_EQ(out["id"], "sub_real") << t.via;
        EXPECT_EQ(out["nodes"].size(), 2u) << t.via;
        EXPECT_EQ(out["via"], t.via) << run.err.toStdString();
        EXPECT_EQ(out["headers"], tamsel::Json::parse(R"({"X-Sub": "hv-secret-1"})")) << t.via;
        ASSERT_TRUE(out["fetchUrl"].is_string()) << t.via;
        EXPECT_TRUE(QString::fromStdString(out["fetchUrl"]).contains("/api/v1/client/subscribe")) << t.via;
        // Collects the keys in the order of the document, so a missing, added or moved key fails
        // the comparison below.
        const QStringList keys = [&] {
            QStringList names;
            for (auto it = out.begin(); it != out.end(); ++it)
                names << QString::fromStdString(it.key());
            return names;
        }();
        EXPECT_EQ(keys, QStringList({"id", "name", "nodes", "expireDate", "trafficUsed", "trafficLimit", "isActive",
                                     "fetchUrl", "headers", "via"}));
        expectNoSecrets(run);
    }

    // the panel fails: the cached subscription of the last run; with --force the cache is gone
    panel.route("GET", "/api/v1/client/subscribe", testutil::HttpFixtureReply::text("", 500));
    const CliRun cached = fetch({"--config", direct});
    ASSERT_EQ(cached.exitCode, 0) << cached.err.toStdString();
    const tamsel::Json fromCache = tamsel::Json::parse(cached.out.toStdString());
    EXPECT_EQ(fromCache["id"], "sub_cached");
    EXPECT_EQ(fromCache["nodes"].size(), 2u);
    // No transport delivered this answer, so via is null and not the name of the one used in an
    // earlier run.
    EXPECT_EQ(fromCache["via"], nullptr);
    // Having neither a download nor a cache still ends with exit code 0; only the id "sub_empty"
    // tells the caller.
    const CliRun empty = fetch({"--config", direct, "--force"});
    ASSERT_EQ(empty.exitCode, 0) << empty.err.toStdString();
    EXPECT_EQ(tamsel::Json::parse(empty.out.toStdString())["id"], "sub_empty");
    expectNoSecrets(cached);
}

TEST_F(SubFetchCli, BadInput)
{
    // The first URL carries the token although its scheme is refused, so expectNoSecrets also
    // covers the error message for a bad URL.
    const struct {
        QStringList args;
    } cases[] = {
        {{"sub", "fetch", "ftp://127.0.0.1/sub?token=t0kenXYZ"}},
        {{"sub", "fetch", "not a url"}},
        {{"sub", "fetch"}},
        {{"sub", "fetch", "http://127.0.0.1/s", "--config", dir.filePath("missing.json")}},
        {{"sub", "fetch", "http://127.0.0.1/s", "--mixed-port", "80"}},
    };
    for (const auto &c : cases) {
        const CliRun run = runCli(c.args + QStringList{"--data", dir.filePath(QStringLiteral("data"))});
        EXPECT_EQ(run.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        // trimmed() removes the final line break, so a count of 0 means that the message has no
        // second line.
        EXPECT_EQ(run.err.trimmed().count('\n'), 0) << run.err.toStdString();
        expectNoSecrets(run);
    }
}

}  // namespace
