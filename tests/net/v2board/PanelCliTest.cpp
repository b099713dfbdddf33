/*
 * Runs the command-line client and the fake panel as real processes and checks exit codes, output,
 * error lines and the requests the panel recorded. In the fixture tests, start() or startDemo()
 * launches a panel and writes a configuration that points at its URL, and panelCli() then passes
 * that configuration and a data folder to the client. Each client run is a new process, so a
 * sign-in reaches the next run through the data folder, and the order of runs within a test
 * matters. The tests without the fixture check the fake panel itself, over HTTP or through its
 * command line.
 */
#include "net/v2board/FakePanelProcess.h"
#include "support/TestUtil.h"
#include "util/Json.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace tamsel;
using namespace std::chrono_literals;

namespace {

QString binary(const char *name)
{
    return testnet::FakePanelProcess::binary(name);
}

// A failed ASSERT_TRUE leaves only this function, which has to return void for it, and the caller
// carries on. The file is closed on return, so the bytes are on disk before a child process opens
// it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

using testnet::CliRun;

CliRun runCli(const QStringList &args, const QString &dataDir)
{
    return testnet::runPanelCli(args, dataDir);
}

// config, data and panel are replaced together, so panelCli() and records() refer to the panel
// started last. dir is declared first and destroyed last, after the panel process has ended.
struct PanelCliFixture : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<testnet::FakePanelProcess> panel;
    QString config;
    QString data;

    // Runs before each fixture test, also before those that call startDemo() and replace this
    // panel at once. A fatal failure in here makes gtest skip the test body.
    void SetUp() override { start(QStringLiteral(FAKEPANEL_SCENARIO), {}); }

    // `apiExtra`: more members of the configuration's "apiSettings".
    void start(const QString &scenario, const QByteArray &apiExtra)
    {
        ASSERT_TRUE(dir.isValid());
        // Ends the old panel before the new one starts; the assignment alone would destroy it only
        // after the new one had been constructed.
        panel.reset();
        panel = std::make_unique<testnet::FakePanelProcess>(scenario, QStringList());
        ASSERT_TRUE(panel->url().startsWith("http://127.0.0.1:")) << panel->url().toStdString();
        // The first base is down: sign-in moves on to the second and keeps that choice.
        config = dir.filePath("config.json");
        // apiExtra is pasted in behind the closing bracket of "urls", still inside "apiSettings",
        // so it has to begin with a comma: ,"path":"/ez" gives
        // {"apiSettings":{"urls":[...],"path":"/ez"}}.
        writeFile(config, R"({"apiSettings":{"urls":[")" + panel->url().toUtf8() + R"(/b",")" + panel->url().toUtf8()
                              + R"(/a"])" + apiExtra + "}}");
        data = dir.filePath("data");
    }

    // The demo panel (or another scenario) at the root, with more top-level configuration members.
    void startDemo(const QByteArray &configExtra, const QString &scenario = QStringLiteral(FAKEPANEL_DEMO_SCENARIO))
    {
        ASSERT_TRUE(dir.isValid());
        panel.reset();
        panel = std::make_unique<testnet::FakePanelProcess>(scenario, QStringList());
        ASSERT_TRUE(panel->url().startsWith("http://127.0.0.1:")) << panel->url().toStdString();
        config = dir.filePath("demo-config.json");
        // Here the extra text lands one level higher than in start(), after "apiSettings" is
        // closed, and again has to bring its own leading comma.
        writeFile(config, R"({"apiSettings":{"urls":[")" + panel->url().toUtf8() + R"("]})" + configExtra + "}");
        // A second startDemo() in the same test uses the same folder name, so what the client
        // stored before is still there, while the panel and its record are new.
        data = dir.filePath("demo-data");
    }

    // Checks with EXPECT because ASSERT needs a function that returns void. Output that is not
    // JSON fails the test and comes back as a null value. Standard error is printed when the exit
    // code differs, as that is where the client explains itself.
    Json panelJson(QStringList args, int expectedExit)
    {
        const CliRun run = panelCli(args);
        EXPECT_EQ(expectedExit, run.exitCode) << args.join(' ').toStdString() << ": " << run.err.toStdString();
        const std::optional<Json> out = tryParseJson(run.out.trimmed().toStdString());
        EXPECT_TRUE(out.has_value()) << run.out.toStdString();
        return out.value_or(Json());
    }

    CliRun panelCli(QStringList args)
    {
        return runCli(QStringList{"panel"} + args + QStringList{"--config", config}, data);
    }

    QList<Json> records() const { return panel->records(); }
};

}  // namespace

// Three separate client runs share one data folder: the first signs in, the second uses the stored
// credential, and the third shows which base was kept. In the record, the first entry is the
// attempt at /b, which is down, and the last is the user call at /a.
TEST_F(PanelCliFixture, SignsInThenReadsTheUser)
{
    const CliRun login = panelCli({"login", "--email", "demo@example.com", "--password", "demo-pass"});
    ASSERT_EQ(login.exitCode, 0) << login.err.toStdString();
    // Compares the raw bytes, not parsed JSON, so the order of the members, the compact form and
    // the single closing newline are all part of what is tested.
    EXPECT_EQ(login.out, R"({"result":{"success":true,"message":null,"shown":null},"events":[]})"
                         "\n");

    const CliRun info = panelCli({"request", "GET", "api/v1/user/info", "--read", "user"});
    ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
    const Json out = parseJson(info.out.trimmed());
    EXPECT_EQ(out["result"]["success"], true);
    EXPECT_EQ(out["result"]["data"]["email"], "demo@example.com");
    EXPECT_EQ(out["result"]["data"]["banned"], false);
    EXPECT_EQ(out["derived"]["balanceText"], "¥12.50");
    EXPECT_EQ(out["derived"]["isSubscriptionUsable"], true);
    EXPECT_EQ(out["events"], Json::array());

    const CliRun state = panelCli({"state"});
    ASSERT_EQ(state.exitCode, 0) << state.err.toStdString();
    const Json s = parseJson(state.out.trimmed());
    EXPECT_EQ(s["result"]["signedIn"], true);
    EXPECT_EQ(s["result"]["selectedApiUrl"], panel->base("a").toStdString());

    // The user call went straight to the kept base with the stored credential.
    const QList<Json> seen = records();
    ASSERT_FALSE(seen.isEmpty());
    const Json &last = seen.back();
    EXPECT_EQ(last["panelPath"], "api/v1/user/info");
    EXPECT_EQ(last["base"], "/a");
    // Headers are recorded as [name, value] pairs. Searching the compact dump for one pair checks
    // the spelling of the name and its value together.
    EXPECT_NE(dumpCompact(last["headers"]).find(R"(["Authorization","Bearer demo-auth"])"), std::string::npos);
    EXPECT_EQ(seen.front()["base"], "/b");

    // The destructor does not look at the exit code, so this call is what checks that the panel
    // ends normally with 0.
    EXPECT_TRUE(panel->stop());
}

// Gives the same key to both sides: to the panel through a changed copy of the scenario, and to
// the client through the configuration. If the two differed, the panel could not turn the path
// back into one it knows.
TEST_F(PanelCliFixture, EncryptedPathsReachThePanel)
{
    QFile basic(QStringLiteral(FAKEPANEL_SCENARIO));
    ASSERT_TRUE(basic.open(QIODevice::ReadOnly));
    Json scenario = parseJson(basic.readAll());
    scenario["key"] = "0123456789abcdef";
    const QString path = dir.filePath("encrypted.json");
    writeFile(path, QByteArray::fromStdString(dumpCompact(scenario)));
    // Replaces the panel from SetUp(), so the record read below holds requests to the encrypted
    // scenario and none from before.
    start(path, R"(,"key":"0123456789abcdef","path":"/ez")");

    ASSERT_EQ(panelCli({"login", "--email", "demo@example.com", "--password", "demo-pass"}).exitCode, 0);
    const CliRun info = panelCli({"request", "GET", "api/v1/user/info", "--read", "user"});
    ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
    EXPECT_EQ(parseJson(info.out.trimmed())["result"]["data"]["id"], 7);

    const QList<Json> seen = records();
    ASSERT_FALSE(seen.isEmpty());
    // Goes over the whole record, so the attempts made during sign-in have to use the encrypted
    // form too, not just the final user call.
    for (const Json &r : seen)
        EXPECT_TRUE(QString::fromStdString(r["target"].get<std::string>()).contains("/ez/")) << dumpCompact(r);
    // The path that was encrypted leaves out the api/v1 prefix; the panel reports it in full as
    // panelPath.
    EXPECT_EQ(seen.back()["decryptedPath"], "/user/info");
    EXPECT_EQ(seen.back()["panelPath"], "api/v1/user/info");
}

// Two ways to end up signed out. A refused password exits with 1, passes on the panel's message
// and leaves the state signed out. After a good sign-in, a request without the credential gets
// 401, and that answer alone removes the stored sign-in, although the credential itself was never
// sent.
TEST_F(PanelCliFixture, AWrongPasswordStoresNothingAndA401SignsOut)
{
    const CliRun wrong = panelCli({"login", "--email", "demo@example.com", "--password", "nope"});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(parseJson(wrong.out.trimmed())["result"]["message"], "邮箱或密码错误");
    EXPECT_EQ(parseJson(panelCli({"state"}).out.trimmed())["result"]["signedIn"], false);

    ASSERT_EQ(panelCli({"login", "--email", "demo@example.com", "--password", "demo-pass"}).exitCode, 0);
    const CliRun anonymous = panelCli({"request", "GET", "api/v1/user/info", "--no-auth", "--read", "user"});
    EXPECT_EQ(anonymous.exitCode, 1);
    const Json out = parseJson(anonymous.out.trimmed());
    EXPECT_EQ(out["result"]["statusCode"], 401);
    // A default-constructed Json is null, so this asks for null and not for an empty object.
    EXPECT_EQ(out["derived"], Json());
    EXPECT_EQ(out["events"], Json::array({"tokenExpired"}));
    EXPECT_EQ(parseJson(panelCli({"state"}).out.trimmed())["result"]["signedIn"], false);
}

// Exit code 2 stands for input the client refuses itself, unlike the 1 it returns when the panel
// turns a request down. Standard output has to stay empty, so that a caller parsing it never meets
// half a result.
TEST_F(PanelCliFixture, BadInputExitsTwoWithOneLine)
{
    struct Case {
        QStringList args;
        const char *line;
    } cases[] = {
        {{"request", "PUT", "api/v1/user/info"}, "METHOD must be GET or POST"},
        {{"request", "GET", "api/v1/user/info", "--read", "nobody"}, "unknown reader nobody"},
        {{"request", "GET", "api/v1/user/info", "--json", "[1]"}, "--json must be a JSON object"},
        {{"request", "GET"}, "usage: panel request"},
        {{"login", "--email", "demo@example.com"}, "--email and --password are needed"},
        {{"checkout", "--trade-no", "T100"}, "--trade-no and --method are needed"},
        {{"state", "--repeat", "0"}, "--repeat"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun run = panelCli(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty());
        // The expected text is just a fragment of the message. Counting newlines is what limits
        // the output to a single line, so usage text spread over several lines would fail here.
        EXPECT_TRUE(run.err.contains(c.line)) << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    }

    // These verbs are complete and would be accepted for the other panel type. The configuration
    // alone makes them invalid, and the message has to name the family.
    const QString metron = dir.filePath("metron.json");
    writeFile(metron, R"({"panelType":"sspanel"})");
    for (const QStringList &verb : {QStringList{"request", "GET", "api/v1/user/info"},
                                    QStringList{"checkout", "--trade-no", "T100", "--method", "1"},
                                    QStringList{"payment", "paid", "--trade-no", "T100"}}) {
        SCOPED_TRACE(verb.join(' ').toStdString());
        const CliRun run = runCli(QStringList{"panel"} + verb + QStringList{"--config", metron}, data);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains("SSPanel-Metron")) << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    }

    // A configuration file that cannot be read counts as bad input as well and gives 2, not 1.
    const CliRun unreadable = runCli({"panel", "state", "--config", dir.filePath("missing.json")}, data);
    EXPECT_EQ(unreadable.exitCode, 2);
    EXPECT_TRUE(unreadable.out.isEmpty());
    // One check at the end covers the runs above that were pointed at this panel: bad input is
    // refused before a request goes out.
    EXPECT_TRUE(records().isEmpty());
}

// The configuration file is read before anything that logs, in every family that takes one.
TEST_F(PanelCliFixture, AConfigurationThatIsNotJsonIsOneLineInEveryFamily)
{
    const QString bad = dir.filePath("bad.json");
    writeFile(bad, "not json {");
    const QList<QStringList> verbs = {
        {"panel", "request", "GET", "api/v1/user/info"},
        {"panel", "login", "--email", "demo@example.com", "--password", "demo-pass"},
        {"panel", "state"},
        {"panel", "call", "UserApi.getUserInfo"},
        {"panel", "traffic"},
        {"gen", "template"},
        {"preproxy", "config"},
        {"theme", "show"},
    };
    for (const QStringList &verb : verbs) {
        SCOPED_TRACE(verb.join(' ').toStdString());
        const CliRun run = runCli(verb + QStringList{"--config", bad}, data);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
        // The message has to contain the path of the file. Without this check, a usage error,
        // which also exits with 2 and one line, could pass for the failure meant here.
        EXPECT_TRUE(run.err.contains(bad.toUtf8())) << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    }
    EXPECT_TRUE(records().isEmpty());
}

// Starts the binary directly, because its exit code and error text are the result. The process has
// to end by itself: a panel that accepted the scenario would keep running, and the wait would fail
// after 30 seconds.
TEST(FakePanel, ABadScenarioExitsTwoWithOneLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The rows go from outside to inside: valid JSON of the wrong type, broken JSON, then a wrong
    // family, reply and key. The delivery error sits deep in a route's reply and still has to be
    // found at startup, before a request asks for it. "short" has 5 characters where 16 are
    // needed.
    const struct {
        QByteArray scenario;
        const char *line;
    } cases[] = {
        {"[1]", "bad scenario: not a JSON object"},
        {"{", "bad scenario: not valid JSON"},
        {R"({"family":"other"})", "family must be"},
        {R"({"family":"v2board","routes":[{"path":"api/v1/x","replies":[{"delivery":"later"}]}]})", "unknown delivery"},
        {R"({"family":"v2board","key":"short"})", "key must have 16 characters"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scenario.toStdString());
        const QString path = dir.filePath("scenario.json");
        writeFile(path, c.scenario);
        QProcess fake;
        fake.start(binary("tesmer-fakepanel"), {"--scenario", path});
        ASSERT_TRUE(fake.waitForFinished(30000));
        EXPECT_EQ(fake.exitCode(), 2);
        EXPECT_TRUE(fake.readAllStandardOutput().isEmpty());
        const QByteArray err = fake.readAllStandardError();
        EXPECT_TRUE(err.contains(c.line)) << err.toStdString();
        EXPECT_EQ(err.count('\n'), 1);
    }
}

// Covers the sources an answer can come from: a scripted route, a base that is down, and the
// family's built-in behaviour, which draws on the accounts, user and guestConfig members.
TEST(FakePanel, AnswersFromRoutesBasesAndTheFamily)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("scenario.json");
    // A base is either a plain string or an object with options. The first route is tied to /a and
    // has two replies to step through; the other two name neither method nor base.
    writeFile(path, R"({"family":"v2board","bases":["/a",{"path":"/b","down":true}],
        "accounts":[{"email":"e@x.io","password":"pw","token":"t","authData":"Bearer tok"}],
        "user":{"id":1,"email":"e@x.io"},"guestConfig":{"app_description":"hi"},
        "routes":[
          {"method":"GET","path":"api/v1/user/turns","base":"/a",
           "replies":[{"status":500,"json":{"real":1.0}},{"json":{"n":2},"headers":{"X-Extra":"1"}}]},
          {"path":"api/v1/blocked","replies":[{"page":"nginx403"}]},
          {"path":"api/v1/text","replies":[{"body":"plain","contentType":"text/plain; charset=utf-8"}]}
        ]})");
    testnet::FakePanelProcess panel(path, {});
    ASSERT_TRUE(panel.url().startsWith("http://127.0.0.1:"));

    QNetworkAccessManager net;
    // The rows run in order against one panel, and the first three depend on that. The route
    // answers 500 first, then 200 with {"n":2}, and the third request gets the last reply again,
    // since the list is used up. The text 1.0 has to survive as written and not shrink to 1.
    // "bearer tok" is refused where "Bearer tok" is accepted, so the credential is compared with
    // its case. A new request to the turns route has to go after these rows, or their replies
    // shift.
    const struct {
        const char *method;
        const char *path;
        QByteArray authorization;
        QByteArray body;
        int status;
        QByteArray answer;  // contained in the body
    } cases[] = {
        {"GET", "/a/api/v1/user/turns", {}, {}, 500, R"({"real":1.0})"},
        {"GET", "/a/api/v1/user/turns", {}, {}, 200, R"({"n":2})"},
        {"GET", "/a/api/v1/user/turns", {}, {}, 200, R"({"n":2})"},
        {"GET", "/b/api/v1/guest/comm/config", {}, {}, 502, "<title>502"},
        {"GET", "/a/api/v1/guest/comm/config", {}, {}, 200, R"({"data":{"app_description":"hi"}})"},
        {"GET", "/a/api/v1/blocked", {}, {}, 403, "nginx"},
        {"GET", "/a/api/v1/text", {}, {}, 200, "plain"},
        {"GET", "/a/api/v1/user/info", {}, {}, 401, "未登录或登陆已过期"},
        {"GET", "/a/api/v1/user/info", "bearer tok", {}, 401, "未登录或登陆已过期"},
        {"GET", "/a/api/v1/user/info", "Bearer tok", {}, 200, R"("email":"e@x.io")"},
        {"POST", "/a/api/v1/passport/auth/login", {}, R"({"email":"e@x.io","password":"no"})", 422, "邮箱或密码错误"},
        {"POST",
         "/a/api/v1/passport/auth/login",
         {},
         R"({"email":"e@x.io","password":"pw"})",
         200,
         R"("auth_data":"Bearer tok")"},
        {"GET", "/elsewhere/api/v1/user/info", {}, {}, 404, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.authorization.toStdString());
        QNetworkRequest request(QUrl(panel.url() + QLatin1String(c.path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        if (!c.authorization.isEmpty())
            request.setRawHeader("Authorization", c.authorization);
        // Rows that are not GET are sent as POST, and those are the rows whose body is used.
        QNetworkReply *reply = QByteArray(c.method) == "GET" ? net.get(request) : net.post(request, c.body);
        ASSERT_TRUE(testutil::waitUntil([&] { return reply->isFinished(); }, 30s));
        // Qt marks replies with 4xx and 5xx codes as errors, yet the status and the body can still
        // be read, so error rows go through the same checks.
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), c.status);
        const QByteArray body = reply->readAll();
        EXPECT_TRUE(body.contains(c.answer)) << body.toStdString();
        reply->deleteLater();
    }
}

// Checks a chosen port, the value 0, a port in use and values that cannot be parsed or are out of
// range.
TEST(FakePanel, PortOption)
{
    // A port the system just handed out and nobody holds now.
    quint16 freePort = 0;
    {
        // The inner scope closes the probe, which gives the port back before the panel tries to
        // listen on it.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        freePort = probe.serverPort();
    }
    {
        testnet::FakePanelProcess panel(QStringLiteral(FAKEPANEL_SCENARIO), {"--port", QString::number(freePort)});
        EXPECT_EQ(panel.url(), QStringLiteral("http://127.0.0.1:%1").arg(freePort));
        QNetworkAccessManager net;
        QNetworkReply *reply = net.get(QNetworkRequest(QUrl(panel.base("a") + "/api/v1/guest/comm/config")));
        ASSERT_TRUE(testutil::waitUntil([&] { return reply->isFinished(); }, 30s));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        reply->deleteLater();
        EXPECT_TRUE(panel.stop());
    }
    {
        // With 0 the system picks the port. The URL has to show the one really in use, so it must
        // be greater than 0.
        testnet::FakePanelProcess panel(QStringLiteral(FAKEPANEL_SCENARIO), {"--port", "0"});
        const QUrl url(panel.url());
        EXPECT_EQ(url.host(), "127.0.0.1");
        EXPECT_GT(url.port(), 0);
    }

    // Keeps listening until the test ends, so the first row below asks for a port that is in use.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    // 65536 is one above the highest port and -1 is one below the lowest, so these rows test both
    // edges of the range.
    const struct {
        QStringList args;
        const char *line;
    } cases[] = {
        {{"--port", QString::number(taken.serverPort())}, ""},
        {{"--port", "abc"}, "--port must be a number from 0 to 65535"},
        {{"--port", "65536"}, "--port must be a number from 0 to 65535"},
        {{"--port", "-1"}, "--port must be a number from 0 to 65535"},
        {{"--port"}, "--port needs a value"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess fake;
        // The case's arguments go last, so a lone --port really is the end of the command line
        // with no value behind it.
        fake.start(binary("tesmer-fakepanel"), QStringList{"--scenario", QStringLiteral(FAKEPANEL_SCENARIO)} + c.args);
        ASSERT_TRUE(fake.waitForFinished(30000));
        EXPECT_EQ(fake.exitCode(), 2);
        EXPECT_TRUE(fake.readAllStandardOutput().isEmpty());
        const QByteArray err = fake.readAllStandardError();
        EXPECT_TRUE(err.contains(c.line)) << err.toStdString();
        EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    }
}

// Walks through the account verbs in one signed-in session. The order matters: the second check-in
// depends on the first, and deleting the account ends the session, so anything that needs a
// sign-in has to come before it.
TEST_F(PanelCliFixture, AccountVerbsAgainstTheDemoPanel)
{
    startDemo(R"(,"panelType":"v3board")");
    ASSERT_EQ(panelCli({"login", "--email", "demo@example.com", "--password", "demo-pass"}).exitCode, 0);

    const Json user = panelJson({"user"}, 0);
    EXPECT_EQ(user["result"]["data"]["email"], "demo@example.com");
    EXPECT_EQ(user["derived"]["balanceText"], "¥12.50");

    const Json sub = panelJson({"subscribe"}, 0);
    EXPECT_EQ(sub["result"]["data"]["subscribeUrl"], "https://sub.example.com/s/sub-token");
    EXPECT_EQ(sub["derived"]["plan"]["lowestPrice"], 1500);

    const Json notices = panelJson({"notices"}, 0);
    EXPECT_EQ(notices["result"]["data"]["data"].size(), 5u);
    EXPECT_EQ(notices["result"]["data"]["data"][0]["title"], "维护通知");
    EXPECT_EQ(notices["derived"], Json());
    // The first page held five notices, so the second one starts with id 6.
    const Json page2 = panelJson({"notices", "--page", "2", "--force"}, 0);
    EXPECT_EQ(page2["result"]["data"]["data"][0]["id"], 6);

    // The traffic is in bytes: 1073741824 is 1024 × 1024 × 1024, the 1 GB the message speaks of.
    const Json checkin = panelJson({"checkin"}, 0);
    EXPECT_EQ(
        checkin["result"],
        parseJson(QStringLiteral(R"({"success":true,"traffic":1073741824,"message":"签到成功，获得 +1 GB 流量"})")));
    // The same day, in a new process: answered from the stored date.
    const Json again = panelJson({"checkin", "--lucky", "--unit", "GB", "--value", "0.5"}, 1);
    EXPECT_EQ(again["result"]["message"], "今日已签到，明天再来吧");
    EXPECT_EQ(panelJson({"state"}, 0)["result"]["lastCheckinDate"].is_string(), true);
    // Two check-ins were run, but just one request is recorded: the second was answered without
    // asking the panel, even though it used the lucky variant.
    EXPECT_EQ(1, panel->basesOf(QStringLiteral("api/v1/user/checkin")).size());

    EXPECT_EQ(panelJson({"giftcard", "--code", "GIFT10"}, 0)["result"],
              parseJson(QStringLiteral(R"({"success":true,"message":"💰 余额增加 ¥10.00"})")));
    EXPECT_EQ(panelJson({"giftcard", "--code", ""}, 1)["result"]["message"], "请输入礼品卡码");
    EXPECT_EQ(panelJson({"giftcard", "--code", " "}, 1)["result"]["message"], "礼品卡无效");

    const Json renew = panelJson({"renew"}, 0);
    EXPECT_EQ(renew["result"], true);
    EXPECT_EQ(renew["error"], Json());

    // call takes an operation's arguments as NAME=VALUE. The recorded body shows what becomes of
    // them: planId=2 is sent as the number 2 under plan_id, and the blank coupon code is left out.
    const Json order = panelJson({"call", "PlanApi.createOrder", "couponCode=", "period=month_price", "planId=2"}, 0);
    EXPECT_EQ(order["result"]["data"]["tradeNo"], "T1001");
    EXPECT_EQ(order["derived"], Json());
    EXPECT_EQ(panel->lastRecord()["body"], R"({"plan_id":2,"period":"month_price"})");
    const Json plans = panelJson({"call", "PlanApi.fetchPlans"}, 0);
    EXPECT_EQ(plans["result"]["data"].size(), 1u);
    EXPECT_EQ(plans["derived"][0]["lowestPrice"], 1500);
    const Json settings = panelJson({"call", "UserApi.updateSettings", R"(settings={"remind_expire":0})"}, 0);
    EXPECT_EQ(settings["result"]["data"], true);
    EXPECT_EQ(panel->lastRecord()["body"], R"({"remind_expire":0})");

    // Deleting the account also drops the local sign-in, which the next run confirms from the
    // stored state.
    const Json deleted = panelJson({"delete-account"}, 0);
    EXPECT_EQ(deleted["result"], true);
    EXPECT_EQ(deleted["signedOut"], true);
    EXPECT_EQ(panelJson({"state"}, 0)["result"]["signedIn"], false);

    // Signed out: the user call fails with the panel's 401 and its event.
    const Json signedOut = panelJson({"user"}, 1);
    EXPECT_EQ(signedOut["result"]["statusCode"], 401);
    EXPECT_EQ(signedOut["events"], Json::array({"tokenExpired"}));
}

// Checks that request with --read gives the same result as the matching call for three lists, both
// for a proper list and for data of the wrong shape.
TEST_F(PanelCliFixture, RequestReadsListsAsTheirOperationsDo)
{
    // Each list reply twice in turn (once for the request, once for the call): a list with a hidden
    // plan, then a data object that is not a list.
    QFile demo(QStringLiteral(FAKEPANEL_DEMO_SCENARIO));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    Json scenario = parseJson(demo.readAll());
    const auto replies = [](Json list) {
        Json listReply = Json::object(), objectReply = Json::object();
        listReply["json"]["data"] = std::move(list);
        objectReply["json"]["data"] = parseJson(QByteArray(R"({"id":1})"));
        return Json::array({listReply, listReply, objectReply, objectReply});
    };
    // listed is the number of entries that should remain after reading. Of the four plans, show 1
    // and true are kept while 0 and false are dropped, which leaves 2.
    const struct {
        const char *path;
        const char *reader;
        const char *operation;
        Json list;
        size_t listed;
    } lists[] = {
        {"api/v1/user/plan/fetch", "plans", "PlanApi.fetchPlans",
         parseJson(QByteArray(R"([{"id":2,"name":"a","show":1},{"id":3,"name":"b","show":0},
                                  {"id":4,"name":"c","show":false},{"id":5,"name":"d","show":true}])")),
         2},
        {"api/v1/user/coupon/fetch", "coupons", "PlanApi.fetchCoupons", scenario["coupons"], 1},
        {"api/v1/user/order/getPaymentMethod", "paymentMethods", "PlanApi.getPaymentMethods",
         scenario["paymentMethods"], 1},
    };
    // Replaces the demo's own routes, so the three lists are the only scripted answers. Signing in
    // still works because the panel answers that without a route.
    scenario["routes"] = Json::array();
    for (const auto &l : lists) {
        Json route = Json::object();
        route["method"] = "GET";
        route["path"] = l.path;
        route["replies"] = replies(l.list);
        scenario["routes"].push_back(route);
    }
    const QString path = dir.filePath("lists.json");
    writeFile(path, QByteArray::fromStdString(dumpCompact(scenario)));
    startDemo({}, path);
    ASSERT_EQ(panelCli({"login", "--email", "demo@example.com", "--password", "demo-pass"}).exitCode, 0);

    for (const auto &l : lists) {
        SCOPED_TRACE(l.reader);
        // The first pass uses up the two list replies and the second the two object replies, where
        // a result of size 0 is expected and still exits with 0. An extra request to one of these
        // paths would shift the turns and pair a list with an object.
        for (const size_t listed : {l.listed, size_t(0)}) {
            const Json request = panelJson({"request", "GET", l.path, "--read", l.reader}, 0);
            const Json call = panelJson({"call", l.operation}, 0);
            EXPECT_EQ(request["result"]["data"].size(), listed) << dumpCompact(request);
            EXPECT_EQ(request["result"], call["result"]);
        }
    }
}

// Runs the same verbs under different panel types. The fake panel stays the same; only the
// configuration changes what the client asks for.
TEST_F(PanelCliFixture, AccountVerbsFollowTheConfiguration)
{
    // Plain v2board has no traffic renewal: false, no request, no message.
    startDemo({});
    ASSERT_EQ(panelCli({"login", "--email", "demo@example.com", "--password", "demo-pass"}).exitCode, 0);
    const Json renew = panelJson({"renew"}, 1);
    EXPECT_EQ(renew["result"], false);
    EXPECT_EQ(renew["error"], Json());
    EXPECT_TRUE(panel->basesOf(QStringLiteral("api/v1/user/newPeriod")).isEmpty());

    // SSPanel-Metron: the notices take the announcement page (here none); subscribe asks for that family's
    // link, which this panel does not answer.
    startDemo(R"(,"panelType":"sspanel","notices":{"items":[{"id":1,"title":"配置","content":"c"}]})");
    const Json notices = panelJson({"notices"}, 0);
    EXPECT_EQ(notices["result"]["data"]["data"].size(), 1u);
    // The notice configured with id 1 is listed under 100001, so its id differs from the one in
    // the configuration.
    EXPECT_EQ(notices["result"]["data"]["data"][0]["id"], 100001);
    EXPECT_EQ(panel->lastRecord()["target"], "/user/announcement?json=1");
    // Without an answer the result is null and the exit code 1. The recorded target shows that the
    // request did go out, and to the other family's path.
    EXPECT_EQ(panelJson({"subscribe"}, 1)["result"], Json());
    EXPECT_EQ(panel->lastRecord()["target"], "/getuserinfo");
    // Back to the plain configuration, where userinfo is refused with 2 as a verb of the other
    // family.
    startDemo({});
    const CliRun run = panelCli({"userinfo"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains("SSPanel-Metron")) << run.err.toStdString();
}

// Does not sign in first: the arguments are checked before a credential or the panel is needed,
// and the empty record at the end confirms it.
TEST_F(PanelCliFixture, AccountVerbsRefuseBadInput)
{
    startDemo({});
    // The call rows cover the stages of checking: the operation's name, the NAME=VALUE form,
    // missing and unknown names, then the type of each value. A missing couponCode is an error,
    // while a blank couponCode= counts as given, so that row gets as far as the complaint about
    // planId=two.
    struct Case {
        QStringList args;
        const char *line;
    } cases[] = {
        {{"call", "UserApi.nothing"}, "unknown operation UserApi.nothing"},
        {{"call"}, "usage: panel call"},
        {{"call", "PlanApi.createOrder", "period=x", "planId=2"}, "missing argument couponCode"},
        {{"call", "PlanApi.createOrder", "couponCode=", "period=x", "planId=two"}, "planId must be a whole number"},
        {{"call", "UserApi.getUserInfo", "extra=1"}, "unknown argument extra"},
        {{"call", "UserApi.luckyCheckin", "unit=GB", "value=lots"}, "value must be a number"},
        {{"call", "NoticeApi.fetchNotices", "page=1", "force=yes"}, "force must be true or false"},
        {{"call", "UserApi.updateSettings", "settings=[1]"}, "settings must be a JSON object"},
        {{"call", "UserApi.login", "email"}, "arguments are NAME=VALUE"},
        {{"notices", "--page", "0"}, "--page"},
        {{"checkin", "--lucky", "--unit", "GB"}, "--lucky needs --unit and --value"},
        {{"checkin", "--lucky", "--unit", "GB", "--value", "x"}, "--value must be a number"},
        {{"checkin", "--unit", "GB"}, "--unit and --value go with --lucky"},
        {{"giftcard"}, "--code is needed"},
        {{"renew", "now"}, "usage: panel renew"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun run = panelCli(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains(c.line)) << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    }
    EXPECT_TRUE(records().isEmpty());
}
