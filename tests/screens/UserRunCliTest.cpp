// tesmer-cli user run: the state holder step by step, one line per step.
#include "net/v2board/FakePanelProcess.h"
#include "support/TestUtil.h"
#include "util/Json.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tamsel;

namespace {

using testnet::CliRun;

CliRun runCli(const QStringList &args, const QString &dataDir)
{
    return testnet::runPanelCli(args, dataDir);
}

// Each non-empty line must be a complete JSON value. The output ends in a newline, so the split
// leaves an empty last piece, which is skipped.
QList<Json> lines(const QByteArray &out)
{
    QList<Json> all;
    for (const QByteArray &line : out.split('\n')) {
        if (!line.isEmpty())
            all.append(parseJson(line));
    }
    return all;
}

// Keeps the order in which the members were printed, so comparisons with the result check order as
// well as names.
std::vector<std::string> keysOf(const Json &object)
{
    std::vector<std::string> keys;
    for (const auto &[key, value] : object.items())
        keys.push_back(key);
    return keys;
}

// The user has used 2 of 1000 and expires far in the future, so a load ends with the status valid.
const char *const kScenario = R"({"family": "v2board", "bases": [{"path": "/a"}],
    "accounts": [{"email": "demo@example.com", "password": "demo-pass", "token": "tok-demo",
                  "authData": "Bearer demo-auth"}],
    "user": {"id": 7, "email": "demo@example.com", "transfer_enable": 1000, "u": 1, "d": 1, "plan_id": 2,
             "expired_at": 4102444800},
    "plans": [{"id": 2, "name": "标准版", "transfer_enable": 100, "month_price": 1500, "show": 1}],
    "userConfig": {"is_telegram": 1}})";

// The order of the members matters: config and data are paths inside dir, so dir has to be
// declared before them. Each test gets its own directory and its own panel process.
struct UserRunFixture : ::testing::Test {
    QTemporaryDir dir;
    testnet::FakePanelProcess panel{parseJson(std::string_view(kScenario))};
    QString config = dir.filePath("config.json");
    QString data = dir.filePath("data");

    void SetUp() override
    {
        // The panel's address is known only once its process runs, so the configuration is written
        // here and not as a constant. The /a at the end matches the scenario's base path.
        ASSERT_TRUE(panel.url().startsWith("http://127.0.0.1:"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"panelType":"v3board","apiSettings":{"urls":[")" + panel.url().toUtf8() + R"(/a"]}})");
    }

    // Options in more go after the fixed ones. The same data directory goes to the command line
    // and to the runner.
    CliRun run(const QString &steps, QStringList more = {})
    {
        return runCli(QStringList{"user", "run", "--steps", steps, "--config", config, "--data", data} + more, data);
    }
};

}  // namespace

// Seven steps run in one process and share its state, so their order counts: the check-in needs
// the login, and the last fetch needs the logout before it.
TEST_F(UserRunFixture, EachStepPrintsItsResultAndTheStateSinceTheLastLine)
{
    const CliRun r = run(QStringLiteral(R"([["login","demo@example.com","demo-pass"],["fetch",2],["checkin"],)"
                                        R"(["renew"],["giftcard","NOPE"],["logout"],["fetch"]])"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QList<Json> out = lines(r.out);
    ASSERT_EQ(out.size(), 7) << r.out.toStdString();
    for (const Json &line : out)
        EXPECT_EQ(keysOf(line), (std::vector<std::string>{"step", "result", "state"})) << line.dump();

    EXPECT_EQ(out[0]["step"], Json::array({"login", "demo@example.com", "demo-pass"}));
    EXPECT_EQ(out[0]["result"], parseJson(std::string_view(R"({"success":true,"message":null})")));
    // Logging in only stores credentials. The user stays null until a fetch, and nothing has been
    // announced yet.
    EXPECT_EQ(out[0]["state"]["user"], Json());
    EXPECT_EQ(out[0]["state"]["notifications"], 0);

    const Json &fetched = out[1]["state"];
    EXPECT_EQ(out[1]["result"], Json());
    EXPECT_EQ(fetched["user"]["id"], 7);
    EXPECT_EQ(fetched["planName"], "标准版");
    EXPECT_EQ(fetched["subscriptionStatus"], "valid");
    EXPECT_EQ(fetched["signedIn"], true);
    // Two calls in one turn: one load, told at its start and its end.
    EXPECT_EQ(fetched["notifications"], 2);
    // Holds only the calls made since the previous line. That is why the logout's line below shows
    // just the disconnect, without the earlier starts.
    EXPECT_EQ(fetched["customerService"], Json::array({"initialize:7"}));
    std::vector<std::string> stateKeys = keysOf(fetched);
    // The CLI adds its two own members after the holder's state, whose last two are
    // hasCheckedInToday and signedIn.
    EXPECT_EQ(std::vector<std::string>(stateKeys.end() - 4, stateKeys.end()),
              (std::vector<std::string>{"hasCheckedInToday", "signedIn", "notifications", "customerService"}));

    EXPECT_EQ(out[2]["result"]["success"], true);
    EXPECT_EQ(out[2]["state"]["hasCheckedInToday"], true);
    // A renewal prints a bare bool, while a check-in and a gift card print an object with a
    // success member.
    EXPECT_EQ(out[3]["result"], true);
    // A refused code is an ordinary result: the run goes on and still exits with 0.
    EXPECT_EQ(out[4]["result"]["success"], false);

    EXPECT_EQ(out[5]["result"], Json());
    EXPECT_EQ(out[5]["state"]["user"], Json());
    EXPECT_EQ(out[5]["state"]["planName"], Json());
    EXPECT_EQ(out[5]["state"]["customerService"], Json::array({"disconnect"}));
    // Signed out: the panel turns the next load away.
    EXPECT_EQ(out[6]["state"]["signedIn"], false);
    EXPECT_FALSE(out[6]["state"]["errorMessage"].is_null());
}

// A step that fails is reported in its line, as result false plus an error message. The exit code
// stays 0, since the command itself was used correctly.
TEST_F(UserRunFixture, AnActionWithoutSignInReportsItsFailure)
{
    const CliRun r = run(QStringLiteral(R"([["delete-account"]])"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QList<Json> out = lines(r.out);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0]["result"], false);
    EXPECT_FALSE(out[0]["state"]["errorMessage"].is_null());
    EXPECT_EQ(out[0]["state"]["signedIn"], false);
}

// The shop list is empty, so the plan name is the default text for class 3, which differs by
// locale.
TEST(UserRunCli, TextsComeInTheGivenLocale)
{
    testnet::FakePanelProcess panel(parseJson(std::string_view(R"({"family": "sspanelMetron",
        "bases": [{"path": "/a"}],
        "accounts": [{"email": "demo@example.com", "password": "demo-pass", "session": "sess-demo"}],
        "userInfo": {"user": {"id": "7", "email": "demo@example.com", "class": 3, "money": "1.00",
            "transfer_enable": 100, "u": 0, "d": 0, "isAbleToCheckin": true}}, "shops": []})")));
    ASSERT_TRUE(panel.url().startsWith("http://127.0.0.1:"));
    QTemporaryDir dir;
    const QString config = dir.filePath("config.json");
    QFile file(config);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"panelType":"sspanelMetron","apiSettings":{"urls":[")" + panel.url().toUtf8() + R"(/a"]}})");
    // The file object stays in scope while the CLI runs, so it is closed here; otherwise buffered
    // bytes might not be on disk when the CLI reads it.
    file.close();
    const QString steps = QStringLiteral(R"([["login","demo@example.com","demo-pass"],["fetch"]])");
    struct Row {
        QStringList locale;
        const char *planName;
    };
    // Without --locale the text is Chinese, as the first row shows.
    for (const Row &row :
         {Row{{}, "等级 3"}, Row{{"--locale", "en"}, "Level 3"}, Row{{"--locale", "ja_JP"}, "レベル 3"}}) {
        SCOPED_TRACE(row.planName);
        // Each locale gets its own data directory, such as data- and data---localeen, so no run
        // finds the sign-in stored by another.
        const QString data = dir.filePath(QStringLiteral("data-") + row.locale.join(QString()));
        const CliRun r =
            runCli(QStringList{"user", "run", "--steps", steps, "--config", config, "--data", data} + row.locale, data);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QList<Json> out = lines(r.out);
        ASSERT_EQ(out.size(), 2);
        EXPECT_EQ(out[1]["state"]["planName"], row.planName);
        EXPECT_EQ(out[1]["state"]["user"]["plan_id"], 3);
    }
}

// The steps are checked as a whole before any runs: wrong JSON shape, unknown names, wrong
// argument counts or types, and a fetch count of 0 are all refused. The last two cases use the
// empty list, so only the unknown option or the extra word can be at fault.
TEST(UserRunCli, BadUsageExitsTwoWithOneLine)
{
    QTemporaryDir dir;
    const QStringList cases[] = {
        {"user", "run"},
        {"user", "run", "--steps", "not json"},
        {"user", "run", "--steps", R"({"fetch":1})"},
        {"user", "run", "--steps", R"([["nope"]])"},
        {"user", "run", "--steps", R"(["fetch"])"},
        {"user", "run", "--steps", R"([["fetch",0]])"},
        {"user", "run", "--steps", R"([["fetch","2"]])"},
        {"user", "run", "--steps", R"([["login","a@example.com"]])"},
        {"user", "run", "--steps", R"([["lucky","GB","x"]])"},
        {"user", "run", "--steps", R"([["giftcard",5]])"},
        {"user", "run", "--steps", R"([["logout","now"]])"},
        {"user", "run", "--steps", "[]", "--bogus"},
        {"user", "run", "--steps", "[]", "extra"},
    };
    for (const QStringList &args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const CliRun r = runCli(args, dir.path());
        EXPECT_EQ(r.exitCode, 2);
        // Standard output stays empty on bad usage, so a reader of the step lines never meets an
        // error text there.
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    }
}
