#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// tesmer-cli preproxy config, run as a real child process on a configuration file.
namespace {

QString cli()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tesmer-cli"));
}

const QByteArray kConfig = R"({"preProxy": {"enabled": true, "nodes": [
    {"name": "first", "type": "ss", "server": "a.example", "port": 8388, "cipher": "aes-128-gcm", "password": "pw"},
    {"name": "second", "type": "ss", "server": "b.example", "port": 443}]}})";

TEST(PreProxyCli, ConfigPrintsEitherTextWithAFreshSecret)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.json"));
    testutil::writeFile(path, kConfig);
    const QStringList common = {"preproxy",     "config", "--config",          path,
                                "--mixed-port", "20000",  "--controller-port", "20100"};
    const auto full = testutil::runCommand(cli(), common);
    ASSERT_EQ(full.exitCode, 0) << full.err.toStdString();
    const QString text = QString::fromUtf8(full.out);
    EXPECT_TRUE(text.startsWith("# 前置代理配置 - 桌面 HTTP 代理模式\n\nmixed-port: 20001\n"
                                "external-controller: 127.0.0.1:20100\nsecret: \""));
    EXPECT_TRUE(text.contains("  - name: PreProxy\n    type: ss\n    server: a.example\n"));
    const QRegularExpression secret(QStringLiteral("secret: \"([A-Za-z0-9]{16})\""));
    const auto first = secret.match(text);
    ASSERT_TRUE(first.hasMatch());

    const auto minimal = testutil::runCommand(cli(), common + QStringList{"--minimal"});
    ASSERT_EQ(minimal.exitCode, 0) << minimal.err.toStdString();
    const QString minimalText = QString::fromUtf8(minimal.out);
    EXPECT_TRUE(minimalText.startsWith("# 最小配置 - 仅包含前置代理节点\nmixed-port: 20001\n"
                                       "external-controller: 127.0.0.1:20100\n"));
    EXPECT_TRUE(minimalText.contains("  - name: Vorla\n"));
    EXPECT_NE(secret.match(minimalText).captured(1), first.captured(1));
}

TEST(PreProxyCli, FailuresAndBadInput)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app.json"));
    testutil::writeFile(path, kConfig);
    const QString empty = dir.filePath(QStringLiteral("empty.json"));
    testutil::writeFile(empty, "{}");
    const struct {
        QStringList args;
        int exitCode;
    } cases[] = {
        {{"--config", path, "--mixed-port", "65535"}, 1},
        {{"--config", empty}, 1},
        {{"--config", empty, "--minimal"}, 1},
        {{"--config", dir.filePath("missing.json")}, 2},
        {{"--config", path, "--mixed-port", "80"}, 2},
        {{}, 2},
    };
    for (const auto &c : cases) {
        const auto run = testutil::runCommand(cli(), QStringList{"preproxy", "config"} + c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << c.args.join(' ').toStdString();
        EXPECT_FALSE(run.err.isEmpty());
    }
}

}  // namespace
