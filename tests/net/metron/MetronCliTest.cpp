#include "net/v2board/FakePanelProcess.h"
#include "util/Json.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace tamsel;

namespace {

struct CliRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

CliRun runCli(const QStringList &args, const QString &dataDir)
{
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAMSEL_DATA_DIR", dataDir);
    env.insert("LC_ALL", "en_US.UTF-8");
    env.insert("TZ", "UTC");
    env.remove("TAMSEL_CONFIG_FILE");
    cli.setProcessEnvironment(env);
    cli.start(testnet::FakePanelProcess::binary("tesmer-cli"), args);
    if (!cli.waitForStarted(10000) || !cli.waitForFinished(60000))
        return {};
    return {cli.exitCode(), cli.readAllStandardOutput(), cli.readAllStandardError()};
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// tesmer-cli panel against the Metron scenario, with its own data folder.
struct MetronCli : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<testnet::FakePanelProcess> panel;
    QString config;
    QString data;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        panel = std::make_unique<testnet::FakePanelProcess>(QStringLiteral(FAKEPANEL_METRON_SCENARIO), QStringList());
        ASSERT_TRUE(panel->url().startsWith("http://127.0.0.1:")) << panel->url().toStdString();
        config = dir.filePath("config.json");
        writeFile(config,
                  R"({"panelType":"sspanelMetron","apiSettings":{"urls":[")" + panel->url().toUtf8() + R"(/a"]}})");
        data = dir.filePath("data");
    }

    CliRun cli(const QStringList &args)
    {
        return runCli(QStringList{"panel"} + args + QStringList{"--config", config}, data);
    }

    Json json(const QStringList &args, int expectedExit)
    {
        const CliRun run = cli(args);
        EXPECT_EQ(run.exitCode, expectedExit) << args.join(' ').toStdString() << ": " << run.err.toStdString();
        const std::optional<Json> out = tryParseJson(run.out.trimmed().toStdString());
        EXPECT_TRUE(out.has_value()) << run.out.toStdString();
        return out.value_or(Json());
    }
};

}  // namespace

TEST_F(MetronCli, SignsInReadsTheAccountAndSignsOut)
{
    Json wrong = json({"login", "--email", "demo@example.com", "--password", "nope"}, 1);
    EXPECT_EQ(wrong["result"]["message"], "Incorrect password.");
    EXPECT_EQ(wrong["result"]["shown"], "Incorrect password");

    const CliRun login = cli({"login", "--email", "demo@example.com", "--password", "demo-pass"});
    ASSERT_EQ(login.exitCode, 0) << login.err.toStdString();
    EXPECT_EQ(login.out, R"({"result":{"success":true,"message":null,"shown":null},"events":[]})"
                         "\n");
    // No output shows a credential.
    EXPECT_FALSE(login.err.contains("demo-pass"));
    EXPECT_FALSE(login.err.contains("sess-demo"));

    Json user = json({"user"}, 0);
    EXPECT_EQ(user["result"]["data"]["plan_id"], 2);
    EXPECT_EQ(user["result"]["data"]["balance"], 990);
    EXPECT_EQ(user["result"]["data"]["subscribe_url"], "https://sub.example.com/link/abcdef123");
    EXPECT_EQ(user["result"]["message"], "ok");

    Json info = json({"userinfo"}, 0);
    EXPECT_EQ(info["result"]["data"]["subInfo"]["clash"], "https://sub.example.com/link/abcdef123?clash=1");
    EXPECT_EQ(info["result"]["data"]["telegramId"], Json());
    EXPECT_EQ(json({"invite"}, 0)["result"]["data"]["code"], "INV42");
    EXPECT_EQ(json({"traffic"}, 0)["result"]["data"][1]["traffic"], "0B");
    EXPECT_EQ(json({"send-code", "--email", "demo@example.com"}, 0)["result"]["data"], true);
    EXPECT_EQ(json({"password", "--old", "bad", "--new", "new-pass-1"}, 1)["result"]["message"], "旧密码错误");
    EXPECT_EQ(json({"password", "--old", "demo-pass", "--new", "new-pass-1"}, 0)["result"]["message"], "修改成功");

    EXPECT_EQ(json({"logout"}, 0)["result"]["success"], true);
    // Signed out, the panel redirects to its sign-in page.
    EXPECT_EQ(json({"userinfo"}, 1)["result"]["message"], "服务器返回了 HTML 页面，请检查服务器配置");

    Json registered =
        json({"register", "--email", "x.y@example.com", "--password", "pass-word-1", "--invite-code", "C1"}, 0);
    EXPECT_EQ(registered["result"]["success"], true);
    EXPECT_EQ(panel->lastRecord()["body"],
              "name=x.y&email=x.y%40example.com&passwd=pass-word-1&repasswd=pass-word-1&code=C1");
}

TEST_F(MetronCli, BadInputAndVerbsOfTheOtherFamilyExitTwo)
{
    const QList<std::pair<QStringList, const char *>> cases = {
        {{"login", "--email", "demo@example.com"}, "--email and --password are needed"},
        {{"register", "--password", "p"}, "--email and --password are needed"},
        {{"send-code"}, "--email is needed"},
        {{"password", "--old", "a"}, "--old and --new are needed"},
        {{"payment", "methods"}, "SSPanel-Metron"},
        {{"payment", "wait", "--plan", "2"}, "SSPanel-Metron"},
        {{"subscribe"}, "SSPanel-Metron"},
        {{"userinfo", "extra"}, "usage"},
    };
    for (const auto &[args, line] : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const CliRun run = cli(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains(line)) << run.err.toStdString();
        // The line is the last one; a verb of the other family is refused once the configuration is read.
        EXPECT_TRUE(run.err.trimmed().split('\n').back().contains(line)) << run.err.toStdString();
    }
}

TEST_F(MetronCli, AMetronConfigurationSurvivesItsOwnRoundTrip)
{
    const CliRun parsed = runCli({"config", "parse", config}, data);
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err.toStdString();
    Json written = parseJson(parsed.out)["config"];
    EXPECT_EQ(written["panelType"], "sspanelMetron");
    const QString again = dir.filePath("again.json");
    writeFile(again, QByteArray::fromStdString(dumpCompact(written)));
    const CliRun query = runCli({"config", "query", again, "panelType"}, data);
    ASSERT_EQ(query.exitCode, 0) << query.err.toStdString();
    EXPECT_TRUE(query.out.contains("sspanelMetron")) << query.out.toStdString();
}

// The payment verbs on a v2board-family panel (its first base is down).
TEST(PaymentCli, PaysAndWaitsForThePlan)
{
    QTemporaryDir dir;
    testnet::FakePanelProcess panel(QStringLiteral(FAKEPANEL_V2BOARD_SCENARIO), QStringList());
    ASSERT_TRUE(panel.url().startsWith("http://127.0.0.1:"));
    const QString config = dir.filePath("config.json");
    writeFile(config, R"({"apiSettings":{"urls":[")" + panel.url().toUtf8() + R"(/a"]}})");
    const QString data = dir.filePath("data");
    auto run = [&](const QStringList &args, int expectedExit) {
        const CliRun r = runCli(QStringList{"panel"} + args + QStringList{"--config", config}, data);
        EXPECT_EQ(r.exitCode, expectedExit) << args.join(' ').toStdString() << ": " << r.err.toStdString();
        return tryParseJson(r.out.trimmed().toStdString()).value_or(Json());
    };
    ASSERT_EQ(run({"login", "--email", "demo@example.com", "--password", "demo-pass"}, 0)["result"]["success"], true);
    EXPECT_EQ(dumpCompact(run({"payment", "methods"}, 0)["result"]), R"([{"id":1,"name":"余额"}])");
    EXPECT_EQ(run({"payment", "detail", "--trade-no", "T100"}, 0)["result"]["tradeNo"], "T100");
    EXPECT_EQ(run({"payment", "detail", "--trade-no", "nope"}, 1)["result"], Json());
    Json checkout = run({"payment", "checkout", "--method", "1", "--trade-no", "T100"}, 0);
    EXPECT_EQ(checkout["derived"]["isPaidByBalance"], true);
    EXPECT_EQ(run({"payment", "paid", "--trade-no", "T100"}, 1)["result"], false);
    Json waited = run({"payment", "wait", "--plan", "2"}, 0);
    EXPECT_EQ(waited["result"], true);
    EXPECT_EQ(dumpCompact(waited["events"]), R"(["purchased"])");
    const CliRun bad =
        runCli({"panel", "payment", "checkout", "--method", "x", "--trade-no", "T", "--config", config}, data);
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.contains("--method must be a whole number")) << bad.err.toStdString();
}
