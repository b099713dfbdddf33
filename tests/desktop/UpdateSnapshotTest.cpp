// ui_snapshot on the update dialog past its offer, against an HTTPS release host
// on 127.0.0.1: the download under way, the checked installer, and its install.
// Chinese in light and Arabic (right to left) in dark.

#include "UpdateFixtures.h"
#include "UpdateServer.h"

#include "ui/SnapshotHarness.h"

#include <QImage>

namespace {

using namespace snapshottest;
using namespace testdesktop;

// The tool's run while this process's loop serves the release host.
Result snapshotServing(const QStringList &arguments)
{
    QProcess process;
    startSnapshot(process, arguments);
    testutil::waitUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(180));
    return finished(process);
}

const QList<QStringList> kVariants{QStringList{"--locale", "zh_CN", "--mode", "light"},
                                   QStringList{"--locale", "ar", "--mode", "dark"}};

}  // namespace

TEST_F(SnapshotTool, TheUpdateDialogDownloadsShowsTheCheckedInstallerAndInstalls)
{
    UpdateServer host;
    const QByteArray installer = makePe();
    host.serve("/Tamsel-Setup.exe", Release(200, installer));
    host.serve("/slow/Tamsel-Setup.exe", Release(200, installer, -1, {}, false, true));
    const auto offer = [&](const QString &path) {
        const QString file = dir.filePath(QStringLiteral("offer-%1.json").arg(path.count(u'/')));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QStringLiteral(R"({"i18n": {"enabled": true, "supportedLocales": ["zh_CN", "en_US", "ar"]},
            "updateInfo": {"latestVersion": "9.0.0", "releaseNotes": "faster start",
                           "downloads": {"windows": "%1#sha256=%2"}}})")
                      .arg(host.url(path), sha256Hex(installer))
                      .toUtf8());
        return file;
    };
    const QString slowOffer = offer(QStringLiteral("/slow/Tamsel-Setup.exe"));
    const QString readyOffer = offer(QStringLiteral("/Tamsel-Setup.exe"));

    for (const QStringList &variant : kVariants) {
        SCOPED_TRACE(variant.join(u' ').toStdString());
        const QString tag = variant.join(u'-');
        const QStringList base = QStringList{"--ca", host.certificateFile()} + variant;

        // The download under way: half of the installer came, the ring says so. The tap's
        // settle waits for the download until the time-out, and then the run goes on.
        const QString downloadingPng = png(QStringLiteral("update-downloading-") + tag);
        const Result downloading =
            snapshotServing(QStringList{"update", "--out", downloadingPng, "--config", slowOffer, "--timeout", "8",
                                        "--tap", "update.download", "--until", "update.ring=50%"}
                            + base);
        ASSERT_TRUE(downloading.endedWith(0)) << downloading.out.toStdString() << downloading.err.toStdString();
        const tamsel::Json d = downloading.line().at("update");
        EXPECT_EQ(d.at("status"), "downloading");
        EXPECT_EQ(d.at("actions"), tamsel::Json::array());
        EXPECT_FALSE(d.at("spinner").get<bool>());
        EXPECT_TRUE(d.at("icon").is_null());
        EXPECT_FALSE(QImage(downloadingPng).isNull());

        // The checked installer: its icon, and the install and show-in-folder buttons with theirs.
        const QString data = dir.filePath(QStringLiteral("data-") + tag);
        const QString readyPng = png(QStringLiteral("update-ready-") + tag);
        const Result ready = snapshotServing(
            QStringList{"update", "--out", readyPng, "--config", readyOffer, "--data", data, "--tap", "update.download"}
            + base);
        ASSERT_TRUE(ready.endedWith(0)) << ready.out.toStdString() << ready.err.toStdString();
        const tamsel::Json r = ready.line().at("update");
        EXPECT_EQ(r.at("status"), "readyToInstall");
        EXPECT_EQ(r.at("verified"), "digest");
        EXPECT_EQ(r.at("fileName"), "Tamsel-Setup.exe");
        EXPECT_EQ(r.at("icon"), "e15a");
        EXPECT_FALSE(r.at("spinner").get<bool>());
        EXPECT_EQ(r.at("actions"),
                  tamsel::parseJson(std::string(R"(["update.install", "update.reveal", "update.close"])")));
        EXPECT_EQ(r.at("actionIcons"),
                  tamsel::parseJson(
                      std::string(R"({"update.install": "e243", "update.reveal": "e2a4", "update.close": null})")));
        EXPECT_FALSE(QImage(readyPng).isNull());

        // The install: the installer starts, and the dialog waits with its spinner while the application ends.
        const QString installingPng = png(QStringLiteral("update-installing-") + tag);
        const Result installing = snapshotServing(QStringList{"update", "--out", installingPng, "--config", readyOffer,
                                                              "--data", data, "--tap", "update.download", "--tap",
                                                              "update.install", "--until", "update.exited=true"}
                                                  + base);
        ASSERT_TRUE(installing.endedWith(0)) << installing.out.toStdString() << installing.err.toStdString();
        const tamsel::Json i = installing.line().at("update");
        EXPECT_EQ(i.at("status"), "installing");
        EXPECT_TRUE(i.at("spinner").get<bool>());
        EXPECT_TRUE(i.at("exited").get<bool>());
        EXPECT_EQ(i.at("actions"), tamsel::Json::array());
        const QByteArray started = testutil::readFile(data + QStringLiteral("/wincmd/commands.log"));
        EXPECT_TRUE(started.contains(sha256Hex(installer).toUtf8())) << started.toStdString();
        EXPECT_FALSE(QImage(installingPng).isNull());
    }
}
