// The update dialog's state over the real update manager, a release host on
// 127.0.0.1 and the start stand-in: notes, the ring, the buttons per status
// and kind of update, refusals, and an exit only after the installer started.
#include "desktop/UpdateDialogState.h"
#include "desktop/UpdateFixtures.h"
#include "desktop/UpdateManager.h"
#include "desktop/UpdateServer.h"
#include "l10n/LookupS.h"
#include "platform/SignatureCheck.h"
#include "platform/SystemCommands.h"
#include "support/TestUtil.h"
#include "util/Clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tamsel;
using namespace testdesktop;

namespace {

// Bundles everything one dialog needs and opens it at once. The manager, server and counters
// outlive a single dialog, so a test can open another over the same state.
struct Dialog {
    explicit Dialog(bool mandatory = false, QString path = QStringLiteral("/r/Tamsel-Setup.exe"))
        : commands(clock, state.path()), manager(UpdateManagerDeps{commands,
                                                                   signatures,
                                                                   [] { return QStringLiteral("ua"); },
                                                                   {server.certificate()},
                                                                   [this] { return downloads.path(); }})
    {
        server.serve("/r/Tamsel-Setup.exe", {200, makePe()});
        open(mandatory, std::move(path));
    }

    // Replaces the current dialog with a new offer. The notes contain a blank line and padding on
    // purpose, so the notes shown differ from the text sent.
    void open(bool mandatory, QString path)
    {
        UpdateOffer offer{QStringLiteral("2.1.0"), QStringLiteral("fixes\n\n  faster start  \n"), mandatory,
                          server.url(path)};
        dialog = std::make_unique<UpdateDialogState>(UpdateDialogDeps{manager, [this]() -> const S & { return *texts; },
                                                                      [this]() -> QCoro::Task<> {
                                                                          // What had started when the exit began.
                                                                          startedAtExit = int(commandLog().size());
                                                                          ++exits;
                                                                          co_return;
                                                                      }},
                                                     offer);
    }

    int commandLogSize() const { return int(commandLog().size()); }
    // One entry for each command that was started. A log that cannot be opened gives an empty
    // list, which reads as nothing started yet.
    QList<QByteArray> commandLog() const
    {
        QFile file(QDir(state.path()).filePath(QStringLiteral("commands.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = file.readAll().split('\n');
        // Splitting leaves an empty piece after the last newline, which would make the count one
        // too high.
        lines.removeAll(QByteArray());
        return lines;
    }

    // Returns when the download has ended, whether it succeeded, failed or was refused; the
    // outcome is read from the dialog's status.
    void download() { testutil::runSync(dialog->startDownload()); }

    const S *texts = &lookupS(u"en");
    SystemClock clock;
    // Declared before commands, which is built from its path, just as server comes before manager,
    // which takes its certificate.
    QTemporaryDir state;
    QTemporaryDir downloads;
    StandinSystemCommands commands;
    StandinSignatureCheck signatures;
    UpdateServer server;
    UpdateManager manager;
    std::unique_ptr<UpdateDialogState> dialog;
    int exits = 0;
    // -1 means that no exit has begun, which 0 could not express: that would be an exit before any
    // command.
    int startedAtExit = -1;
};

}  // namespace

TEST(UpdateDialogNotes, AtMostFiveTrimmedLinesThatAreNotBlank)
{
    EXPECT_EQ(UpdateDialogState::noteLines(QString()), QStringList());
    EXPECT_EQ(UpdateDialogState::noteLines(QStringLiteral(" \n\t\n")), QStringList());
    // Of seven lines with text, a to g, the first five are kept. Blank lines are dropped before
    // counting, so they use up none of the five.
    EXPECT_EQ(UpdateDialogState::noteLines(QStringLiteral(" a \n\nb\n c\n\n d\ne\nf\ng")),
              (QStringList{"a", "b", "c", "d", "e"}));
}

TEST(UpdateDialogRing, TheWholePercentTruncated)
{
    // Truncated, not rounded: 0.256 is 25.6 and gives 25%, and 0.999 gives 99%, so 100% appears
    // only when the download is complete.
    const struct {
        double progress;
        const char *text;
    } rows[] = {{0, "0%"}, {0.256, "25%"}, {0.5, "50%"}, {0.999, "99%"}, {1, "100%"}};
    for (const auto &row : rows)
        EXPECT_EQ(UpdateDialogState::percentText(row.progress), row.text) << row.progress;
}

TEST(UpdateDialogButtons, FollowTheStatusAndTheKindOfUpdate)
{
    using L = QStringList;
    for (const bool mandatory : {false, true}) {
        SCOPED_TRACE(mandatory ? "mandatory" : "optional");
        // The server has nothing under this path, so the first download must fail.
        Dialog d(mandatory, QStringLiteral("/missing.exe"));
        EXPECT_EQ(d.dialog->status(), UpdateStatus::info);
        // A mandatory update cannot be put off at first, so it also lacks the later button.
        EXPECT_EQ(d.dialog->canDismiss(), !mandatory);
        EXPECT_EQ(d.dialog->actions(), (mandatory ? L{"update.download"} : L{"update.later", "update.download"}));
        EXPECT_EQ(d.dialog->title(), mandatory ? d.texts->importantUpdate() : d.texts->newVersionAvailable());
        EXPECT_EQ(d.dialog->chip(), "v2.1.0");
        EXPECT_EQ(d.dialog->notes(), (L{"fixes", "faster start"}));

        d.download();  // a 404
        EXPECT_EQ(d.dialog->status(), UpdateStatus::error);
        // After a failure even a mandatory update may be closed, so a user without a working
        // download is not held in the dialog.
        EXPECT_TRUE(d.dialog->canDismiss());
        EXPECT_EQ(d.dialog->actions(), (L{"update.close", "update.download"}));
        EXPECT_EQ(d.dialog->errorText(), d.texts->downloadFailedPleaseRetry());
        EXPECT_EQ(d.dialog->chip(), "");

        // The retry, now of a release that exists.
        d.open(mandatory, QStringLiteral("/r/Tamsel-Setup.exe"));
        d.download();
        EXPECT_EQ(d.dialog->status(), UpdateStatus::readyToInstall);
        // Applies to both kinds: once the file is ready the dialog cannot simply be dismissed,
        // though close is offered as an explicit action.
        EXPECT_FALSE(d.dialog->canDismiss());
        EXPECT_EQ(d.dialog->actions(), (L{"update.install", "update.reveal", "update.close"}));
        EXPECT_EQ(d.dialog->fileName(), "Tamsel-Setup.exe");
        EXPECT_EQ(d.dialog->readyText(), d.texts->updateSavedAs("Tamsel-Setup.exe"));
        // The offer's address carries no digest, so the check reported is the signature.
        EXPECT_EQ(d.dialog->toJson()["verified"], "signature");
    }
}

TEST(UpdateDialogDownload, TheRingFollowsTheProgressAndARefusalNamesItsCheck)
{
    Dialog d;
    QByteArray big = makePe();
    big.append(QByteArray(400'000, 'p'));
    d.server.serve("/big.exe", {200, big});
    // 64 hex digits is the right length for a SHA-256, but this value does not match the file. The
    // part after # is not in the path that is served.
    d.open(false, QStringLiteral("/big.exe#sha256=") + QString(64, u'1'));
    d.download();
    const Json j = d.dialog->toJson();
    EXPECT_EQ(j["status"], "error");
    EXPECT_EQ(j["refused"], "digest");
    EXPECT_EQ(j["error"], d.texts->updateRefusedDigest().toStdString());
    // Must hold before front() and back(), which are undefined on an empty array.
    ASSERT_FALSE(j["ringTrail"].empty());
    EXPECT_EQ(j["ringTrail"].front(), "0%");
    // The ring gets to 100% although the file is refused: the digest can be compared only when all
    // the bytes are there.
    EXPECT_EQ(j["ringTrail"].back(), "100%");
    // After the refusal neither a ring nor a path is left, so the dialog has no file to offer for
    // installing.
    EXPECT_EQ(j["ring"], nullptr);
    EXPECT_EQ(j["path"], nullptr);
}

TEST(UpdateDialogInstall, ExitsOnlyAfterTheInstallerStarted)
{
    Dialog d;
    d.download();
    ASSERT_EQ(d.dialog->status(), UpdateStatus::readyToInstall);
    testutil::runSync(d.dialog->reveal());
    // Revealing the file runs one command, which is the first of the three counted at the end.
    EXPECT_EQ(d.commandLogSize(), 1);

    testutil::writeFile(QDir(d.state.path()).filePath("start-fail.txt"), "");
    testutil::runSync(d.dialog->installAndExit());
    EXPECT_EQ(d.dialog->status(), UpdateStatus::error);
    EXPECT_EQ(d.dialog->errorText(), d.texts->updateInstallFailed());
    // A failed start must leave the application running, as there is no installer to take over
    // from it.
    EXPECT_EQ(d.exits, 0);
    EXPECT_FALSE(d.dialog->hasExited());

    QFile::remove(QDir(d.state.path()).filePath("start-fail.txt"));
    // The failed start moved the dialog to the error status, so the file has to be downloaded
    // again before installing.
    d.download();
    testutil::runSync(d.dialog->installAndExit());
    EXPECT_EQ(d.exits, 1);
    EXPECT_TRUE(d.dialog->hasExited());
    // explorer, the failed start, the start: all before the exit began.
    EXPECT_EQ(d.startedAtExit, 3);
    EXPECT_EQ(d.dialog->toJson()["exited"], true);
}

TEST(UpdateDialogClose, AClosedDialogIgnoresALateResult)
{
    Dialog d;
    // The coroutine runs until its first wait as soon as it is called, so close() arrives while
    // the download is under way. The task is kept and run to its end, because it still uses the
    // dialog.
    auto task = d.dialog->startDownload();
    d.dialog->close();
    testutil::runSync(std::move(task));
    EXPECT_FALSE(d.dialog->isOpen());
    // The status stays at what it was when the dialog closed: the late result moves it neither to
    // ready nor to error.
    EXPECT_EQ(d.dialog->status(), UpdateStatus::downloading);
    EXPECT_EQ(d.dialog->toJson()["result"], false);
}
