// The about page's state: the core version from a stand-in controller on
// 127.0.0.1, the GeoIP line and its update over a fixture mirror, the update
// check, and the log export through a scripted save dialog into real files.
#include "screens/account/settings/AboutState.h"
#include "core/GeodataTestEnv.h"
#include "l10n/LookupS.h"
#include "logging/LogService.h"
#include "platform/AppFolders.h"
#include "platform/SaveFileDialog.h"
#include "screens/account/settings/CoreVersionState.h"
#include "shell/RecordingUiHost.h"
#include "support/HttpFixtureServer.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace tamsel;
using Reply = testutil::HttpFixtureReply;

namespace {

// Answers each update check with whatever the test last put in offer; left empty, it stands for an
// installation that is up to date. There is nothing to wait for inside, so the check itself adds
// no delay.
struct FixedUpdate final : UpdateCheck {
    QCoro::Task<std::optional<UpdateOffer>> checkForUpdate() override
    {
        ++checks;
        co_return offer;
    }
    std::optional<UpdateOffer> offer;
    int checks = 0;
};

// The about page with everything it depends on, built in the order the members are declared: the
// folders need the temporary directory, and the log needs the folders and the clock. The state
// comes last so that it is destroyed first, while all it was given is still alive.
struct Page {
    // Port 9 is the one the core version test uses for "no core": with it the version settles on
    // the fallback text, which open() needs in order to stop waiting.
    explicit Page(bool enableFileLog = true, int controllerPort = 9, QString secret = {})
        : port(controllerPort), secret(std::move(secret))
    {
        // The log must be running before the state starts and before a test calls appLog(), or
        // there would be no file to export.
        if (enableFileLog)
            (void)logs.init(true);
        // Exports write into this folder, and the fresh temporary home does not have it yet.
        QDir().mkpath(folders.downloadsDir());
        open(enableFileLog);
    }
    // The destructor's body runs before any member goes, so the log is shut down before the
    // temporary directory is deleted.
    ~Page() { logs.shutdown(); }

    // Replaces the state with a new one. A test calls it again after changing prefixes or
    // saveSeam, because both are read here, when the dependencies are put together. Changes to
    // dialog, update, port or secret reach the running state without it.
    void open(bool enableFileLog)
    {
        state = std::make_unique<AboutState>();
        state->start(AboutDeps{geo.service(prefixes), logs, enableFileLog, update,
                               [this](UpdateOffer offer) -> QCoro::Task<bool> {
                                   // Stands in for the update dialog: it only records which
                                   // version would have been offered.
                                   shownOffers.append(offer.latestVersion);
                                   co_return false;
                               },
                               *saveSeam, [this] { return folders.downloadsDir(); },
                               []() -> QCoro::Task<QString> { co_return QStringLiteral("2.3.4"); },
                               [this] { return port; }, [this] { return secret; }, ui,
                               [this]() -> const S & { return *texts; }});
        // Both versions load in the background after start(). Waiting for them means the tests
        // begin with a settled page.
        testutil::waitUntil([this] { return !state->core()->version().isEmpty() && !state->appVersion().isEmpty(); });
    }

    // Gives an empty string when no toast was shown, so a missing toast fails the comparison
    // instead of reading past an empty list.
    QString lastToast() const { return ui.toasts().isEmpty() ? QString() : ui.toasts().last().text; }

    const S *texts = &lookupS(u"en");
    QTemporaryDir root;
    FixedAppFolders folders{root.path()};
    // The fixed date reaches the name of the log file, and so the expected
    // app_2024-05-01_export.txt.
    ManualClock clock{QDateTime(QDate(2024, 5, 1), QTime(9, 0))};
    LogService logs{folders, clock};
    geotest::GeodataEnv geo;
    QStringList prefixes;
    FixedUpdate update;
    ScriptedSaveFileDialog dialog;
    // What the page saves through; the scripted dialog unless a test says otherwise.
    SaveFileDialog *saveSeam = &dialog;
    RecordingUiHost ui;
    int port;
    QString secret;
    QStringList shownOffers;
    std::unique_ptr<AboutState> state;
};

}  // namespace

TEST(AboutCoreVersion, TheCoresAnswerOrTheFallback)
{
    testutil::HttpFixtureServer controller;
    // This server listens but never replies, so a connection opens and then stays quiet. Only the
    // card's own time limit can end that load. It has to listen before the table is built, since
    // the table reads its port.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // A row with a reply uses the fixture server and ignores its port; a row without one goes
    // straight to the port given. The "error status" row carries a well-formed version on purpose:
    // status 500 must win over the body.
    const struct {
        const char *name;
        std::optional<Reply> reply;  // none: the port below
        int port;
        const char *version;
    } rows[] = {
        {"an answer", Reply::json(R"({"version":"v1.20.0"})"), 0, "v1.20.0"},
        {"an empty version", Reply::json(R"({"version":""})"), 0, "v1.19.24"},
        {"an error status", Reply::json(R"({"version":"v9"})", 500), 0, "v1.19.24"},
        {"no JSON", Reply::text("not json"), 0, "v1.19.24"},
        {"no core", std::nullopt, 9, "v1.19.24"},
        {"silence", std::nullopt, int(silent.serverPort()), "v1.19.24"},
    };
    for (const auto &row : rows) {
        // The server is shared by the rows, so the last row's answer is removed before the next
        // one is set.
        controller.clearRoutes();
        if (row.reply)
            controller.route("GET", "/version", *row.reply);
        const int port = row.reply ? int(controller.port()) : row.port;
        CoreVersionState card([port] { return port; }, [] { return QString(); });
        // The limit is generous because the silent server makes the load wait for its own timeout.
        testutil::runSync(card.loadCoreVersion(), std::chrono::seconds(10));
        EXPECT_EQ(card.version(), row.version) << row.name;
    }
}

TEST(AboutCoreVersion, TheSecretIsSentOnlyWhenThereIsOne)
{
    testutil::HttpFixtureServer controller;
    controller.route("GET", "/version", Reply::json(R"({"version":"v1.20.0"})"));
    for (const QString &secret : {QString(), QStringLiteral("s3cret")}) {
        CoreVersionState card([&] { return int(controller.port()); }, [secret] { return secret; });
        testutil::runSync(card.loadCoreVersion());
        // Both rounds use one server, so the request that counts is the newest.
        const auto &request = controller.requests().last();
        // An empty secret must leave the header out altogether, not send a bare "Bearer ".
        if (secret.isEmpty())
            EXPECT_TRUE(request.header("Authorization").isEmpty()) << request.header("Authorization").toStdString();
        else
            EXPECT_EQ(request.header("Authorization"), "Bearer s3cret");
    }
}

TEST(AboutRules, PercentagesExportNamesAndTheTxtEnding)
{
    // Fractions round to the nearest whole percent: 0.256 is 25.6 and becomes 26%, 0.499 is 49.9
    // and becomes 50%.
    const struct {
        double fraction;
        const char *text;
    } percents[] = {{0, "0%"}, {0.256, "26%"}, {0.499, "50%"}, {1, "100%"}};
    for (const auto &row : percents)
        EXPECT_EQ(AboutState::percentText(row.fraction), row.text) << row.fraction;
    // Only a .log at the very end is replaced. In app.log.1 it sits in the middle, so the whole
    // name is kept and the suffix is added.
    EXPECT_EQ(AboutState::exportName("app_2024-05-01.log"), "app_2024-05-01_export.txt");
    EXPECT_EQ(AboutState::exportName("app.log.1"), "app.log.1_export.txt");
    // The ending is compared without regard to case and the chosen spelling is kept. Any other
    // extension stays and gets .txt after it, so a.log becomes a.log.txt.
    EXPECT_EQ(AboutState::withTxt("/d/logs"), "/d/logs.txt");
    EXPECT_EQ(AboutState::withTxt("/d/LOGS.TXT"), "/d/LOGS.TXT");
    EXPECT_EQ(AboutState::withTxt("/d/a.txt"), "/d/a.txt");
    EXPECT_EQ(AboutState::withTxt("/d/a.log"), "/d/a.log.txt");
}

TEST(AboutGeodata, TheLineFollowsTheFileAndTheUpdate)
{
    testutil::HttpFixtureServer mirror;
    // A default reply serves the same database for any path, so the test does not depend on the
    // file name the service asks for.
    mirror.setDefaultReply(Reply::text(geotest::goodMmdb('n')));
    Page p;
    // Start-up copies the shipped file in only at init; a fresh home has none.
    EXPECT_EQ(p.state->geoLine(), p.texts->noGeodataFile());

    // The service takes its prefixes when it is made, so the new mirror only counts after the page
    // is opened again.
    p.prefixes = {mirror.baseUrl().toString() + "/"};
    p.open(true);
    testutil::runSync(p.state->updateGeodata(), std::chrono::seconds(30));
    const Json j = p.state->toJson();
    // The trail holds the texts the line went through: the missing-file text, "...", the
    // percentages and finally the finished line. That is why 100% is looked for in the place
    // before the last.
    const Json trail = j["geoTrail"];
    ASSERT_GE(trail.size(), 3u) << trail.dump();
    EXPECT_EQ(trail[0], p.texts->noGeodataFile().toStdString());
    EXPECT_EQ(trail[1], "...");
    EXPECT_EQ(trail[trail.size() - 2], "100%");
    const QString line = p.state->geoLine();
    EXPECT_TRUE(line.endsWith(" MB")) << line.toStdString();
    // The line is the date, two spaces and the size. The date is compared with the real day and
    // not with the page's 2024 clock, because the file has just been written to disk.
    EXPECT_EQ(line.section("  ", 0, 0), QDate::currentDate().toString("yyyy-MM-dd"));
    EXPECT_EQ(p.lastToast(), p.texts->geodataUpdated());
    EXPECT_FALSE(p.state->geodataUpdating());
}

TEST(AboutUpdateCheck, WithAndWithoutAnOffer)
{
    Page p;
    testutil::runSync(p.state->checkForUpdate());
    EXPECT_TRUE(p.state->updateChecked());
    EXPECT_EQ(p.state->toJson()["offer"], nullptr);
    EXPECT_EQ(p.lastToast(), p.texts->alreadyUpToDate());
    EXPECT_TRUE(p.shownOffers.isEmpty());

    // The same page is used on: the state asks the checker again on each call, so setting the
    // offer is enough.
    p.update.offer = UpdateOffer{"3.0.0", "notes", false, "https://dl.example.com/Setup.exe"};
    testutil::runSync(p.state->checkForUpdate());
    EXPECT_EQ(p.state->toJson()["offer"], "3.0.0");
    EXPECT_EQ(p.shownOffers, QStringList{"3.0.0"});
    // The recorded dialog answers false, and the busy flag must still be cleared after that.
    EXPECT_FALSE(p.state->checkingUpdate());
}

TEST(AboutExport, TheChosenPathGetsTheExportOrTheCauseIsShown)
{
    Page p;
    appLog(QStringLiteral("a line to export"));
    const QString downloads = p.folders.downloadsDir();
    // An empty answer has two meanings, told apart by error: with no error text the person
    // cancelled, with one the dialog itself failed and its text goes into the toast.
    const struct {
        const char *name;
        std::optional<QString> answer;
        QString error;
        std::optional<QString> written;
        QString toast;
    } rows[] = {
        {"no extension", downloads + "/mine", {}, downloads + "/mine.txt", p.texts->logsExported()},
        {"capitals kept", downloads + "/MINE.TXT", {}, downloads + "/MINE.TXT", p.texts->logsExported()},
        {"cancel", std::nullopt, {}, std::nullopt, p.texts->cancelledMessage()},
        {"dialog failed", std::nullopt, "no portal", std::nullopt, p.texts->exportFailed("no portal")},
    };
    for (const auto &row : rows) {
        // Both fields are set for every row, so nothing is left over from the row before.
        p.dialog.answer = row.answer;
        p.dialog.error = row.error;
        testutil::runSync(p.state->exportLogs());
        EXPECT_EQ(p.lastToast(), row.toast) << row.name;
        ASSERT_FALSE(p.dialog.asked.empty());
        EXPECT_EQ(p.dialog.asked.back().suggestedName, "app_2024-05-01_export.txt") << row.name;
        EXPECT_EQ(p.dialog.asked.back().folder, downloads) << row.name;
        EXPECT_EQ(p.dialog.asked.back().extension, "txt");
        if (row.written) {
            const QByteArray bytes = testutil::readFile(*row.written);
            EXPECT_FALSE(bytes.isEmpty()) << row.name;
            EXPECT_EQ(p.state->toJson()["savedTo"], row.written->toStdString());
        }
        // The flag must be released after every ending, including cancel and failure.
        EXPECT_FALSE(p.state->exportingLogs());
    }
    // A write that cannot happen says so.
    p.dialog.answer = downloads + "/missing-folder/x.txt";
    // The last row left "no portal" here; if it stayed, that error would be shown and the write
    // never tried.
    p.dialog.error.clear();
    testutil::runSync(p.state->exportLogs());
    EXPECT_NE(p.lastToast(), p.texts->logsExported());
    // The cause differs between systems, so only the first word of the failure text is compared.
    EXPECT_TRUE(p.lastToast().startsWith(p.texts->exportFailed("").section(u' ', 0, 0))) << p.lastToast().toStdString();
    EXPECT_FALSE(QFileInfo::exists(downloads + "/missing-folder/x.txt"));
}

TEST(AboutExport, ASaveStepThatThrowsShowsTheFailureWithItsCause)
{
    struct ThrowingDialog final : SaveFileDialog {
        QCoro::Task<SaveFileChoice> choose(SaveFileRequest) override
        {
            // The co_return after the throw is never reached, but it makes this function a
            // coroutine. The exception is therefore kept in the task and comes out where the
            // export awaits it, not at the call.
            throw std::runtime_error("the save dialog fell over");
            co_return SaveFileChoice{};
        }
    } throwing;
    Page p;
    appLog(QStringLiteral("a line to export"));
    // Only a pointer is changed here; the state sees the other dialog after open() has built it
    // anew.
    p.saveSeam = &throwing;
    p.open(true);
    testutil::runSync(p.state->exportLogs());
    EXPECT_EQ(p.lastToast(), p.texts->exportFailed(QStringLiteral("the save dialog fell over")));
    EXPECT_FALSE(p.state->exportingLogs());
    // The next export runs again.
    p.saveSeam = &p.dialog;
    p.open(true);
    p.dialog.answer = p.folders.downloadsDir() + "/again.txt";
    testutil::runSync(p.state->exportLogs());
    EXPECT_EQ(p.lastToast(), p.texts->logsExported());
}

TEST(AboutExport, WithFileLoggingOffOnlyTheToastShows)
{
    // False both leaves the log uninitialised and tells the state that file logging is off.
    Page p(false);
    EXPECT_FALSE(p.state->exportCard());
    testutil::runSync(p.state->exportLogs());
    EXPECT_EQ(p.lastToast(), p.texts->fileLoggingOff());
    // The check must come before the dialog, so nobody is asked for a path that would not be used.
    EXPECT_TRUE(p.dialog.asked.empty());
}
