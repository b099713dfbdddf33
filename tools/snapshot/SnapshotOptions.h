#pragma once

#include <QList>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <variant>

namespace tamsel::snapshot {

// One step of the command line, run once the page is shown.
struct Step {
    QString name;   // "--tap"
    QString value;  // empty for a flag

    // As the error line names it: "--tap login.submit".
    QString text() const { return value.isEmpty() ? name : name + u' ' + value; }
    // NAME=TEXT of --fill, --pick, --scroll, --drag and --until.
    QString target() const { return value.section(u'=', 0, 0); }
    QString argument() const { return value.section(u'=', 1); }
};

// What the recording launcher's open does once the URL is recorded.
enum class LauncherAnswer { yes, no, raise };

struct Options {
    QString page;
    QString out;
    std::optional<QString> configFile;
    // The data folder as given; a temporary one when none.
    std::optional<QString> dataDir;
    QList<QPair<QString, QString>> stored;
    QList<QPair<QString, QVariant>> prefs;
    std::optional<QString> locale;
    std::optional<QString> mode;  // light, dark, system
    bool systemDark = false;
    std::optional<QSize> size;
    int timeoutMs = 20000;
    LauncherAnswer launcher = LauncherAnswer::yes;
    // --core: the stand-in core runs for the run, at these ports when given.
    bool core = false;
    std::optional<int> controllerPort;
    std::optional<int> mixedPort;
    // --connect FILE (with --core): a connection with that subscription before the page.
    std::optional<QString> connectFile;
    // The update download and the about page: PEM certificates trusted beside
    // the system's, GeoIP mirror prefixes, file logging, the save dialog's answer (none: cancel).
    QStringList caFiles;
    QStringList geoMirrors;
    bool fileLog = false;
    std::optional<QString> saveTo;
    // --chat-open: the customer-service chat page reads as open.
    bool chatOpen = false;
    // Page shop: once the plans have loaded, the main screen opens this plan's sheet or the reset detail.
    std::optional<qint64> openPlan;
    bool resetDetail = false;
    QList<Step> steps;
};

// The one line that says what is wrong with the arguments.
struct UsageError {
    QString message;
};

std::variant<Options, UsageError> parseOptions(const QStringList &arguments);

// The PAGE names: every route of the navigator, then the pages without a route.
QStringList pageNames();

QString usage();

}  // namespace tamsel::snapshot
