/*
 * Runs the tesmer-cli program as a child process and compares its exit code, standard output and
 * error text. A fixture gives each test its own temporary folders and points the children at them
 * through environment variables, so state passes from one run to the next through files only. The
 * tests cover switching the startup task on and off, writing and reusing the tray icons, and
 * refusing bad command lines. Output is compared byte for byte in most checks, so the JSON wording
 * and line ends are part of the contract.
 */
#include "DesktopTestUtil.h"

#include "util/Json.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testutil;
using desktoptest::ScopedEnv;
using tamsel::dumpCompact;

namespace {

CommandResult cli(const QStringList &args)
{
    // The program is looked up beside the test binary, so both have to be built into the same
    // folder.
    return runCommand(QCoreApplication::applicationDirPath() + QStringLiteral("/tesmer-cli"), args);
}

class DesktopCliTest : public ::testing::Test {
protected:
    // This must stay the first member: the paths below are computed from it during construction.
    // Members are destroyed in reverse order, so the environment settings are gone before the
    // folder is deleted.
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    const QString runtime = dir.filePath(QStringLiteral("runtime"));
    const QString state = dir.filePath(QStringLiteral("wincmd"));
    // The children find the stand-in's state and the private folder here.
    ScopedEnv wincmd{"TAMSEL_WINCMD_DIR", state};
    ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime};

    // The body runs after the members are set up, so the path is ready. Only the runtime folder is
    // created here, not data or wincmd.
    DesktopCliTest() { QDir().mkpath(runtime); }
};

TEST_F(DesktopCliTest, StartupStatusEnableDisable)
{
    // The space in the name becomes an underscore in the expected task name, My_App_AdminStartup.
    // The ampersand in the program path is special in both XML and the Windows command shell, and
    // enabling must still succeed with it.
    const QStringList common = {QStringLiteral("--name"), QStringLiteral("My App"),
                                QStringLiteral("--exe"),  QStringLiteral("C:\\Apps\\A&B\\tesmer.exe"),
                                QStringLiteral("--data"), data};
    // The order matters, as each step sees what the earlier processes left behind. Enabling twice
    // and disabling a task that is already gone both count as success.
    const struct {
        const char *verb;
        const char *out;
        int exitCode;
    } steps[] = {
        {"status", R"({"taskName":"My_App_AdminStartup","enabled":false})", 0},
        {"enable", R"({"taskName":"My_App_AdminStartup","ok":true})", 0},
        {"status", R"({"taskName":"My_App_AdminStartup","enabled":true})", 0},
        {"enable", R"({"taskName":"My_App_AdminStartup","ok":true})", 0},
        {"disable", R"({"taskName":"My_App_AdminStartup","ok":true})", 0},
        {"status", R"({"taskName":"My_App_AdminStartup","enabled":false})", 0},
        {"disable", R"({"taskName":"My_App_AdminStartup","ok":true})", 0},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.verb);
        const CommandResult run = cli(QStringList{QStringLiteral("startup"), QString::fromLatin1(s.verb)} + common);
        EXPECT_EQ(run.exitCode, s.exitCode) << run.err.toStdString();
        EXPECT_EQ(run.out, QByteArray(s.out) + '\n');
    }
    // No step may leave a file behind in the private folder.
    EXPECT_TRUE(desktoptest::filesIn(runtime + QStringLiteral("/tamsel")).isEmpty());

    // A refused create is exit 1; the default name is the application's.
    writeFile(QDir(state).filePath(QStringLiteral("schtasks-fail.txt")), "create\n");
    const CommandResult refused =
        cli({QStringLiteral("startup"), QStringLiteral("enable"), QStringLiteral("--data"), data});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, QByteArray(R"({"taskName":"Tamsel_AdminStartup","ok":false})") + '\n');
    EXPECT_TRUE(refused.err.contains("ERROR: Access is denied."));
}

TEST_F(DesktopCliTest, TrayIconsSteps)
{
    const QString folder = runtime + QStringLiteral("/tamsel");
    const std::string colour = (folder + QStringLiteral("/tray_icon.ico")).toStdString();
    const std::string grey = (folder + QStringLiteral("/tray_icon_gray.ico")).toStdString();
    // The twelve steps run in one process. Only colour and grey print a line, so the four rm and
    // empty steps leave eight lines to compare.
    const CommandResult run =
        cli({QStringLiteral("tray"), QStringLiteral("icons"), QStringLiteral("--data"), data, QStringLiteral("colour"),
             QStringLiteral("grey"), QStringLiteral("colour"), QStringLiteral("grey"), QStringLiteral("rm-grey"),
             QStringLiteral("grey"), QStringLiteral("empty-grey"), QStringLiteral("grey"), QStringLiteral("rm-colour"),
             QStringLiteral("colour"), QStringLiteral("empty-colour"), QStringLiteral("colour")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const auto line = [](const char *step, const std::string &path, bool written) {
        return dumpCompact(tamsel::Json{{"step", step}, {"path", path}, {"written", written}});
    };
    // The two icons differ on purpose in the last lines. A removed icon is written again in both
    // cases, but an emptied one is rewritten only for grey; an emptied colour file still counts as
    // present and reports false.
    const std::string expected = line("colour", colour, true) + '\n' + line("grey", grey, true) + '\n'
                                 + line("colour", colour, false) + '\n' + line("grey", grey, false) + '\n'
                                 + line("grey", grey, true) + '\n' + line("grey", grey, true) + '\n'
                                 + line("colour", colour, true) + '\n' + line("colour", colour, false) + '\n';
    EXPECT_EQ(run.out.toStdString(), expected);

    // An undecodable asset: the asset for colour, nothing for grey.
    const QString bad = dir.filePath(QStringLiteral("bad.png"));
    writeFile(bad, "no image");
    const CommandResult fallback =
        cli({QStringLiteral("tray"), QStringLiteral("icons"), QStringLiteral("--asset"), bad, QStringLiteral("--data"),
             data, QStringLiteral("colour"), QStringLiteral("grey")});
    ASSERT_EQ(fallback.exitCode, 0) << fallback.err.toStdString();
    // Falling back is not an error: the exit code stays 0, and grey reports a null path. That line
    // is built separately because the helper takes its path as a string.
    EXPECT_EQ(fallback.out.toStdString(),
              line("colour", bad.toStdString(), false) + '\n'
                  + dumpCompact(tamsel::Json{{"step", "grey"}, {"path", nullptr}, {"written", false}}) + '\n');
}

TEST_F(DesktopCliTest, BadUsageIsExitTwoWithOneLine)
{
    const QList<QStringList> cases = {
        {QStringLiteral("startup"), QStringLiteral("status"), QStringLiteral("extra")},
        {QStringLiteral("startup"), QStringLiteral("enable"), QStringLiteral("--name")},
        {QStringLiteral("startup"), QStringLiteral("disable"), QStringLiteral("--bogus")},
        {QStringLiteral("tray"), QStringLiteral("icons")},
        {QStringLiteral("tray"), QStringLiteral("icons"), QStringLiteral("colour"), QStringLiteral("purple")},
        {QStringLiteral("tray"), QStringLiteral("icons"), QStringLiteral("--asset")},
    };
    for (const QStringList &args : cases) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        // The data option is added after the case, so a trailing --name or --asset is followed by
        // another option instead of ending the line. It must still be refused.
        const CommandResult run = cli(args + QStringList{QStringLiteral("--data"), data});
        EXPECT_EQ(run.exitCode, 2);
        // For the case with colour before purple, empty output shows that the valid first step
        // prints nothing when a later one is unknown.
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    }
    // Nothing ran.
    EXPECT_FALSE(QFile::exists(QDir(state).filePath(QStringLiteral("commands.log"))));
}

}  // namespace
