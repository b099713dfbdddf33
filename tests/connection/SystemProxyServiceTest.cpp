#include "connection/SystemProxyService.h"
#include "core/ProxyPortService.h"
#include "platform/AppFolders.h"
#include "platform/PlatformCredentialStore.h"
#include "platform/SystemCommands.h"
#include "storage/SecureStorage.h"
#include "support/TestUtil.h"
#include "util/Clock.h"
#include "util/Json.h"
#include "util/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace tamsel;
using testutil::runSync;

namespace {

const QString kKey = SystemProxyService::kKey;

// The reg stand-in's state folder, read back as the tests need it.
struct RegistryFolder {
    // Deleted with its content when the struct goes. The wincmd folder inside it is not created
    // here, so whoever writes to it first has to call mkpath.
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("wincmd")); }
    QString file(const QString &name) const { return QDir(path()).filePath(name); }

    Json registry() const
    {
        // Text that does not parse counts as an empty registry instead of throwing. A test about
        // damaged content therefore has to compare the raw bytes.
        const std::optional<Json> parsed = tryParseJson(testutil::readFile(file("registry.json")).toStdString());
        return parsed ? *parsed : Json::object();
    }
    // The values of the Internet Settings key, by name.
    Json settings() const
    {
        // The object is const, and the const operator[] must not be used with an absent key, hence
        // the contains test.
        const Json all = registry();
        return all.contains(kKey.toStdString()) ? all[kKey.toStdString()] : Json::object();
    }
    // One "verb name" per reg run, in order.
    QStringList commands() const
    {
        QStringList out;
        const QList<QByteArray> lines = testutil::readFile(file("commands.log")).split('\n');
        for (const QByteArray &line : lines) {
            if (line.isEmpty())
                continue;
            // The log holds one JSON object per line. Its arguments run verb, key, /v, name, so
            // args[3] is the value name; a successful write of ProxyEnable becomes "add
            // ProxyEnable 0", where the 0 is the exit code.
            const Json run = Json::parse(line.toStdString());
            const Json &args = run["args"];
            out << QString::fromStdString(args[0].get<std::string>() + " " + args[3].get<std::string>() + " "
                                          + std::to_string(run["exitCode"].get<int>()));
        }
        return out;
    }
    // Each line is a verb and a value name, such as "add ProxyEnable"; matching reg runs then exit
    // with 1. The folder is created first because no reg run may have happened yet.
    void failOn(const QByteArray &lines)
    {
        QDir().mkpath(path());
        testutil::writeFile(file("reg-fail.txt"), lines);
    }
};

class SystemProxyServiceTest : public ::testing::Test {
protected:
    RegistryFolder folder;
    SystemClock clock;
    FixedAppFolders appFolders{folder.dir.filePath(QStringLiteral("data"))};
    MemoryCredentialStore credentials;
    SecureStorage storage{appFolders, credentials};
    ProxyPortService ports{storage, 6830, [] { return false; }};
    StandinSystemCommands commands{clock, folder.path()};
    SystemProxyService service{commands, ports};
    LogCapture logs;
};

TEST_F(SystemProxyServiceTest, EnableAndDisableWriteTheExactValuesInOrder)
{
    // a foreign proxy is overwritten
    ASSERT_EQ(
        runSync(commands.run("reg", {"add", kKey, "/v", "ProxyServer", "/t", "REG_SZ", "/d", "10.1.1.1:80", "/f"}))
            .exitCode,
        0);
    EXPECT_TRUE(runSync(service.enable()));
    Json values = folder.settings();
    // The whole entry is compared, so the type counts too: the argument "1" of a REG_DWORD is
    // stored as a number, while REG_SZ data stays text.
    EXPECT_EQ(values["ProxyEnable"], Json::parse(R"({"type": "REG_DWORD", "data": 1})"));
    EXPECT_EQ(values["ProxyServer"]["data"], "127.0.0.1:6830");
    EXPECT_EQ(values["ProxyOverride"]["data"], SystemProxyService::kBypassList.toStdString());
    EXPECT_TRUE(logs.contains("[SystemProxyService] Windows 代理已启用"));

    // a port change is used at the next call, without a restart
    ports.useForRun(7100);
    EXPECT_TRUE(runSync(service.enable()));
    EXPECT_EQ(folder.settings()["ProxyServer"]["data"], "127.0.0.1:7100");

    EXPECT_TRUE(runSync(service.disable()));
    values = folder.settings();
    EXPECT_EQ(values["ProxyEnable"]["data"], 0);
    // Asked with contains, since operator[] on this mutable object would insert the name it looks
    // for.
    EXPECT_FALSE(values.contains("ProxyServer"));
    EXPECT_TRUE(values.contains("ProxyOverride")) << "disable leaves the bypass list";

    // with nothing set, the delete fails quietly
    EXPECT_TRUE(runSync(service.disable()));
    EXPECT_TRUE(logs.contains("[SystemProxyService] Windows ProxyServer 清除: exitCode=1"));

    // Eleven runs: the foreign add of the test itself, three for each of the two enables and two
    // for each of the two disables. ProxyEnable comes first in both directions.
    EXPECT_EQ(folder.commands(),
              QStringList({"add ProxyServer 0", "add ProxyEnable 0", "add ProxyServer 0", "add ProxyOverride 0",
                           "add ProxyEnable 0", "add ProxyServer 0", "add ProxyOverride 0", "add ProxyEnable 0",
                           "delete ProxyServer 0", "add ProxyEnable 0", "delete ProxyServer 1"}));
    // the full argument list of one run
    const QList<QByteArray> lines = testutil::readFile(folder.file("commands.log")).trimmed().split('\n');
    // Entry 0 is the test's own add, so entry 1 is the first command of enable. Trimming drops the
    // last line break, which would leave an empty piece at the end.
    EXPECT_EQ(Json::parse(lines[1].toStdString())["args"],
              Json::parse(R"(["add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", "/v",
                              "ProxyEnable", "/t", "REG_DWORD", "/d", "1", "/f"])"));
}

// A failed ProxyEnable or ProxyServer write ends enable with false, whereas a failed ProxyOverride
// is only logged. disable tries the delete even after its ProxyEnable write has failed, and its
// result follows that write, not the delete.
TEST_F(SystemProxyServiceTest, EachFailingCommand)
{
    const struct {
        const char *fail;
        bool enable;
        bool result;
        QStringList ran;
        const char *log;
    } cases[] = {
        {"add ProxyEnable",
         true,
         false,
         {"add ProxyEnable 1"},
         "Windows 代理启用失败: exitCode=1, stderr=ERROR: Access is denied."},
        {"add ProxyServer",
         true,
         false,
         {"add ProxyEnable 0", "add ProxyServer 1"},
         "Windows 代理地址设置失败: exitCode=1, stderr=ERROR: Access is denied."},
        {"add ProxyOverride",
         true,
         true,
         {"add ProxyEnable 0", "add ProxyServer 0", "add ProxyOverride 1"},
         "Windows ProxyOverride 设置失败: exitCode=1"},
        {"add ProxyEnable",
         false,
         false,
         {"add ProxyEnable 1", "delete ProxyServer 1"},
         "Windows 代理禁用失败: exitCode=1, stderr=ERROR: Access is denied."},
        {"delete ProxyServer",
         false,
         true,
         {"add ProxyEnable 0", "delete ProxyServer 1"},
         "Windows ProxyServer 清除: exitCode=1"},
    };
    for (const auto &c : cases) {
        // A new folder per case keeps the failure lines and the command log of one case out of the
        // next.
        RegistryFolder caseFolder;
        caseFolder.failOn(QByteArray(c.fail) + "\n");
        StandinSystemCommands caseCommands{clock, caseFolder.path()};
        SystemProxyService caseService{caseCommands, ports};
        // Without this, a line logged by an earlier case could satisfy the check below.
        logs.clear();
        EXPECT_EQ(runSync(c.enable ? caseService.enable() : caseService.disable()), c.result) << c.fail;
        EXPECT_EQ(caseFolder.commands(), c.ran) << c.fail;
        EXPECT_TRUE(logs.contains(QStringLiteral("[SystemProxyService] ") + QString::fromUtf8(c.log))) << c.fail;
        // True for the ProxyServer row alone: it ran two commands and returned false, so the
        // ProxyEnable value written by the first one is still 1.
        if (c.enable && !c.result && caseFolder.commands().size() == 2) {
            EXPECT_EQ(caseFolder.settings()["ProxyEnable"]["data"], 1) << "a partial enable is not undone here";
        }
    }

    // no reg program at all
    QTemporaryDir nothing;
    // The third argument points to an empty folder, so there is no reg to start. Both calls have
    // to turn that into false and a log line; an exception would end the test.
    StandinSystemCommands missing{clock, folder.path(), nothing.path()};
    SystemProxyService broken{missing, ports};
    EXPECT_FALSE(runSync(broken.enable()));
    EXPECT_FALSE(runSync(broken.disable()));
    EXPECT_TRUE(logs.contains("[SystemProxyService] 启用系统代理失败: "));
    EXPECT_TRUE(logs.contains("[SystemProxyService] 禁用系统代理失败: "));
}

TEST_F(SystemProxyServiceTest, OverlappingCallsRunWholeInTheOrderMade)
{
    // A QCoro task starts running when it is created, so all three calls are under way before the
    // first co_await. The closure holds the captures and has to outlive the coroutine, which it
    // does because runSync returns only when the task is finished.
    auto all = [&]() -> QCoro::Task<std::vector<bool>> {
        QCoro::Task<bool> first = service.enable();
        QCoro::Task<bool> second = service.disable();
        QCoro::Task<bool> third = service.enable();
        std::vector<bool> results;
        results.push_back(co_await std::move(first));
        results.push_back(co_await std::move(second));
        results.push_back(co_await std::move(third));
        co_return results;
    };
    EXPECT_EQ(runSync(all()), std::vector<bool>({true, true, true}));
    // Three, two and three commands, with no mixing: the third call's first add comes after the
    // second call's delete.
    EXPECT_EQ(folder.commands(),
              QStringList({"add ProxyEnable 0", "add ProxyServer 0", "add ProxyOverride 0", "add ProxyEnable 0",
                           "delete ProxyServer 0", "add ProxyEnable 0", "add ProxyServer 0", "add ProxyOverride 0"}));
    EXPECT_EQ(folder.settings()["ProxyEnable"]["data"], 1);
    EXPECT_EQ(folder.settings()["ProxyServer"]["data"], "127.0.0.1:6830");
}

// The reg stand-in itself, run as a child process.
struct Reg {
    // Each Reg has a folder of its own, so tests start from an empty registry.
    RegistryFolder folder;
    testutil::CommandResult run(const QStringList &args) const
    {
        // The child inherits the environment as it is when it starts. The variable is removed
        // after the run so that later tests in this process do not pass on a folder that is gone.
        qputenv("TAMSEL_WINCMD_DIR", folder.path().toLocal8Bit());
        QDir().mkpath(folder.path());
        auto result = testutil::runCommand(QCoreApplication::applicationDirPath() + QStringLiteral("/reg"), args);
        qunsetenv("TAMSEL_WINCMD_DIR");
        return result;
    }
};

TEST(RegStandin, AddQueryDeleteInAnyLetterCase)
{
    Reg reg;
    const QString longKey = QStringLiteral("HKEY_CURRENT_USER\\software\\Microsoft\\Windows\\CurrentVersion\\"
                                           "internet settings");
    EXPECT_EQ(reg.run({"add", kKey, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "26", "/f"}).exitCode, 0);
    // Overwrites the 26 from above under other spellings of the key, the name and the options.
    // 0x2B is 2 * 16 + 11 = 43, which the query prints as 0x2b.
    EXPECT_EQ(reg.run({"ADD", longKey, "/V", "proxyenable", "/T", "reg_dword", "/D", "0x2B", "/F"}).exitCode, 0);
    EXPECT_EQ(reg.run({"add", kKey, "/v", "ProxyServer", "/t", "REG_SZ", "/d", "127.0.0.1:6830", "/f"}).exitCode, 0);

    const auto query = reg.run({"query", longKey, "/v", "PROXYENABLE"});
    EXPECT_EQ(query.exitCode, 0);
    // The key is echoed as the query spelled it, but the value name as it was first stored.
    EXPECT_EQ(query.out, "\n" + longKey.toUtf8() + "\n    ProxyEnable    REG_DWORD    0x2b\n\n")
        << "the first spelling of a name is kept";
    // settings() looks under the short HKCU spelling, so the write through the long one must have
    // landed there.
    EXPECT_EQ(reg.folder.settings()["ProxyEnable"], Json::parse(R"({"type": "REG_DWORD", "data": 43})"));
    EXPECT_EQ(reg.folder.registry().size(), 1u) << "both spellings of the key are one key";

    EXPECT_EQ(reg.run({"delete", kKey, "/v", "proxyserver", "/f"}).exitCode, 0);
    // The first two rows depend on the delete just above having removed ProxyServer. The last row
    // gives no /v, and the one before it a REG_DWORD that is not a number.
    const struct {
        QStringList args;
        const char *error;
    } failures[] = {
        {{"delete", kKey, "/v", "ProxyServer", "/f"},
         "ERROR: The system was unable to find the specified registry key or value."},
        {{"query", kKey, "/v", "ProxyServer"},
         "ERROR: The system was unable to find the specified registry key or value."},
        {{"add", "HKLM\\Software\\X", "/v", "A", "/d", "1", "/f"}, "ERROR: Invalid key name."},
        {{"add", kKey, "/v", "A", "/t", "REG_DWORD", "/d", "many", "/f"}, "ERROR: Invalid syntax."},
        {{"add", kKey, "/t", "REG_SZ", "/d", "x"}, "ERROR: Invalid syntax."},
    };
    for (const auto &f : failures) {
        const auto run = reg.run(f.args);
        EXPECT_EQ(run.exitCode, 1) << f.args.join(' ').toStdString();
        EXPECT_TRUE(run.err.startsWith(f.error)) << run.err.toStdString();
    }
}

// The twelve processes are all started before the first wait, so their updates of the one
// registry.json can overlap. A writer that saved an outdated copy would drop another's value and
// leave fewer than twelve.
TEST(RegStandin, ParallelWritersLoseNothingAndAnUnreadableFileStaysAsItIs)
{
    Reg reg;
    QDir().mkpath(reg.folder.path());
    // Handing the variable to the processes directly leaves the environment of the test itself
    // unchanged.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAMSEL_WINCMD_DIR", reg.folder.path());
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int i = 0; i < 12; ++i) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->start(QCoreApplication::applicationDirPath() + QStringLiteral("/reg"),
                       {"add", kKey, "/v", QStringLiteral("Value%1").arg(i), "/d", QString::number(i), "/f"});
        writers.push_back(std::move(process));
    }
    for (auto &w : writers) {
        ASSERT_TRUE(w->waitForFinished(30000));
        EXPECT_EQ(w->exitCode(), 0);
    }
    EXPECT_EQ(reg.folder.settings().size(), 12u);

    // JSON that breaks off in the middle. Taking it for an empty registry would replace what is
    // left of the file, so reg has to exit with 1 and leave the bytes alone.
    const QByteArray garbage = "{\"HKCU\\\\X\": [1, 2";
    testutil::writeFile(reg.folder.file("registry.json"), garbage);
    const auto run = reg.run({"add", kKey, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "1", "/f"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(run.err.isEmpty());
    EXPECT_EQ(testutil::readFile(reg.folder.file("registry.json")), garbage);
}

// tesmer-cli proxy …, run as a child process on the stand-in's state folder.
TEST(ProxyCli, StatusEnableDisableAndFailures)
{
    // The steps build on each other: the port given to the first enable is stored under data and
    // used again by the later enable without --port.
    RegistryFolder folder;
    const QString data = folder.dir.filePath(QStringLiteral("data"));
    const auto cli = [&](const QStringList &args) {
        qputenv("TAMSEL_WINCMD_DIR", folder.path().toLocal8Bit());
        auto result = testutil::runCommand(QCoreApplication::applicationDirPath() + QStringLiteral("/tesmer-cli"),
                                           QStringList{"proxy"} + args + QStringList{"--data", data});
        qunsetenv("TAMSEL_WINCMD_DIR");
        return result;
    };
    // Only stdout is parsed, and the parse throws if anything but JSON is there, such as a log
    // line.
    const auto json = [](const testutil::CommandResult &r) { return Json::parse(r.out.toStdString()); };

    auto run = cli({"status"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(json(run),
              Json::parse(R"({"enabled":false,"proxyEnable":null,"proxyServer":null,"proxyOverride":null})"));

    // Listening without a port lets the system pick a free one. The probe closes when the lambda
    // returns, before the CLI is given the number.
    const int port = [] {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        return int(probe.serverPort());
    }();
    run = cli({"enable", "--port", QString::number(port)});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    Json out = json(run);
    EXPECT_EQ(out["ok"], true);
    EXPECT_EQ(out["status"]["enabled"], true);
    EXPECT_EQ(out["status"]["proxyEnable"], 1);
    EXPECT_EQ(out["status"]["proxyServer"], QStringLiteral("127.0.0.1:%1").arg(port).toStdString());
    EXPECT_EQ(out["status"]["proxyOverride"], SystemProxyService::kBypassList.toStdString());
    EXPECT_TRUE(run.err.contains("[SystemProxyService] Windows 代理已启用")) << "logs go to stderr";

    run = cli({"disable"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // After a disable, ProxyEnable is a stored 0, unlike the null of the untouched registry at the
    // start.
    EXPECT_EQ(json(run)["status"]["proxyServer"], nullptr);
    EXPECT_EQ(json(run)["status"]["proxyEnable"], 0);

    // the stored port is used without --port
    run = cli({"enable"});
    EXPECT_EQ(json(run)["status"]["proxyServer"], QStringLiteral("127.0.0.1:%1").arg(port).toStdString());

    folder.failOn("add ProxyEnable\n");
    run = cli({"disable"});
    // A failed command exits with 1 and still prints its JSON; the wrong arguments below exit with
    // 2 and print nothing to stdout.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(json(run)["ok"], false);

    // Every whole number reaches the port setting, which gives its own refusal.
    const struct {
        QStringList args;
        const char *line;
    } bad[] = {
        {{"enable", "--port", "80"}, "端口必须在 1024-65535 之间"},
        {{"enable", "--port", "0"}, "端口必须在 1024-65535 之间"},
        {{"enable", "--port", "65536"}, "端口必须在 1024-65535 之间"},
        {{"enable", "--port", "-1"}, "端口必须在 1024-65535 之间"},
        {{"enable", "--port", "x"}, "--port"},
        {{"status", "extra"}, "usage"},
        {{"enable", "--port"}, "--port"},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        run = cli(c.args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.contains(c.line)) << run.err.toStdString();
        // No line break is left after trimming, so the message is a single line with no log output
        // around it.
        EXPECT_EQ(run.err.trimmed().count('\n'), 0) << run.err.toStdString();
    }
}

}  // namespace
