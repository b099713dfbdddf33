#pragma once

#include "util/Json.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// What the fixture servers' programs share: their options, the scenario file,
// the first line they print and their end on a signal.
namespace fixturemain {

struct Options {
    QString scenarioPath;
    QString recordPath;
    quint16 port = 0;
};

// Reads `--scenario FILE [--port N] [--record FILE]`, `--help` printing `help`.
// Returns the exit code when the program ends here: 0 after the help, 2 after
// one line on standard error (`usage` when no scenario was named).
std::optional<int> parseOptions(const QStringList &args, const QString &usage, const std::function<void()> &help,
                                Options &options);

// One line on standard error; the exit code of bad usage.
int failUsage(const QString &line);

// The scenario's JSON; throws std::runtime_error when it cannot be read or parsed.
tamsel::Json readScenario(const QString &path);

// The application's loop ends with 0 on SIGTERM or SIGINT; false when that cannot be set up.
bool exitOnSignals();

// The server's address, the first line of standard output.
void announce(const QUrl &url);

}  // namespace fixturemain
