/*
 * Finds the subcommand for an argument list, runs it and turns its outcome into an exit code; the
 * file reading and output helpers for commands are here too. runCli answers help and unknown
 * commands itself, with the usage on standard error, and otherwise passes on the arguments after
 * the command's words. Failures travel up to it as exceptions, where CliError becomes 2 and other
 * exceptions 1.
 */
#include "cli/CliCommand.h"

#include <QFile>
#include <QStringDecoder>

#include <cstdio>
#include <exception>

namespace tamsel::cli {

namespace {

constexpr int kUsageExit = 2;
constexpr int kInternalExit = 1;

QString usage(const QList<CliCommand> &commands)
{
    QString text = QStringLiteral("usage: tesmer-cli <command> [arguments]\n\ncommands:\n");
    for (const auto &command : commands)
        text += QStringLiteral("  ") + command.words.join(QLatin1Char(' ')) + QLatin1Char(' ') + command.arguments
                + QStringLiteral("\n      ") + command.summary + QLatin1Char('\n');
    return text;
}

const CliCommand *findCommand(const QList<CliCommand> &commands, const QStringList &args)
{
    const CliCommand *best = nullptr;
    for (const auto &command : commands) {
        // Skips a command with more words than there are arguments, and one no longer than the
        // best so far; of two equal matches the first listed wins.
        if (command.words.size() > args.size() || (best && best->words.size() >= command.words.size()))
            continue;
        if (args.mid(0, command.words.size()) == command.words)
            best = &command;
    }
    return best;
}

}  // namespace

QByteArray readInputFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw CliError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll answers the bytes it got even when a read fails midway, so such a failure shows only
    // here.
    if (file.error() != QFileDevice::NoError)
        throw CliError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    return bytes;
}

QString readUtf8InputFile(const QString &path)
{
    const QByteArray bytes = readInputFile(path);
    // Stateless makes a multi-byte character cut off at the end an error instead of a state kept
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        throw CliError(path + QStringLiteral(" is not UTF-8 text"));
    return text;
}

void writeJsonLine(const Json &json)
{
    writeOut(QByteArray::fromStdString(dumpCompact(json)) + '\n');
}

void writeOut(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void writeErr(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

int runCli(const QList<CliCommand> &commands, const QStringList &args)
{
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        writeErr(usage(commands));
        return args.isEmpty() ? kUsageExit : 0;
    }
    const CliCommand *command = findCommand(commands, args);
    if (!command) {
        writeErr(QStringLiteral("tesmer-cli: unknown command: ") + args.join(QLatin1Char(' ')) + QStringLiteral("\n\n")
                 + usage(commands));
        return kUsageExit;
    }
    // CliError derives from std::exception, so its handler must stay first, or bad input would
    // answer 1.
    try {
        return command->run(args.mid(command->words.size()));
    } catch (const CliError &e) {
        writeErr(QStringLiteral("tesmer-cli: ") + QString::fromUtf8(e.what()) + QLatin1Char('\n'));
        return kUsageExit;
    } catch (const std::exception &e) {
        writeErr(QStringLiteral("tesmer-cli: internal error: ") + QString::fromUtf8(e.what()) + QLatin1Char('\n'));
        return kInternalExit;
    } catch (...) {
        writeErr(QStringLiteral("tesmer-cli: internal error\n"));
        return kInternalExit;
    }
}

}  // namespace tamsel::cli
