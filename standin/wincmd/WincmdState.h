#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace tamsel::standin {

// What every Windows-program stand-in shares: the state folder the application
// hands over in TAMSEL_WINCMD_DIR, and one "commands.log" line per run so that
// tests can check the exact command lines.
class WincmdState {
public:
    using Body = std::function<int(const WincmdState &state, const QStringList &arguments)>;

    // Finds the state folder, runs `body` with the arguments, logs the run and
    // returns its exit code; without a state folder: a line on stderr and 1.
    static int run(const QString &program, int argc, char **argv, const Body &body);

    // The state folder from TAMSEL_WINCMD_DIR, created owner-only; nothing when unset.
    static std::optional<WincmdState> fromEnvironment();

    explicit WincmdState(QString dir);
    QString dir() const { return m_dir; }

    // Appends {"program": ..., "args": [...], "exitCode": N} as one compact line.
    bool logCommand(const QString &program, const QStringList &arguments, int exitCode) const;
    // Appends one record of a stand-in that logs more than that.
    bool logLine(const nlohmann::ordered_json &line) const;

    static QString logFileName() { return QStringLiteral("commands.log"); }

private:
    QString m_dir;
};

// Windows programs write text lines; these put one on standard output or error.
void printOut(const QString &line);
void printError(const QString &line);

}  // namespace tamsel::standin
