/*
 * Starts `tesmer-cli tray` as a child process, feeds it text commands on standard input and reads
 * back the JSON lines it prints. A TrayCliEnv supplies the files, ports and arguments and has to
 * outlive the process that uses them. Tests address lines by index: a wait returns the index of a
 * match, and a later wait can start from there. Output is collected only when lines() runs,
 * directly or through one of the waits.
 */
#pragma once

#include "core/ProfileEnv.h"
#include "standin/CoreHarness.h"
#include "support/TestUtil.h"
#include "util/Json.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace desktoptest {

using namespace std::chrono_literals;

// A profile, data folder, configuration and a subscription of share links for `tesmer-cli tray`.
struct TrayCliEnv {
    TrayCliEnv() : profile(dir.filePath(QStringLiteral("profile")))
    {
        testutil::writeFile(config, "{}");
        // The first is an information entry without a usable server.
        testutil::writeFile(nodes, "ss://YWVzLTEyOC1nY206c2VjcmV0@127.0.0.1:1#%E5%89%A9%E4%BD%99%E6%B5%81%E9%87%8F\n"
                                   "ss://YWVzLTEyOC1nY206c2VjcmV0@10.20.30.40:8388#HK-01\n"
                                   "ss://YWVzLTEyOC1nY206c2VjcmV0@10.20.30.41:8388#R%26D%2002\n");
    }
    // `extra` goes last, so a test can add options or a stray argument to a set that is otherwise
    // complete.
    QStringList args(const QStringList &extra) const
    {
        return QStringList{"tray",
                           "--nodes",
                           nodes,
                           "--config",
                           config,
                           "--controller-port",
                           QString::number(controllerPort),
                           "--port",
                           QString::number(mixedPort),
                           "--data",
                           dir.filePath(QStringLiteral("data"))}
               + extra;
    }
    // Core processes of this profile still alive.
    QByteArray corePids() const
    {
        // pgrep -f searches whole command lines, so a process counts when the profile path appears
        // in its arguments. The result has one process id per line and is empty when none match.
        return testutil::runCommand(QStringLiteral("pgrep"), {"-f", dir.filePath(QStringLiteral("profile"))})
            .out.trimmed();
    }

    // Stays the first member: those below build their paths from it while they are initialized,
    // and it is destroyed after them, which removes the folder last.
    QTemporaryDir dir;
    coretest::ProfileEnv profile;
    coretest::EnvValue wincmd{"TAMSEL_WINCMD_DIR", std::nullopt};
    coretest::EnvValue runtime{"XDG_RUNTIME_DIR", std::nullopt};
    QString config = dir.filePath(QStringLiteral("app.json"));
    QString nodes = dir.filePath(QStringLiteral("nodes.txt"));
    int controllerPort = standintest::freePort();
    int mixedPort = standintest::freePort();
};

// A running `tesmer-cli tray` and the JSON lines it printed so far.
struct TrayCliProcess {
    explicit TrayCliProcess(const QStringList &args,
                            const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tesmer-cli"), args);
        EXPECT_TRUE(process.waitForStarted());
    }
    ~TrayCliProcess()
    {
        // A failed ASSERT returns from the test early, so the program may still be running here.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    void send(const QByteArray &line) { process.write(line + '\n'); }
    // Parses everything received so far at each call, so an index from an earlier call still names
    // the same line. Pieces that do not parse are skipped, such as the empty one after the last
    // newline or a line that has only partly arrived; that line appears in a later call. It also
    // brings `err` up to date.
    std::vector<tamsel::Json> lines()
    {
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
        std::vector<tamsel::Json> parsed;
        for (const QByteArray &line : out.split('\n')) {
            if (const std::optional<tamsel::Json> json = tamsel::tryParseJson(line.toStdString()))
                parsed.push_back(*json);
        }
        return parsed;
    }
    // The first line from index `from` on that matches; -1 when the run ended or the time ran out first.
    int waitFor(const std::function<bool(const tamsel::Json &)> &match, size_t from = 0)
    {
        int found = -1;
        testutil::waitUntil(
            [&] {
                const std::vector<tamsel::Json> all = lines();
                for (size_t i = from; i < all.size(); ++i) {
                    if (match(all[i])) {
                        found = int(i);
                        return true;
                    }
                }
                // Ends the wait early when the program is gone, instead of sitting out the
                // deadline; `found` is then still -1.
                return process.state() == QProcess::NotRunning;
            },
            standintest::deadline(60s));
        return found;
    }
    int waitForEvent(const char *event, size_t from = 0)
    {
        return waitFor([&](const tamsel::Json &line) { return line.value("event", "") == event; }, from);
    }
    // The command's own line.
    int command(const QByteArray &text, size_t from = 0)
    {
        send(text);
        return waitFor(
            [&](const tamsel::Json &line) {
                return line.value("event", "") == "command" && line.value("command", "") == text.toStdString();
            },
            from);
    }
    bool finished()
    {
        // Reads no output; call lines() afterwards to get the last lines and log text.
        return testutil::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 60s);
    }

    QProcess process;
    QByteArray out;
    QByteArray err;
};

// The menu item with that identifier at any depth; null when none.
inline const tamsel::Json *menuItem(const tamsel::Json &items, const std::string &id)
{
    // Depth first, each item before its own children. The pointer leads into `items`, so the
    // parsed line has to be kept alive while it is used.
    for (const tamsel::Json &item : items) {
        if (item.value("id", "") == id)
            return &item;
        if (const tamsel::Json *inner = menuItem(item["items"], id))
            return inner;
    }
    return nullptr;
}

}  // namespace desktoptest
