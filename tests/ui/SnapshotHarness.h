#pragma once

// What the tests of ui_snapshot share: the tool run on the tests' own virtual
// X server, its printed line, the fixture's folder and configuration, and the
// sign-in that stores the fake panel's account in a data folder.

#include "net/v2board/FakePanelProcess.h"
#include "support/LoopbackListeners.h"
#include "support/TestUtil.h"
#include "support/VirtualDisplay.h"
#include "util/Json.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <QTemporaryDir>
#include <iostream>

#include <gtest/gtest.h>

namespace snapshottest {

struct Result {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;

    bool endedWith(int code) const { return exitCode == code; }

    // The printed line; a test failure when there is none.
    tamsel::Json line() const
    {
        try {
            return tamsel::parseJson(out.trimmed().toStdString());
        } catch (const std::exception &) {
            ADD_FAILURE() << "no JSON line: " << out.toStdString() << "\n" << err.toStdString();
            return tamsel::Json::object();
        }
    }
};

// The test's own virtual X server, shared by its runs of the tool; started on first use.
inline const testutil::VirtualDisplay &display()
{
    static const testutil::VirtualDisplay server;
    return server;
}

// Starts the tool on the test's virtual X server, with these variables set besides.
// Ports of the run's own for the core the node page starts: the standard ones are shared by
// every run on this machine, and a parallel run's core would answer.
inline QStringList ownCorePorts()
{
    const quint16 controller = testutil::freeServerPort();
    return {QStringLiteral("--controller-port"), QString::number(controller), QStringLiteral("--port"),
            QString::number(testutil::freeServerPort())};
}

inline void startSnapshot(QProcess &process, const QStringList &arguments, const QStringList &variables = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("DISPLAY"), display().display());
    env.remove(QStringLiteral("TAMSEL_DATA_DIR"));
    // The Windows programs' stand-ins keep their state in the data folder.
    env.remove(QStringLiteral("TAMSEL_WINCMD_DIR"));
    for (const QString &variable : variables)
        env.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    // On a real X server the GL and D-Bus libraries leak in modules unloaded
    // before exit, which the leak checker cannot name or suppress; the views
    // themselves are leak-checked offscreen by the view tests.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")))
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/ui_snapshot"), arguments);
}

inline Result finished(QProcess &process)
{
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

inline Result snapshot(const QStringList &arguments)
{
    QProcess process;
    startSnapshot(process, arguments);
    Result result = finished(process);
    // On a loaded machine a run has now and then stalled before its first line, on either
    // stream, and never ended; such a run is started once more. A run that printed anything
    // or ended stands as it is.
    if (process.state() != QProcess::NotRunning && result.out.isEmpty() && result.err.isEmpty()) {
        std::cerr << "ui_snapshot printed nothing and did not end; started again\n";
        process.kill();
        process.waitForFinished();
        QProcess again;
        startSnapshot(again, arguments);
        result = finished(again);
    }
    return result;
}

class SnapshotTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testutil::VirtualDisplay::available())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(display().isRunning());
        ASSERT_TRUE(dir.isValid());
        config = dir.filePath(QStringLiteral("config.json"));
        QFile file(config);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"i18n": {"enabled": true, "supportedLocales": ["zh_CN", "en_US", "ar", "fr_FR"]},
                       "theme": {"allowCustomization": true}})");
    }

    QString png(const QString &name) const { return dir.filePath(name + QStringLiteral(".png")); }

    // A configuration whose panel is the fake one; `more` opens the record with more members.
    QString writePanelConfig(const testnet::FakePanelProcess &panel, const char *more = "") const
    {
        const QString path = dir.filePath(QStringLiteral("panel.json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{" + QByteArray(more) + R"("apiSettings": {"urls": [")" + panel.base(QStringLiteral("a")).toUtf8()
                   + R"("]}})");
        return path;
    }

    QTemporaryDir dir;
    QString config;
};

// Stores the fake panel's account in a data folder, as `tesmer-cli panel login` does.
inline void signInWithCli(const QString &panelConfig, const QString &data)
{
    QProcess cli;
    cli.start(testnet::FakePanelProcess::binary("tesmer-cli"),
              {"panel", "login", "--email", "demo@example.com", "--password", "demo-pass", "--config", panelConfig,
               "--data", data});
    ASSERT_TRUE(cli.waitForFinished(60000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
}

}  // namespace snapshottest
