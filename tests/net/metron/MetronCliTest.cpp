/*
 * Runs the command line program against fake panels and checks its exit code, its JSON on standard
 * output, its messages on standard error and the requests the panel recorded. Across these tests
 * exit code 0 means success, 1 a refused or negative answer that still prints JSON, and 2 bad
 * input with a message on standard error. Runs within a test share one data folder and one panel,
 * so a sign-in carries over to later runs and the order of the calls matters. Each test makes its
 * own folder and panel, so nothing carries over between tests.
 */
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

using testnet::CliRun;

// The fixed locale and time zone keep the results the same on every machine: the expected texts
// hold Chinese characters, and a ticket time is compared as an epoch number.
CliRun runCli(const QStringList &args, const QString &dataDir)
{
    return testnet::runPanelCli(args, dataDir, {QStringLiteral("LC_ALL=en_US.UTF-8"), QStringLiteral("TZ=UTC")});
}

// The function returns void because ASSERT_TRUE needs that; a failure leaves this helper but not
// the calling test. The file is flushed and closed on return, so a program started next reads the
// full content. An existing file is replaced.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// tesmer-cli panel against the Metron scenario, with its own data folder.
struct MetronCli : ::testing::Test {
    // Declared before the panel, so the folder outlives the panel object on destruction.
    QTemporaryDir dir;
    std::unique_ptr<testnet::FakePanelProcess> panel;
    QString config;
    QString data;

    // A failed assertion here keeps the test body from running, so no test works with a panel that
    // did not come up. The configuration needs the panel's URL, so it is written after the panel
    // is made.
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

    // Runs a verb, checks its exit code and returns the parsed output. It uses EXPECT because a
    // function that returns a value cannot hold ASSERT. Output that does not parse is reported as
    // a failure and JSON null is returned in its place. Use cli() directly where the raw text or
    // standard error matters.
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
    // The panel's text stays as it came in message, while shown is the form for the user, here
    // without the final full stop.
    EXPECT_EQ(wrong["result"]["message"], "Incorrect password.");
    EXPECT_EQ(wrong["result"]["shown"], "Incorrect password");

    const CliRun login = cli({"login", "--email", "demo@example.com", "--password", "demo-pass"});
    ASSERT_EQ(login.exitCode, 0) << login.err.toStdString();
    // Compared as raw text to pin the key order, the explicit nulls, the empty event list and the
    // single line ending.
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
    // A value the account does not have is printed as null.
    EXPECT_EQ(info["result"]["data"]["telegramId"], Json());
    EXPECT_EQ(json({"invite"}, 0)["result"]["data"]["code"], "INV42");
    EXPECT_EQ(json({"traffic"}, 0)["result"]["data"][1]["traffic"], "0B");
    EXPECT_EQ(json({"send-code", "--email", "demo@example.com"}, 0)["result"]["data"], true);
    // The wrong old password goes first: the refusal must leave the password as it was, so that
    // the next call with demo-pass can still succeed.
    EXPECT_EQ(json({"password", "--old", "bad", "--new", "new-pass-1"}, 1)["result"]["message"], "旧密码错误");
    EXPECT_EQ(json({"password", "--old", "demo-pass", "--new", "new-pass-1"}, 0)["result"]["message"], "修改成功");

    EXPECT_EQ(json({"logout"}, 0)["result"]["success"], true);
    // Signed out, the panel redirects to its sign-in page.
    EXPECT_EQ(json({"userinfo"}, 1)["result"]["message"], "服务器返回了 HTML 页面，请检查服务器配置");

    Json registered =
        json({"register", "--email", "x.y@example.com", "--password", "pass-word-1", "--invite-code", "C1"}, 0);
    EXPECT_EQ(registered["result"]["success"], true);
    // The name is the part of the address before the @, here x.y. The password is sent twice, the
    // invite code goes out as code, and the @ is form-encoded as %40.
    EXPECT_EQ(panel->lastRecord()["body"],
              "name=x.y&email=x.y%40example.com&passwd=pass-word-1&repasswd=pass-word-1&code=C1");
}

TEST_F(MetronCli, BadInputAndVerbsOfTheOtherFamilyExitTwo)
{
    // Each case pairs the arguments with words expected on standard error. No sign-in comes first,
    // since these calls must be refused before they need an account. The number cases hold forms
    // that a lenient parser would accept: -1 and 1.5 for a shop, -1 and 1e3 for a price.
    const QList<std::pair<QStringList, const char *>> cases = {
        {{"login", "--email", "demo@example.com"}, "--email and --password are needed"},
        {{"register", "--password", "p"}, "--email and --password are needed"},
        {{"send-code"}, "--email is needed"},
        {{"password", "--old", "a"}, "--old and --new are needed"},
        {{"payment", "methods"}, "SSPanel-Metron"},
        {{"payment", "wait", "--plan", "2"}, "SSPanel-Metron"},
        {{"buy"}, "--shop is needed"},
        {{"buy", "--shop", "-1"}, "--shop must be a whole number from 0"},
        {{"buy-traffic", "--shop", "1.5"}, "--shop must be a whole number from 0"},
        {{"purchase", "--type", "pay_alipay", "--shop", "0", "--price", "-1"}, "--price must be a decimal number"},
        {{"purchase", "--type", "pay_alipay", "--shop", "0", "--price", "1e3"}, "--price must be a decimal number"},
        {{"purchase", "--shop", "0", "--price", "1"}, "--type is needed"},
        {{"coupon", "--code", "C"}, "--shop is needed"},
        {{"records"}, "missing arguments"},
        {{"records", "paid"}, "records are pay, charge or bought"},
        {{"ticket", "show", "--id", "x"}, "--id must be a whole number from 0"},
        {{"ticket", "create", "--title", "t"}, "--content is needed"},
        {{"ticket", "reply", "--content", "c"}, "--id is needed"},
        {{"userinfo", "extra"}, "usage"},
    };
    for (const auto &[args, line] : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const CliRun run = cli(args);
        EXPECT_EQ(run.exitCode, 2);
        // Nothing may reach standard output, so a script that reads JSON from it gets no half
        // result.
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains(line)) << run.err.toStdString();
        // The line is the last one; a verb of the other family is refused once the configuration is read.
        EXPECT_TRUE(run.err.trimmed().split('\n').back().contains(line)) << run.err.toStdString();
    }
}

TEST_F(MetronCli, AMetronConfigurationSurvivesItsOwnRoundTrip)
{
    const CliRun parsed = runCli({"config", "parse", config}, data);
    // These verbs lie outside panel, so runCli is called directly instead of through the fixture's
    // helpers.
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err.toStdString();
    Json written = parseJson(parsed.out)["config"];
    EXPECT_EQ(written["panelType"], "sspanelMetron");
    const QString again = dir.filePath("again.json");
    // The program's own output becomes the input of the next run, so a panel type lost or renamed
    // while writing would show up in the query.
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
    // No panelType is given. Such a configuration is treated as the v2board family, which is why
    // the Metron verbs at the end of the test are refused.
    writeFile(config, R"({"apiSettings":{"urls":[")" + panel.url().toUtf8() + R"(/a"]}})");
    const QString data = dir.filePath("data");
    // Does the work of the fixture's json() for this panel, but output that does not parse turns
    // into null without a failure of its own.
    auto run = [&](const QStringList &args, int expectedExit) {
        const CliRun r = runCli(QStringList{"panel"} + args + QStringList{"--config", config}, data);
        EXPECT_EQ(r.exitCode, expectedExit) << args.join(' ').toStdString() << ": " << r.err.toStdString();
        return tryParseJson(r.out.trimmed().toStdString()).value_or(Json());
    };
    ASSERT_EQ(run({"login", "--email", "demo@example.com", "--password", "demo-pass"}, 0)["result"]["success"], true);
    EXPECT_EQ(dumpCompact(run({"payment", "methods"}, 0)["result"]), R"([{"id":1,"name":"余额"}])");
    EXPECT_EQ(run({"payment", "detail", "--trade-no", "T100"}, 0)["result"]["tradeNo"], "T100");
    // An unknown trade number gives exit code 1 and a null result.
    EXPECT_EQ(run({"payment", "detail", "--trade-no", "nope"}, 1)["result"], Json());
    Json checkout = run({"payment", "checkout", "--method", "1", "--trade-no", "T100"}, 0);
    EXPECT_EQ(checkout["derived"]["isPaidByBalance"], true);
    // Not paid is a regular answer, printed as false, yet it exits with 1 so that a shell script
    // can branch on it.
    EXPECT_EQ(run({"payment", "paid", "--trade-no", "T100"}, 1)["result"], false);
    Json waited = run({"payment", "wait", "--plan", "2"}, 0);
    // Waiting ends with true once the plan is there, and the purchase is reported as exactly one
    // event.
    EXPECT_EQ(waited["result"], true);
    EXPECT_EQ(dumpCompact(waited["events"]), R"(["purchased"])");
    // Called without run(), which returns only the JSON; this case is about the message on
    // standard error.
    const CliRun bad =
        runCli({"panel", "payment", "checkout", "--method", "x", "--trade-no", "T", "--config", config}, data);
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.contains("--method must be a whole number")) << bad.err.toStdString();
    // Both verbs are valid words, so the refusal comes from the panel family in the configuration
    // and not from the argument parser.
    for (const QStringList &verb : {QStringList{"shops"}, QStringList{"ticket", "list"}}) {
        const CliRun other = runCli(QStringList{"panel"} + verb + QStringList{"--config", config}, data);
        EXPECT_EQ(other.exitCode, 2);
        EXPECT_TRUE(other.err.contains("only available for an SSPanel-Metron configuration"))
            << other.err.toStdString();
    }
}

TEST_F(MetronCli, ShopRecordsAndTickets)
{
    ASSERT_EQ(json({"login", "--email", "demo@example.com", "--password", "demo-pass"}, 0)["result"]["success"], true);

    Json shops = json({"shops"}, 0)["result"];
    EXPECT_EQ(shops["data"][0]["contentExtra"], "check-全球节点;check-不限速");
    EXPECT_EQ(shops["data"][1]["bandwidth"], 1200);
    Json plans = json({"plans"}, 0)["result"]["data"];
    EXPECT_EQ(plans[1]["name"], "标准版");
    EXPECT_EQ(plans[1]["monthPrice"], 990);
    // A period for which the plan has no price is null, not 0, so it cannot be taken for a free
    // one.
    EXPECT_EQ(plans[1]["quarterPrice"], Json());

    // Each row holds the arguments, the exit code, the panel path and the exact form body. Leaving
    // out --coupon drops the field, while an empty --coupon still sends coupon=. The price is
    // padded to two decimals, so 50 goes out as 50.00. The BAD row expects exit code 1 but still
    // checks the body, because it is the panel that turns the coupon down.
    const std::tuple<QStringList, int, const char *, const char *> forms[] = {
        {{"buy", "--shop", "11"}, 0, "user/buy", "shop=11&autorenew=0"},
        {{"buy", "--shop", "11", "--coupon", ""}, 0, "user/buy", "shop=11&coupon=&autorenew=0"},
        {{"buy", "--shop", "11", "--coupon", "BAD"}, 1, "user/buy", "shop=11&coupon=BAD&autorenew=0"},
        {{"buy-traffic", "--shop", "21"}, 0, "user/buy_traffic_package", "shop=21"},
        {{"purchase", "--type", "pay_alipay", "--shop", "0", "--price", "50"},
         0,
         "user/payment/purchase",
         "price=50.00&type=pay_alipay&client=app&shopid=0&shopauto=0&shopcoupon="},
        {{"coupon", "--code", "SAVE10", "--shop", "11"}, 0, "user/coupon_check", "coupon=SAVE10&shop=11"},
    };
    for (const auto &[args, exit, path, body] : forms) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Json out = json(args, exit);
        // lastRecord() is read before the next run adds a request. This also requires the form to
        // be the last request that the command sends.
        EXPECT_EQ(panel->lastRecord()["panelPath"], path);
        EXPECT_EQ(panel->lastRecord()["body"], body);
        if (args.first() == u"purchase") {
            EXPECT_EQ(out["result"]["data"]["ok"], true);
            EXPECT_EQ(out["result"]["data"]["isUrlPayment"], true);
        }
        if (exit == 1) {
            EXPECT_EQ(out["result"]["message"], "优惠码无效");
        }
    }
    // The loop checked only what was sent for this coupon; this run checks the answer.
    EXPECT_EQ(json({"coupon", "--code", "SAVE10", "--shop", "11"}, 0)["result"]["data"]["name"], "九折");

    EXPECT_EQ(json({"records", "pay"}, 0)["result"]["data"][0]["price"], "9.9");
    EXPECT_EQ(json({"records", "charge"}, 0)["result"]["data"][0]["usedAt"], "2025-09-02 11:00:00");
    EXPECT_EQ(json({"records", "bought"}, 0)["result"]["data"][0]["shopName"], "标准版月付");

    EXPECT_EQ(json({"ticket", "list"}, 0)["result"]["data"].size(), 2u);
    Json shown = json({"ticket", "show", "--id", "2"}, 0)["result"]["data"];
    EXPECT_EQ(shown["ticket"]["userName"], "demo");
    EXPECT_EQ(shown["comments"][1]["isAdmin"], true);
    EXPECT_EQ(shown["comments"][1]["plainContent"], "已为您修复 请重试");
    // The number is 2025-10-09 08:00:00 in UTC.
    EXPECT_EQ(shown["comments"][0]["datetime"], 1759996800);  // TZ is UTC here
    // Two tickets exist so far, so the new one gets id 3. The reply, the close and the second show
    // below all use that id and depend on this order.
    EXPECT_EQ(json({"ticket", "create", "--title", "新", "--content", "a<b>"}, 0)["result"]["data"], 3);
    EXPECT_EQ(json({"ticket", "reply", "--id", "3", "--content", "more"}, 0)["result"]["data"], true);
    EXPECT_EQ(json({"ticket", "close", "--id", "3"}, 0)["result"]["message"], "关闭成功");
    EXPECT_EQ(panel->lastRecord()["method"], "PUT");
    Json closed = json({"ticket", "show", "--id", "3"}, 0)["result"]["data"];
    EXPECT_EQ(closed["ticket"]["status"], 0);
    // Text that looks like markup must come back from content unchanged.
    EXPECT_EQ(closed["comments"][0]["content"], "a<b>");
    EXPECT_EQ(json({"ticket", "show", "--id", "99"}, 1)["result"]["message"], "接口不存在，请检查服务器配置");

    // The panel's own link, without mirrors.
    EXPECT_EQ(json({"subscribe"}, 0)["result"], "https://sub.example.com/link/abcdef123?clash=1");
}

TEST_F(MetronCli, SubscribeKeepsTheLastGoodMirrorWithinOneRun)
{
    // Makes a mirror that answers HEAD / with the given status; the status is passed as text
    // because it is pasted into the scenario JSON.
    const auto host = [](const char *status) {
        Json s = parseJson(
            QByteArray(R"({"family":"sspanelMetron","routes":[{"method":"HEAD","path":"/","replies":[{"status":)")
            + status + "}]}]}");
        return std::make_unique<testnet::FakePanelProcess>(s);
    };
    const auto down = host("502");
    // A 404 still counts as a working mirror, because the host did answer; the 502 of the first
    // one counts as down.
    const auto good = host("404");
    // The mirror that is down is listed first, so a good result proves that the search moved on.
    // The second source also sets the path and the query of the finished link.
    writeFile(config, R"({"panelType":"sspanelMetron","apiSettings":{"urls":[")" + panel->url().toUtf8()
                          + R"(/a"]},"sspanelMetronConfig":{"subscription":{"enabled":true,"sources":[{"domain":")"
                          + down->url().toUtf8() + R"("},{"domain":")" + good->url().toUtf8()
                          + R"(","path":"/link/","params":"clash=1"}]}}})");
    ASSERT_EQ(json({"login", "--email", "demo@example.com", "--password", "demo-pass"}, 0)["result"]["success"], true);
    // Three rounds in a single process, printed as one JSON line each, since the choice of mirror
    // is remembered within a run.
    const CliRun run = cli({"subscribe", "--repeat", "3"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    for (const QByteArray &line : lines)
        EXPECT_EQ(parseJson(line)["result"], (good->url() + "/link/abcdef123?clash=1").toStdString());
    // The good mirror is probed in each of the three rounds. The other is asked once at most,
    // because later rounds start from the mirror that worked.
    EXPECT_EQ(good->records().size(), 3);
    EXPECT_LE(down->records().size(), 1);
    // The link is printed as the result, but its personal part must not appear in the log output.
    EXPECT_FALSE(run.err.contains("abcdef123"));

    // Signed out there is no user information, so no link: exit 1 with null.
    json({"logout"}, 0);
    EXPECT_EQ(json({"subscribe"}, 1)["result"], Json());
}
