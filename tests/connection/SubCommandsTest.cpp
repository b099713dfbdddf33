#include "util/Json.h"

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

CliRun runCli(const QStringList &args)
{
    return testutil::runCommand(QCoreApplication::applicationDirPath() + QStringLiteral("/tesmer-cli"), args);
}

const QByteArray kLinks = "vless://u%40x@[2001:db8::1]:443?type=ws&insecure=1#%E9%A6%99%E6%B8%AF\r\n"
                          "ss://YWVzLTI1Ni1nY206cGFzcw@1.2.3.4:8388#🇯🇵 日本\n"
                          "trojan://hunter2@t.example:44x3\n";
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
    const QByteArray yaml = "proxies:\n  - name: a\n    type: ss\n    server: s.example\n    port: 1\n"
                            "    password: \"0123\"\n    udp: true\n";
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
        file.close();
        QStringList args{QStringLiteral("sub"), QStringLiteral("parse"), path};
        args += c.options;
        const CliRun run = runCli(args);
        EXPECT_EQ(run.exitCode, 0) << c.file << run.err.constData();
        EXPECT_EQ(run.out, c.out) << c.file;
        EXPECT_TRUE(run.err.contains(c.errFragment)) << c.file << run.err.constData();
        EXPECT_FALSE(run.err.contains("hunter2")) << c.file;
    }
}

TEST(SubParseCli, BadInputExitsWithOneLine)
{
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("latin1.txt"));
    QFile file(bad);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("ss://caf\xe9\n");
    file.close();
    const QString good = dir.filePath(QStringLiteral("good.txt"));
    QFile goodFile(good);
    ASSERT_TRUE(goodFile.open(QIODevice::WriteOnly));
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
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.constData();
        EXPECT_TRUE(run.err.startsWith("tesmer-cli: " + c.err)) << run.err.constData();
    }
}
