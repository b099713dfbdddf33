/*
 * Turns command-line arguments into display texts and prints them as one JSON line of the form
 * {"texts":[...]}. Each subcommand hands printTexts a usage line, a minimum argument count and a
 * formatting lambda; printTexts parses the arguments, runs the lambda on them and writes the line.
 * Bad input surfaces as a CliError, thrown before anything has been written.
 */
#include "cli/FormatCommands.h"

#include "cli/CliOptions.h"
#include "net/v2board/CheckinResult.h"
#include "net/v2board/PanelJson.h"
#include "util/Clock.h"
#include "util/DateText.h"
#include "util/Json.h"

#include <cmath>
#include <functional>
#include <limits>

namespace tamsel::cli {

namespace {

// QString::toLongLong clears ok for an empty text, for trailing letters as in "12x" and for a
// number beyond 64 bits, so all of these end in the same CliError.
qint64 integerArgument(const QString &text, const QString &usage)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        throw CliError(QStringLiteral("not an integer: ") + text + QStringLiteral("; usage: ") + usage);
    return value;
}

// A minimum of 0 means that the command takes no arguments at all, since the upper bound then
// drops to 0 too. Otherwise the number is unlimited and the texts keep the argument order.
int printTexts(const QStringList &args, const QString &usage, qsizetype minimum,
               const std::function<QString(const QString &)> &format)
{
    const CliOptions options = CliOptions::parse(args, {}, usage);
    options.expectPositional(minimum, minimum == 0 ? 0 : std::numeric_limits<qsizetype>::max());
    Json texts = Json::array();
    // Every argument is checked before anything is printed.
    QStringList out;
    for (const QString &arg : options.positional())
        out << format(arg);
    // The loop above had nothing to visit in this case, so this call supplies the single text.
    if (minimum == 0)
        out << format(QString());
    for (const QString &text : out)
        texts.push_back(text.toStdString());
    Json line = Json::object();
    line["texts"] = texts;
    writeJsonLine(line);
    return 0;
}

int bytesCommand(const QStringList &args)
{
    const QString usage = QStringLiteral("tesmer-cli format bytes N...");
    return printTexts(args, usage, 1, [&](const QString &arg) { return formatBytes(integerArgument(arg, usage)); });
}

int signedBytesCommand(const QStringList &args)
{
    const QString usage = QStringLiteral("tesmer-cli format signed-bytes N|none...");
    return printTexts(args, usage, 1, [&](const QString &arg) {
        // The word "none" skips the assignment below and keeps the initial traffic, while 0 is
        // assigned like other numbers.
        CheckinResult result{true, std::nullopt, {}};
        if (arg != QLatin1String("none"))
            result.traffic = integerArgument(arg, usage);
        return formatSignedBytes(result);
    });
}

int signedTrafficCommand(const QStringList &args)
{
    const QString usage = QStringLiteral("tesmer-cli format signed-traffic GB...");
    return printTexts(args, usage, 1, [&](const QString &arg) {
        const std::optional<double> gigabytes = PanelJson::parseReal(arg);
        // Infinity and NaN are refused along with unreadable text, so the formatter receives
        // finite numbers only.
        if (!gigabytes || !std::isfinite(*gigabytes))
            throw CliError(QStringLiteral("not a finite number: ") + arg + QStringLiteral("; usage: ") + usage);
        return formatSignedTraffic(*gigabytes);
    });
}

int todayCommand(const QStringList &args)
{
    // The lambda borrows this clock, which works because printTexts calls it before returning.
    SystemClock clock;
    return printTexts(args, QStringLiteral("tesmer-cli format today"), 0,
                      [&](const QString &) { return todayDateString(clock); });
}

}  // namespace

QList<CliCommand> formatCommands()
{
    return {
        {{QStringLiteral("format"), QStringLiteral("bytes")},
         QStringLiteral("N..."),
         QStringLiteral("byte counts as the account screens show them (\"1.50 KB\")"),
         bytesCommand},
        {{QStringLiteral("format"), QStringLiteral("signed-bytes")},
         QStringLiteral("N|none..."),
         QStringLiteral("a check-in's traffic as text (\"-1 GB\", \"\" for none or 0)"),
         signedBytesCommand},
        {{QStringLiteral("format"), QStringLiteral("signed-traffic")},
         QStringLiteral("GB..."),
         QStringLiteral("gigabytes with their sign, as the prize wheel labels them (\"-256.00MB\")"),
         signedTrafficCommand},
        {{QStringLiteral("format"), QStringLiteral("today")},
         QString(),
         QStringLiteral("today's local date (\"2026-03-07\")"),
         todayCommand},
    };
}

}  // namespace tamsel::cli
