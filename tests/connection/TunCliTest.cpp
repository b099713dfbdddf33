/*
 * Runs "tesmer-cli tun pppoe" as a child process on a prepared ipconfig listing and checks the one
 * JSON line it prints. PPP adapters are found under English and Chinese headings alike; a listing
 * without them gives an empty list and still exit code 0.
 */
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testutil;

TEST(TunCli, PppoePrintsTheDetectedAdapters)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString state = dir.filePath(QStringLiteral("wincmd"));
    QDir().mkpath(state);
    // The child finds the ipconfig stand-in's state folder here.
    qputenv("TAMSEL_WINCMD_DIR", state.toLocal8Bit());
    const struct {
        const char *name;
        QByteArray listing;
        QByteArray out;
    } cases[] = {
        {"two adapters", "PPP adapter Broadband Connection:\r\n\r\nPPP 适配器 宽带连接:\r\n",
         "{\"adapters\":[\"Broadband Connection\",\"宽带连接\"]}\n"},
        {"none", "Ethernet adapter Ethernet:\r\n", "{\"adapters\":[]}\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share the state folder, so the listing is written anew before each run; the
        // second must not show the first one's adapters.
        writeFile(QDir(state).filePath(QStringLiteral("ipconfig-all.txt")), c.listing);
        const CommandResult run =
            runCommand(QCoreApplication::applicationDirPath() + QStringLiteral("/tesmer-cli"),
                       {QStringLiteral("tun"), QStringLiteral("pppoe"), QStringLiteral("--data"), dir.path()});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, c.out);
    }
    qunsetenv("TAMSEL_WINCMD_DIR");
}
