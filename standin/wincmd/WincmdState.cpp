#include "WincmdState.h"

#include "platform/AppFolders.h"
#include "util/Json.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace tamsel::standin {
namespace {

constexpr const char *kStateVariable = "TAMSEL_WINCMD_DIR";

void printLine(std::FILE *stream, const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

}  // namespace

void printOut(const QString &line)
{
    printLine(stdout, line);
}

void printError(const QString &line)
{
    printLine(stderr, line);
}

WincmdState::WincmdState(QString dir) : m_dir(std::move(dir)) {}

std::optional<WincmdState> WincmdState::fromEnvironment()
{
    const QString dir = qEnvironmentVariable(kStateVariable);
    // A variable that is set but empty counts as unset.
    if (dir.isEmpty())
        return std::nullopt;
    return WincmdState(ensurePrivateDir(dir));
}

int WincmdState::run(const QString &program, int argc, char **argv, const Body &body)
{
    auto state = fromEnvironment();
    if (!state) {
        printError(program + QStringLiteral(": ") + QString::fromLatin1(kStateVariable)
                   + QStringLiteral(" is not set; it names the folder that holds the stand-in's state"));
        return 1;
    }
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // The body runs before the logging because its exit code is part of the record.
    const int exitCode = body(*state, arguments);
    // A failed append is only reported; the caller still gets the body's exit code.
    if (!state->logCommand(program, arguments, exitCode))
        printError(program + QStringLiteral(": cannot append to ") + QDir(state->dir()).filePath(logFileName()));
    return exitCode;
}

bool WincmdState::logCommand(const QString &program, const QStringList &arguments, int exitCode) const
{
    Json args = Json::array();
    for (const QString &a : arguments)
        args.push_back(a.toStdString());
    return logLine(Json{{"program", program.toStdString()}, {"args", args}, {"exitCode", exitCode}});
}

bool WincmdState::logLine(const Json &line) const
{
    QFile file(QDir(m_dir).filePath(logFileName()));
    // The owner-only permissions take effect when this call creates the file; an existing log
    // keeps its own.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, QFile::ReadOwner | QFile::WriteOwner))
        return false;
    // One write per line, so that runs side by side do not interleave within a line.
    return file.write(QByteArray::fromStdString(dumpCompact(line) + '\n')) >= 0;
}

}  // namespace tamsel::standin
