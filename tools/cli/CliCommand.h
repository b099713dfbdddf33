#pragma once

#include "util/Json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace tamsel::cli {

// Bad usage or bad input: the message goes to standard error, the exit code is 2.
class CliError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit CliError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// One subcommand, named by its words ("config", "parse"); it receives the
// arguments after them and answers the exit code.
struct CliCommand {
    QStringList words;
    QString arguments;  // shown in the usage, e.g. "FILE"
    QString summary;
    std::function<int(const QStringList &args)> run;
};

// Picks the command whose words begin the arguments (the longest match) and
// runs it. Never throws: errors are printed and answered as exit codes.
int runCli(const QList<CliCommand> &commands, const QStringList &args);

// The whole file; CliError when it cannot be read.
QByteArray readInputFile(const QString &path);
// The whole file as strict UTF-8 text; CliError otherwise.
QString readUtf8InputFile(const QString &path);

// Standard output and error take UTF-8 bytes as they are.
void writeOut(const QByteArray &bytes);
void writeErr(const QString &text);
// One compact JSON value and a line break on standard output.
void writeJsonLine(const Json &json);

}  // namespace tamsel::cli
