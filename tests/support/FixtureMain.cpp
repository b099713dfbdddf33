/*
 * Shared start and stop code for command-line programs that run a Qt event loop on a JSON
 * scenario. parseOptions() returns nullopt to go on, or an exit code the caller should return at
 * once. exitOnSignals() turns SIGTERM and SIGINT into a normal loop exit with code 0 and needs the
 * QCoreApplication to exist first.
 */
#include "support/FixtureMain.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace fixturemain {
namespace {

// Global because a signal handler receives only the signal number. The loop watches end 0 and the
// handler writes to end 1.
int signalPipe[2] = {-1, -1};

// Only a write is safe in a signal handler; the loop reads the pipe.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

std::optional<int> parseOptions(const QStringList &args, const QString &usage, const std::function<void()> &help,
                                Options &options)
{
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == u"--help" || a == u"-h") {
            help();
            return 0;
        }
        // Checked before the branches below, so that their args[++i] stays inside the list.
        if ((a == u"--scenario" || a == u"--port" || a == u"--record") && i + 1 >= args.size())
            return failUsage(a + QStringLiteral(" needs a value"));
        if (a == u"--scenario") {
            options.scenarioPath = args[++i];
        } else if (a == u"--record") {
            options.recordPath = args[++i];
        } else if (a == u"--port") {
            bool ok = false;
            const uint n = args[++i].toUInt(&ok);
            // The range is tested before the cast, which would turn 65536 into 0.
            if (!ok || n > 65535)
                return failUsage(QStringLiteral("--port must be a number from 0 to 65535"));
            options.port = quint16(n);
        } else {
            return failUsage(QStringLiteral("unknown argument ") + a);
        }
    }
    if (options.scenarioPath.isEmpty())
        return failUsage(usage);
    return std::nullopt;
}

int failUsage(const QString &line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stderr);
    return 2;
}

tamsel::Json readScenario(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the scenario " + path.toStdString());
    const std::optional<tamsel::Json> scenario = tamsel::tryParseJson(file.readAll().toStdString());
    if (!scenario)
        throw std::runtime_error("bad scenario: not valid JSON");
    return *scenario;
}

bool exitOnSignals()
{
    // The pipe must exist before the handlers are installed, or an early signal would write to
    // descriptor -1.
    if (::pipe(signalPipe) != 0)
        return false;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { QCoreApplication::exit(0); });
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    return true;
}

void announce(const QUrl &url)
{
    std::fputs((url.toString() + u'\n').toUtf8().constData(), stdout);
    // Piped stdout is block-buffered, so without the flush a waiting parent process would not see
    // the line.
    std::fflush(stdout);
}

}  // namespace fixturemain
