// The stand-in core's side of TUN mode: the "[TUN]" line names the settings it
// received, and TAMSEL_STANDIN_TUN_PATCH_STATUS makes it refuse TUN patches.

#include "standin/CoreHarness.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace standintest;

namespace {

// kAuth is built from kSecret, so kSecret must stay declared first: globals of one file are
// initialised in the order of their declaration.
const QByteArray kSecret = "Hq8hF2bQ2uG8dG3x";
const QByteArray kAuth = "Bearer " + kSecret;

// Sets an environment variable for the life of the guard; the core inherits it.
struct EnvGuard {
    // m_name keeps the pointer and not a copy, so the name has to outlive the guard, as a string
    // literal does. The destructor unsets the variable instead of putting an earlier value back.
    EnvGuard(const char *name, const QByteArray &value) : m_name(name) { qputenv(name, value); }
    ~EnvGuard() { qunsetenv(m_name); }
    const char *m_name;
};

// Starts a core while it is being constructed. Members are initialised in the order they are
// declared, and started reads home, core and controller, so it has to stay last. A failed start
// leaves started false, which is why the tests assert it before they send anything.
struct RunningCore {
    explicit RunningCore(const QByteArray &extra = {})
        : controller(freePort()),
          started(core.startWithConfig(config(freePort(), controller, kSecret, extra), home.path()))
    {}
    HttpResult patch(const QByteArray &body) { return rest("PATCH", controller, "/configs", body, kAuth); }

    QTemporaryDir home;
    CoreProcess core;
    quint16 controller;
    bool started;
};

}  // namespace

TEST(StandinCoreTun, StartLineNamesTheInterfaceSettingsGiven)
{
    const struct {
        const char *tun;
        const char *line;
    } cases[] = {
        {"tun:\n  enable: true\n  stack: gvisor\n  device: tesmer\n",
         "[TUN] enabled: stack=gvisor device=tesmer (recorded"},
        {"tun:\n  enable: true\n  stack: gvisor\n  device: tesmer\n  auto-detect-interface: false\n"
         "  interface-name: \"宽带 连接\"\n",
         "[TUN] enabled: stack=gvisor device=tesmer interface-name=宽带 连接 auto-detect-interface=false (recorded"},
        {"tun:\n  enable: true\n  stack: system\n  device: tesmer\n  auto-detect-interface: true\n",
         "[TUN] enabled: stack=system device=tesmer auto-detect-interface=true (recorded"},
    };
    // The line under test is written at start, so each case needs a core of its own.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tun);
        RunningCore run(c.tun);
        ASSERT_TRUE(run.started) << run.core.err().toStdString();
        EXPECT_TRUE(run.core.out().contains(c.line)) << run.core.out().toStdString();
    }
}

TEST(StandinCoreTun, PatchLineNamesWhatThePatchCarried)
{
    // One core serves the whole table because the cases build on each other: the second body names
    // neither stack nor device, yet its line still shows gvisor and tesmer from the first.
    RunningCore run;
    ASSERT_TRUE(run.started) << run.core.err().toStdString();
    const struct {
        QByteArray body;
        int status;
        const char *line;  // null: refused, nothing logged
    } cases[] = {
        {R"({"tun":{"enable":true,"stack":"gvisor","device":"tesmer","interface-name":"PPPoE 1",)"
         R"("auto-detect-interface":false}})",
         204, "[TUN] enabled: stack=gvisor device=tesmer interface-name=PPPoE 1 auto-detect-interface=false (recorded"},
        // The name of the earlier patch is not reported as received again.
        {R"({"tun":{"enable":true,"auto-detect-interface":true}})", 204,
         "[TUN] enabled: stack=gvisor device=tesmer auto-detect-interface=true (recorded"},
        {R"({"tun":{"enable":true,"device":"Dial Up"}})", 204, "[TUN] enabled: stack=gvisor device=Dial Up (recorded"},
        {R"({"tun":{"enable":true,"interface-name":7}})", 400, nullptr},
        {R"({"tun":{"enable":true,"auto-detect-interface":"yes"}})", 400, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        EXPECT_EQ(run.patch(c.body).status, c.status);
        if (c.line) {
            // The core logs from its own process, so the line may arrive later than the HTTP
            // answer; hence a wait instead of a single look at the output.
            EXPECT_TRUE(run.core.waitForOutput(c.line, 5s)) << run.core.out().toStdString();
        }
    }
    // Five patches were sent and three accepted. The total shows that the two answered with 400
    // logged no such line, which the loop itself does not check.
    EXPECT_EQ(run.core.out().count("[TUN] enabled"), 3);
}

TEST(StandinCoreTun, KnobRefusesEveryTunPatchAndChangesNothing)
{
    // Has to come before RunningCore, since a child process receives its environment at launch.
    EnvGuard refuse("TAMSEL_STANDIN_TUN_PATCH_STATUS", "500");
    RunningCore run("tun:\n  enable: false\n  stack: gvisor\n  device: tesmer\n");
    ASSERT_TRUE(run.started) << run.core.err().toStdString();
    // The last body gives tun a string and still gets 500, so the refusal does not depend on what
    // tun contains.
    for (const QByteArray &body :
         {QByteArray(R"({"tun":{"enable":true,"device":"tesmer"}})"), QByteArray(R"({"tun":{"enable":false}})"),
          QByteArray(R"({"mode":"global","tun":{"enable":true}})"), QByteArray(R"({"tun":"not even an object"})")}) {
        SCOPED_TRACE(body.toStdString());
        const HttpResult result = run.patch(body);
        EXPECT_EQ(result.status, 500);
        EXPECT_EQ(result.body, R"({"message":"tun patch refused"})");
    }
    // Patches without "tun" still apply; the refused mode above did not.
    EXPECT_EQ(run.patch(R"({"mode":"direct"})").status, 204);
    // This later patch marks a point in the output: a line written for one of the refused patches
    // would be there by now, so the two absence checks below mean something.
    ASSERT_TRUE(run.core.waitForOutput("mode set to direct", 5s));
    const QByteArray out = run.core.out();
    EXPECT_FALSE(out.contains("mode set to global")) << out.toStdString();
    EXPECT_FALSE(out.contains("[TUN]")) << out.toStdString();
    // The secret is still checked first.
    EXPECT_EQ(rest("PATCH", run.controller, "/configs", R"({"tun":{"enable":true}})", "Bearer wrong").status, 401);
}
