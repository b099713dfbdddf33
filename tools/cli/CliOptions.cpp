/*
 * Sorts a command's arguments into option values and positional arguments by the given specs, and
 * answers questions about them. parse files the values under each option's first name, once merged
 * over the whole line and once per occurrence in order, and the getters read from there. Problems
 * end in fail, which throws a CliError with the usage text. dataDir builds on this to choose the
 * data folder.
 */
#include "cli/CliOptions.h"

#include "cli/CliCommand.h"
#include "platform/AppFolders.h"

#include <QDir>

namespace tamsel::cli {

namespace {

const OptionSpec *findSpec(const QList<OptionSpec> &specs, const QString &name)
{
    for (const OptionSpec &spec : specs) {
        if (spec.names.contains(name))
            return &spec;
    }
    return nullptr;
}

bool isOption(const QString &arg)
{
    return arg.startsWith(QLatin1String("--")) && arg.size() > 2;
}

}  // namespace

CliOptions CliOptions::parse(const QStringList &args, const QList<OptionSpec> &specs, const QString &usage)
{
    CliOptions options;
    options.m_usage = usage;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        // The first -- is dropped and makes everything after it positional; a second one is then
        // kept as an argument.
        if (optionsEnded || !isOption(arg)) {
            if (arg == QLatin1String("--") && !optionsEnded)
                optionsEnded = true;
            else
                options.m_positional << arg;
            continue;
        }
        // Only the first = splits, so --data=a=b gives the value a=b.
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? arg : arg.left(equals);
        const OptionSpec *spec = findSpec(specs, name);
        if (!spec)
            options.fail(QStringLiteral("unknown option: ") + name);
        // Creates the entry even when no value follows, so has() is true for a bare --locations
        // while value() is empty. Spellings share one entry: --data A --data-dir B leaves A and B,
        // and value() answers B.
        QStringList &values = options.m_values[spec->names.first()];
        const qsizetype before = values.size();
        switch (spec->arity) {
        case OptionSpec::Arity::flag:
            if (equals >= 0)
                options.fail(name + QStringLiteral(" takes no value"));
            values << QString();
            break;
        case OptionSpec::Arity::value:
            if (equals >= 0)
                values << arg.mid(equals + 1);
            else if (i + 1 < args.size())
                values << args[++i];
            else
                options.fail(name + QStringLiteral(" needs a value"));
            break;
        case OptionSpec::Arity::multiple:
            if (equals >= 0)
                values << arg.mid(equals + 1);
            // Stops before -- too, which the outer loop then handles: --locations A B -- C gives
            // the values A and B and the positional C.
            while (i + 1 < args.size() && !isOption(args[i + 1]) && args[i + 1] != QLatin1String("--"))
                values << args[++i];
            break;
        }
        // mid(before) cuts out what this occurrence added: for --locations A B --locations C the
        // second has before = 2 and so holds C.
        options.m_occurrences << Occurrence{
            spec->names.first(), spec->arity == OptionSpec::Arity::flag ? QStringList() : values.mid(before)};
    }
    return options;
}

// Takes the first name of the option, as the other getters do; another spelling finds nothing.
bool CliOptions::has(const QString &name) const
{
    return m_values.contains(name);
}

std::optional<QString> CliOptions::value(const QString &name) const
{
    const auto it = m_values.constFind(name);
    if (it == m_values.cend() || it->isEmpty())
        return std::nullopt;
    return it->last();
}

QString CliOptions::valueOr(const QString &name, const QString &fallback) const
{
    return value(name).value_or(fallback);
}

QStringList CliOptions::values(const QString &name) const
{
    return m_values.value(name);
}

std::optional<int> CliOptions::intValue(const QString &name, int min, int max) const
{
    const std::optional<QString> text = value(name);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const int number = text->toInt(&ok);
    // The text is filled in last, so that a %1 typed by the user is not taken for a placeholder.
    if (!ok || number < min || number > max)
        fail(QStringLiteral("%1 must be a whole number from %2 to %3, not \"%4\"")
                 .arg(name)
                 .arg(min)
                 .arg(max)
                 .arg(*text));
    return number;
}

void CliOptions::expectPositional(qsizetype min, qsizetype max) const
{
    if (m_positional.size() < min || m_positional.size() > max)
        fail(m_positional.size() < min ? QStringLiteral("missing arguments") : QStringLiteral("too many arguments"));
}

void CliOptions::fail(const QString &problem) const
{
    throw CliError(m_usage.isEmpty() ? problem : problem + QStringLiteral("; usage: ") + m_usage);
}

// dataDir asks for --data, so that name must stay first.
OptionSpec dataOption()
{
    return {{QStringLiteral("--data"), QStringLiteral("--data-dir")}, OptionSpec::Arity::value};
}

QString dataDir(const CliOptions &options)
{
    if (const std::optional<QString> dir = options.value(QStringLiteral("--data")))
        return QDir(*dir).absolutePath();
    const QString fromEnvironment = qEnvironmentVariable("TAMSEL_DATA_DIR");
    if (!fromEnvironment.isEmpty())
        return QDir(fromEnvironment).absolutePath();
    return StandardAppFolders().appSupportDir();
}

}  // namespace tamsel::cli
