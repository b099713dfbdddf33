/*
 * Starts the built program as a child process inside a temporary folder tree and looks at it from
 * outside. The constructor points the environment at that tree, start() hands the environment to
 * the child, and the other methods read or write the files and the socket below the same root.
 * Settings meant for the program's start must therefore be written before start(), and the struct
 * must outlive the process, because its folder goes with it.
 */
#pragma once

#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/types.h>

namespace testutil {

// The built program in folders of its own: home, XDG folders, runtime folder.
struct Runner {
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    Runner()
    {
        for (const char *sub : {"home", "config", "data", "cache", "run"})
            QDir(dir.path()).mkpath(sub);
        // The XDG rules want the runtime folder open to its owner alone, and Qt complains about
        // wider permissions.
        QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert("HOME", dir.path() + "/home");
        env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
        env.insert("XDG_DATA_HOME", dir.path() + "/data");
        env.insert("XDG_CACHE_HOME", dir.path() + "/cache");
        env.insert("XDG_RUNTIME_DIR", runtimeDir());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TAMSEL_TEST_EVENT_FILE", dir.path() + "/events");
        env.insert("TAMSEL_WINCMD_DIR", wincmdDir());
    }

    QString wincmdDir() const { return dir.path() + "/wincmd"; }
    // The proxy values of the registry stand-in.
    QJsonObject proxySettings() const
    {
        // Before the file exists readFile gives empty bytes, which parse to an empty object, so
        // the result is empty and not an error.
        const QJsonObject all = QJsonDocument::fromJson(readFile(wincmdDir() + "/registry.json")).object();
        return all.value(kProxyKey).toObject();
    }
    void writeProxySettings(int enable, const QString &server) const
    {
        // The constructor does not create this folder, so it is made here on first use; the write
        // replaces the whole registry file.
        QDir().mkpath(wincmdDir());
        const QJsonObject values{{"ProxyEnable", QJsonObject{{"type", "REG_DWORD"}, {"data", enable}}},
                                 {"ProxyServer", QJsonObject{{"type", "REG_SZ"}, {"data", server}}}};
        writeFile(wincmdDir() + "/registry.json", QJsonDocument(QJsonObject{{kProxyKey, values}}).toJson());
    }
    static inline const QString kProxyKey =
        QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");

    QString runtimeDir() const { return dir.path() + "/run"; }
    static QString program() { return QCoreApplication::applicationDirPath() + "/tesmer"; }

    std::unique_ptr<QProcess> start() const
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(program(), {});
        // EXPECT and not ASSERT, since the function returns a value: after a failed start the
        // caller still gets the process, not running.
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    // True once an instance serves its socket.
    bool listening() const
    {
        // A real connection is tried because a socket file left behind by a dead instance would
        // still exist but accept nobody.
        QLocalSocket probe;
        probe.connectToServer(runtimeDir() + "/tesmer.socket");
        const bool connected = probe.waitForConnected(200);
        probe.abort();
        return connected;
    }

    QStringList events() const
    {
        return QString::fromUtf8(readFile(dir.path() + "/events")).split('\n', Qt::SkipEmptyParts);
    }
    // The runner's own events, without those of the window.
    QStringList runnerEvents() const
    {
        QStringList own = events();
        own.removeIf([](const QString &e) { return e != u"wake" && e != u"proxy-off"; });
        return own;
    }
};

// Waits for the end without spinning this process's loop.
inline bool finishes(QProcess &process, int ms = 30000)
{
    // waitForFinished returns false for a process that has already ended, so the state is asked
    // first.
    return process.state() == QProcess::NotRunning || process.waitForFinished(ms);
}

inline void sendSignal(QProcess &process, int number)
{
    ASSERT_EQ(::kill(pid_t(process.processId()), number), 0);
}

}  // namespace testutil
