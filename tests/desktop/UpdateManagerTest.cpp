// The update manager against an HTTPS release host on 127.0.0.1 and the
// explorer and start stand-ins: the file name, https always, the digest or
// the length, PE and signature checks, progress, failures, reveal and install.
#include "desktop/UpdateManager.h"
#include "desktop/UpdateFixtures.h"
#include "desktop/UpdateServer.h"
#include "platform/SignatureCheck.h"
#include "platform/SystemCommands.h"
#include "support/TestUtil.h"
#include "util/Clock.h"
#include "util/Json.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace tamsel;
using namespace testdesktop;

namespace {

struct Env {
    Env() : commands(clock, state.path()) { QDir().mkpath(downloads.path()); }

    UpdateManager &manager()
    {
        // Built on first use and kept for later calls. The folder callback reads downloadsPath
        // each time it is called, so a test can point it elsewhere beforehand.
        if (!m_manager)
            m_manager =
                std::make_unique<UpdateManager>(UpdateManagerDeps{commands,
                                                                  signatures,
                                                                  [] { return QStringLiteral("Tamsel/1.0 test"); },
                                                                  {server.certificate()},
                                                                  [this] { return downloadsPath; }});
        return *m_manager;
    }

    UpdateDownload download(const QString &url, std::vector<double> *progress = nullptr)
    {
        return testutil::runSync(manager().downloadUpdate(url, [progress](double p) {
            if (progress)
                progress->push_back(p);
        }));
    }

    // The names left in the Downloads folder, hidden ones included.
    QStringList files() const
    {
        // A partial file left under a hidden or temporary name would show up here, so a test can
        // prove that a refused download leaves nothing behind.
        return QDir(downloadsPath).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    std::vector<Json> commandLog() const
    {
        std::vector<Json> lines;
        QFile file(QDir(state.path()).filePath(QStringLiteral("commands.log")));
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (!line.isEmpty())
                lines.push_back(parseJson(line.toStdString()));
        return lines;
    }

    // The order of these members matters: commands is built from clock and from the path of state,
    // so both must come before it.
    SystemClock clock;
    QTemporaryDir state;
    QTemporaryDir downloads;
    QString downloadsPath = downloads.path();
    StandinSystemCommands commands;
    StandinSignatureCheck signatures;
    UpdateServer server;
    // Last, so it is destroyed first, while the commands, the signature check and the server it
    // was given still exist.
    std::unique_ptr<UpdateManager> m_manager;
};

}  // namespace

TEST(UpdateFileName, IsTheDecodedLastSegmentOrUpdateExe)
{
    // An encoded slash does not split the path: ..%2F..%2Fevil.exe counts as one segment, which
    // decodes to ../../evil.exe. A decoded name with a separator, a drive colon or a line break,
    // or made only of dots, is replaced as a whole by update.exe and not trimmed to evil.exe.
    const struct {
        const char *url;
        const char *name;
    } rows[] = {
        {"https://dl.example.com/r/Tamsel-Setup-2.0.exe?sig=abc&x=1", "Tamsel-Setup-2.0.exe"},
        {"https://dl.example.com/r/Tamsel%20Setup.exe", "Tamsel Setup.exe"},
        {"https://dl.example.com/r/%E5%AE%89%E8%A3%85.exe#sha256=00", "安装.exe"},
        {"https://dl.example.com", "update.exe"},
        {"https://dl.example.com/", "update.exe"},
        {"https://dl.example.com/r/", "update.exe"},
        {"https://dl.example.com/r/..%2F..%2Fevil.exe", "update.exe"},
        {"https://dl.example.com/r/..%5Cevil.exe", "update.exe"},
        {"https://dl.example.com/r/C%3Aevil.exe", "update.exe"},
        {"https://dl.example.com/r/a%0Ab.exe", "update.exe"},
        {"https://dl.example.com/r/%2E%2E", "update.exe"},
        {"https://dl.example.com/r/.", "update.exe"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(UpdateManager::fileNameFromUrl(QString::fromUtf8(row.url)), QString::fromUtf8(row.name)) << row.url;
}

// Three outcomes must stay apart: no digest gives nullopt, a usable one comes back in lower case,
// and a broken one gives an empty string. Were a broken digest reported as absent, the download
// could fall back on the length and signature checks instead of being refused.
TEST(UpdateDigest, ComesFromTheFragmentAndAMalformedOneIsEmpty)
{
    const QString hex(64, u'a');
    EXPECT_EQ(UpdateManager::digestOf(QStringLiteral("https://h/a.exe")), std::nullopt);
    EXPECT_EQ(UpdateManager::digestOf(QStringLiteral("https://h/a.exe#notes")), std::nullopt);
    EXPECT_EQ(UpdateManager::digestOf(QStringLiteral("https://h/a.exe#sha256=") + hex.toUpper()), hex);
    EXPECT_EQ(UpdateManager::digestOf(QStringLiteral("https://h/a.exe#sha256=") + hex.left(63)), QString());
    EXPECT_EQ(UpdateManager::digestOf(QStringLiteral("https://h/a.exe#sha256=") + hex.left(63) + u'g'), QString());
    EXPECT_EQ(UpdateManager::digestOf(QStringLiteral("https://h/a.exe#sha256=")), QString());
}

TEST(SignatureCheckStandin, SignedOnlyForACertificateTableOfSignedDataInsideTheFile)
{
    QTemporaryDir dir;
    // Each PE row changes one field of the shape, so a wrong verdict points at its cause. For the
    // table past the end, makePe writes 0x200 + 256 = 768 bytes and a 16-byte certificate, 784 in
    // all, while directory 4 points at 768 + 4096 = 4864.
    const struct {
        const char *name;
        QByteArray bytes;
        SignatureVerdict verdict;
    } rows[] = {
        {"signed", makePe(), SignatureVerdict::signedFile},
        {"no table", makePe({.certificate = false}), SignatureVerdict::notSigned},
        {"X.509 type", makePe({.certificateType = 1}), SignatureVerdict::notSigned},
        {"table past the end", makePe({.tableInsideFile = false}), SignatureVerdict::notSigned},
        {"not a PE", makePe({.pe = false}), SignatureVerdict::notSigned},
        {"text", QByteArray("MZ but only text"), SignatureVerdict::notSigned},
    };
    StandinSignatureCheck check;
    for (const auto &row : rows) {
        const QString path = dir.filePath(QString::fromLatin1(row.name));
        testutil::writeFile(path, row.bytes);
        EXPECT_EQ(check.check(path), row.verdict) << row.name;
    }
    // A missing file is a failed check, which is not the same answer as an unsigned file.
    EXPECT_EQ(check.check(dir.filePath(QStringLiteral("missing"))), SignatureVerdict::failed);
}

TEST(UpdateDownload, ASignedInstallerOfTheAnnouncedLengthIsSavedUnderItsName)
{
    Env env;
    const QByteArray installer = makePe();
    env.server.serve("/r/Tamsel-Setup.exe", {200, installer});
    std::vector<double> progress;
    // The query is part of the request, but not of the saved name or of the host's lookup.
    const UpdateDownload got = env.download(env.server.url("/r/Tamsel-Setup.exe?x=1"), &progress);
    ASSERT_TRUE(got.path) << got.error.toStdString();
    EXPECT_EQ(*got.path, QDir(env.downloadsPath).filePath("Tamsel-Setup.exe"));
    EXPECT_EQ(got.verified, "signature");
    EXPECT_EQ(testutil::readFile(*got.path), installer);
    EXPECT_EQ(env.files(), QStringList{"Tamsel-Setup.exe"});
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    const QByteArray head = env.server.requests().value(0);
    EXPECT_TRUE(head.contains("User-Agent: Tamsel/1.0 test\r\n")) << head.toStdString();
}

TEST(UpdateDownload, EachCheckRefusesItsFaultAndLeavesNoFile)
{
    const QByteArray installer = makePe();
    // Well formed, so its row is refused by comparing it with the hash of the bytes and not for
    // its format.
    const QString wrong(64, u'0');
    // A length of -2 leaves Content-Length out. The 600 bytes of x carry no signature either, so
    // that row also shows that the PE check answers before the signature check.
    const struct {
        const char *name;
        Release release;
        const char *fragment;
        const char *refused;
    } rows[] = {
        {"digest mismatch", {200, installer}, "#sha256=", "digest"},
        {"malformed digest", {200, installer}, "#sha256=xyz", "digest"},
        {"no length", {200, installer, -2}, "", "length"},
        {"not a PE", {200, QByteArray(600, 'x')}, "", "pe"},
        {"unsigned", {200, makePe({.certificate = false})}, "", "signature"},
    };
    for (const auto &row : rows) {
        // A fresh folder for each row, so a file left by one cannot disturb the next.
        Env env;
        env.server.serve("/Setup.exe", row.release);
        QString fragment = QString::fromLatin1(row.fragment);
        if (fragment == QLatin1String("#sha256="))
            fragment += wrong;
        // An old installer of that name stays as it was.
        testutil::writeFile(QDir(env.downloadsPath).filePath("Setup.exe"), "old");
        const UpdateDownload got = env.download(env.server.url("/Setup.exe") + fragment);
        EXPECT_FALSE(got.path) << row.name;
        EXPECT_EQ(got.refused, row.refused) << row.name << ": " << got.error.toStdString();
        EXPECT_EQ(env.files(), QStringList{"Setup.exe"}) << row.name;
        EXPECT_EQ(testutil::readFile(QDir(env.downloadsPath).filePath("Setup.exe")), "old") << row.name;
    }
}

TEST(UpdateDownload, AMatchingDigestIsEnoughAndIsNeverSent)
{
    Env env;
    // Not a PE, no length: the published digest vouches for the bytes.
    const QByteArray bytes("any installer bytes");
    env.server.serve("/Setup.exe", {200, bytes, -2});
    const UpdateDownload got = env.download(env.server.url("/Setup.exe#sha256=") + sha256Hex(bytes).toUpper());
    ASSERT_TRUE(got.path) << got.error.toStdString();
    EXPECT_EQ(got.verified, "digest");
    // A fragment is for the client alone, so the request head must not show it.
    EXPECT_FALSE(env.server.requests().value(0).contains("sha256")) << env.server.requests().value(0).toStdString();
}

TEST(UpdateDownload, OnlyHttpsReachesTheInstallerRedirectsIncluded)
{
    Env env;
    env.server.serve("/hop", {302, {}, -1, "http://127.0.0.1:9/Setup.exe"});
    env.server.serve("/safe-hop", {302, {}, -1, env.server.url("/Setup.exe").toLatin1()});
    env.server.serve("/Setup.exe", {200, makePe()});
    // The true digest of the file, to show that even a matching one does not make plain http
    // acceptable.
    const QString digest = QStringLiteral("#sha256=") + sha256Hex(makePe());

    // Nothing needs to listen on port 9. A refusal for the scheme, and not a connection error with
    // an empty refused, shows that the URL itself was judged.
    EXPECT_EQ(env.download("http://127.0.0.1:9/Setup.exe").refused, "scheme");
    EXPECT_EQ(env.download("http://127.0.0.1:9/Setup.exe" + digest).refused, "scheme");
    EXPECT_EQ(env.download(env.server.url("/hop")).refused, "scheme");
    // Checked before the good redirect, which does save a file.
    EXPECT_TRUE(env.files().isEmpty());
    const UpdateDownload hopped = env.download(env.server.url("/safe-hop"));
    EXPECT_TRUE(hopped.path) << hopped.error.toStdString();
}

TEST(UpdateDownload, FailuresGiveNoPathAndNoRefusal)
{
    Env env;
    QByteArray big = makePe();
    big.append(QByteArray(200'000, 'z'));
    // The head announces all 784 + 200,000 = 200,784 bytes, but the connection ends after 100,392
    // of them.
    env.server.serve("/cut.exe", {200, big, -1, {}, true});
    const struct {
        const char *name;
        QString url;
    } rows[] = {
        {"404", env.server.url("/missing.exe")},
        {"cut connection", env.server.url("/cut.exe")},
        {"empty URL", QString()},
        {"nobody listening", QStringLiteral("https://127.0.0.1:9/Setup.exe")},
    };
    for (const auto &row : rows) {
        const UpdateDownload got = env.download(row.url);
        EXPECT_FALSE(got.path) << row.name;
        // refused is kept for a check that said no; these failures only fill error, so a caller
        // can tell the two apart.
        EXPECT_EQ(got.refused, "") << row.name;
        EXPECT_FALSE(got.error.isEmpty()) << row.name;
    }
    EXPECT_TRUE(env.files().isEmpty());
}

TEST(UpdateDownload, AnUntrustedCertificateIsRefused)
{
    Env env;
    // A second host makes its own certificate, and the manager was given only the one of
    // env.server. The download must fail although both hosts have the address 127.0.0.1.
    UpdateServer other;
    other.serve("/Setup.exe", {200, makePe()});
    const UpdateDownload got = env.download(other.url("/Setup.exe"));
    EXPECT_FALSE(got.path);
    EXPECT_TRUE(env.files().isEmpty());
}

TEST(UpdateDownload, ProgressIsReportedOnlyWithAKnownTotal)
{
    Env env;
    QByteArray bytes(300'000, 'b');
    env.server.serve("/sized.bin", {200, bytes});
    env.server.serve("/unsized.bin", {200, bytes, -2});
    std::vector<double> sized;
    std::vector<double> unsized;
    // The bytes are no PE and the second answer has no length, so the downloads rely on the digest
    // to be accepted.
    env.download(env.server.url("/sized.bin#sha256=") + sha256Hex(bytes), &sized);
    env.download(env.server.url("/unsized.bin#sha256=") + sha256Hex(bytes), &unsized);
    ASSERT_FALSE(sized.empty());
    EXPECT_TRUE(std::is_sorted(sized.begin(), sized.end()));
    EXPECT_DOUBLE_EQ(sized.back(), 1.0);
    EXPECT_TRUE(unsized.empty());
}

TEST(UpdateDownload, WithoutADownloadsFolderTheTemporaryFolderTakesIt)
{
    Env env;
    env.downloadsPath = env.downloads.filePath("missing");
    EXPECT_EQ(env.manager().downloadDirectory(), QDir::tempPath());
}

TEST(UpdateCommands, RevealAndInstallRunTheirProgramsWithoutAShell)
{
    Env env;
    const QString path = QDir(env.downloadsPath).filePath("Tamsel Setup.exe");
    const QByteArray installer = makePe();
    testutil::writeFile(path, installer);

    EXPECT_TRUE(testutil::runSync(env.manager().revealInExplorer(path)));
    EXPECT_TRUE(testutil::runSync(env.manager().installUpdate(path)));
    testutil::writeFile(QDir(env.state.path()).filePath("start-fail.txt"), "");
    EXPECT_FALSE(testutil::runSync(env.manager().installUpdate(path)));
    // A missing installer is turned down without running a command, which is why four calls leave
    // three log lines.
    EXPECT_FALSE(testutil::runSync(env.manager().installUpdate(env.downloads.filePath("gone.exe"))));

    const std::vector<Json> log = env.commandLog();
    ASSERT_EQ(log.size(), 3u);
    QString windowsPath = path;
    windowsPath.replace(u'/', u'\\');
    EXPECT_EQ(log[0]["program"], "explorer");
    // The switch and the path form one argument with Windows separators. The space in the file
    // name needs no quotes, as no shell splits the line.
    EXPECT_EQ(log[0]["args"], Json::array({("/select," + windowsPath).toStdString()}));
    EXPECT_EQ(log[1]["program"], path.toStdString());
    EXPECT_EQ(log[1]["args"], Json::array());
    EXPECT_EQ(log[1]["exitCode"], 0);
    EXPECT_EQ(log[1]["sha256"], sha256Hex(installer).toStdString());
    EXPECT_EQ(log[2]["exitCode"], 1);
}
