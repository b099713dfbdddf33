/*
 * Draws check-in prize wheels from values on the command line and prints one JSON line for each.
 * checkinCommands hands wheelCommand to the command table; it checks its options before it draws,
 * so bad input ends in a CliError with no line printed. The segments are built first and then
 * given to the wheel state, both with the same generator.
 */
#include "cli/CheckinCommands.h"

#include "cli/CliOptions.h"
#include "screens/account/checkin/LuckyWheelState.h"
#include "screens/account/checkin/WheelRandom.h"
#include "screens/account/checkin/WheelSegments.h"
#include "util/Clock.h"
#include "util/Json.h"

namespace tamsel::cli {

namespace {

const QString kWheelUsage =
    QStringLiteral("tesmer-cli checkin wheel --won BYTES --stake AMOUNT --unit GB|MB [--seed N] [--count K]");

[[noreturn]] void bad(const QString &problem)
{
    throw CliError(problem + QStringLiteral("; usage: ") + kWheelUsage);
}

// value() answers the last one given, so --won 1 --won 2 reads as 2. bad() does not return, so v
// holds a value at the return below.
QString required(const CliOptions &options, const QString &name)
{
    const std::optional<QString> v = options.value(name);
    if (!v)
        bad(QStringLiteral("missing ") + name);
    return *v;
}

int wheelCommand(const QStringList &args)
{
    const CliOptions options = CliOptions::parse(args,
                                                 {{{QStringLiteral("--won")}},
                                                  {{QStringLiteral("--stake")}},
                                                  {{QStringLiteral("--unit")}},
                                                  {{QStringLiteral("--seed")}},
                                                  {{QStringLiteral("--count")}}},
                                                 kWheelUsage);
    options.expectPositional(0, 0);
    // Shared by the number checks below; each conversion overwrites it, so it must be tested
    // before the next one.
    bool ok = false;
    const QString wonText = required(options, QStringLiteral("--won"));
    const qint64 won = wonText.toLongLong(&ok);
    if (!ok)
        bad(QStringLiteral("--won is not a whole number of bytes: ") + wonText);
    const QString stakeText = required(options, QStringLiteral("--stake"));
    const std::optional<double> stake = parseStakeAmount(stakeText);
    if (!stake)
        bad(QStringLiteral("--stake is not a plain decimal above 0: ") + stakeText);
    const QString unit = required(options, QStringLiteral("--unit"));
    if (unit != QLatin1String("GB") && unit != QLatin1String("MB"))
        bad(QStringLiteral("--unit is GB or MB, not ") + unit);
    const QString seedText = options.valueOr(QStringLiteral("--seed"), QStringLiteral("0"));
    const quint64 seed = seedText.toULongLong(&ok);
    if (!ok)
        bad(QStringLiteral("--seed is not a whole number: ") + seedText);
    const QString countText = options.valueOr(QStringLiteral("--count"), QStringLiteral("1"));
    // Text such as 2.5, or a number beyond the range of int, clears ok. With 0 and below refused
    // too, the loop runs at least once.
    const int count = countText.toInt(&ok);
    if (!ok || count < 1)
        bad(QStringLiteral("--count is not a whole number above 0: ") + countText);

    // One generator for every wheel, as one page draws them.
    WheelRandom random(seed);
    ManualClock clock;
    for (int i = 0; i < count; ++i) {
        const WheelSegments segments = WheelSegments::build(won, *stake, unit, random);
        const LuckyWheelState wheel(clock, random, segments, won, QString());
        // Both values are added to the segments' own object, so a wheel stays on one line.
        Json line = segments.toJson();
        line["turns"] = wheel.turns();
        line["endAngle"] = wheel.endAngle();
        writeJsonLine(line);
    }
    return 0;
}

}  // namespace

// runCli strips both words, so wheelCommand sees the options alone. The arguments text repeats the
// tail of kWheelUsage; change the two together.
QList<CliCommand> checkinCommands()
{
    return {
        {{QStringLiteral("checkin"), QStringLiteral("wheel")},
         QStringLiteral("--won BYTES --stake AMOUNT --unit GB|MB [--seed N] [--count K]"),
         QStringLiteral("the lucky check-in's wheels: segments, values in GB, won index, turns, end angle"),
         wheelCommand},
    };
}

}  // namespace tamsel::cli
