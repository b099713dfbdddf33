#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace tamsel::cli {

// One option a command takes; the first name is the one reported, the others
// are accepted spellings of it ("--data", "--data-dir").
struct OptionSpec {
    enum class Arity {
        flag,      // --raw
        value,     // --data DIR or --data=DIR
        multiple,  // --locations A B C: every argument up to the next option
    };
    QStringList names;
    Arity arity = Arity::value;
};

// The options and positional arguments of one command line. Options may come
// anywhere; "--" ends them. Unknown options and missing values are usage errors.
class CliOptions {
public:
    // `usage` follows every error message on its line.
    static CliOptions parse(const QStringList &args, const QList<OptionSpec> &specs, const QString &usage = {});

    bool has(const QString &name) const;
    // The last value given.
    std::optional<QString> value(const QString &name) const;
    QString valueOr(const QString &name, const QString &fallback) const;
    // Every value, in order, of all occurrences.
    QStringList values(const QString &name) const;
    // A whole number in [min, max]; a usage error otherwise.
    std::optional<int> intValue(const QString &name, int min, int max) const;
    const QStringList &positional() const { return m_positional; }

    // One option as it was given: its first name and this occurrence's values
    // (none for a flag).
    struct Occurrence {
        QString name;
        QStringList values;
    };
    // Every option in command-line order, for commands whose options are steps.
    const QList<Occurrence> &occurrences() const { return m_occurrences; }
    // Usage error unless there are between min and max positional arguments.
    void expectPositional(qsizetype min, qsizetype max) const;

private:
    QMap<QString, QStringList> m_values;  // by the first name of the option
    QList<Occurrence> m_occurrences;
    QStringList m_positional;
    QString m_usage;

    [[noreturn]] void fail(const QString &problem) const;
};

// The options every command that reads the application's files shares.
OptionSpec dataOption();  // --data DIR (also --data-dir)
// The application data folder: --data, else TAMSEL_DATA_DIR, else the platform's
// per-user folder of the application.
QString dataDir(const CliOptions &options);

}  // namespace tamsel::cli
