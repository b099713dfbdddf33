// The stand-in proxy core: reads the encrypted hand-off on standard input,
// serves the REST controller and a mixed HTTP/SOCKS5 port that relays directly.
//
//   VorlaCore_amd64 -v                 print the version line and exit
//   VorlaCore_amd64 -d HOME -f -       run with the configuration from standard input
//
// Misbehaviour on request, for the client's tests (the client passes its own
// environment on to the core):
//   TAMSEL_STANDIN_HANG_VERSION=1      "-v" never answers
//   TAMSEL_STANDIN_EXIT_CODE=N         exit with N (after a stderr line) once the input is read
//   TAMSEL_STANDIN_IGNORE_TERM=1       SIGTERM is ignored; only SIGKILL ends the run
//   TAMSEL_STANDIN_FLOOD=N             N ordinary stdout lines, one every 20 ms, after start,
//                                      then a warning line
//   TAMSEL_STANDIN_TUN_PATCH_STATUS=N  every PATCH /configs carrying "tun" is answered with
//                                      status N (200-599) and {"message":"tun patch refused"}
//   TAMSEL_STANDIN_START_DELAY_MS=N    the controller and the ports open N ms after the
//                                      configuration is read (a slow start)
//   TAMSEL_STANDIN_JOURNAL=FILE        one JSON line per answered controller request is appended:
//                                      {"method", "path" (decoded), "body" (JSON or null), "status"}
//   TAMSEL_STANDIN_REFUSE_SELECT=GROUP every PUT /proxies/GROUP is answered with 400 and
//                                      {"message":"Selector update error: proxy not exist"}

#include "BuildSettings.h"
#include "CoreConfig.h"
#include "HandoffDecoder.h"
#include "LogSink.h"
#include "Padding.h"
#include "SignalWatcher.h"
#include "StandinCore.h"

#include <QCoreApplication>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tamsel::standin;

namespace {

#if defined(__x86_64__)
constexpr const char *kArch = "amd64";
#elif defined(__aarch64__)
constexpr const char *kArch = "arm64";
#elif defined(__i386__)
constexpr const char *kArch = "386";
#else
constexpr const char *kArch = "unknown";
#endif

constexpr qsizetype kMaxInput = 64 * 1024 * 1024;

bool knobSet(const char *name)
{
    return qEnvironmentVariableIntValue(name) != 0;
}

// Writes `count` lines, one per timer tick, so that each reaches the reader as a chunk of its own.
void startFlood(int count)
{
    auto *timer = new QTimer(QCoreApplication::instance());
    auto sent = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, sent, count] {
        std::printf("flood line %d\n", ++*sent);
        std::fflush(stdout);
        if (*sent >= count) {
            timer->stop();
            LogSink::warning("flood of " + std::to_string(count) + " lines done");
        }
    });
    timer->start(20);
}

std::string apiVersion()
{
    return std::string("v") + tamsel::build::kVersion + "-standin";
}

struct Options {
    bool version = false;
    std::string home;
    std::string file;
};

// nullopt after a fatal line for arguments the core does not take.
std::optional<Options> parseOptions(int argc, char **argv)
{
    Options options;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && args[0] == "-v") {
        options.version = true;
        return options;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "-d" || args[i] == "-f") && i + 1 < args.size()) {
            (args[i] == "-d" ? options.home : options.file) = args[i + 1];
            ++i;
        } else {
            LogSink::fatal("unknown argument: " + args[i] + " (use -v, or -d HOME -f -)");
            return std::nullopt;
        }
    }
    // The configuration arrives only on standard input; the home folder's
    // config.yaml is a decoy and is never read.
    if (options.file != "-") {
        LogSink::fatal("the configuration must come from standard input: -f -");
        return std::nullopt;
    }
    return options;
}

std::optional<QByteArray> readStandardInput()
{
    QByteArray input;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count == 0)
            return input;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            LogSink::fatal(std::string("reading standard input failed: ") + std::strerror(errno));
            return std::nullopt;
        }
        input.append(buffer, count);
        if (input.size() > kMaxInput) {
            LogSink::fatal("configuration input larger than 64 MiB");
            return std::nullopt;
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    (void)paddingByte(0);

    const auto options = parseOptions(argc, argv);
    if (!options)
        return 2;
    if (options->version) {
        if (knobSet("TAMSEL_STANDIN_HANG_VERSION")) {
            for (;;)
                ::pause();
        }
        // Standard input stays untouched: the client runs this with it open.
        std::printf("Tamsel stand-in core %s linux/%s\n", apiVersion().c_str(), kArch);
        return 0;
    }

    QCoreApplication app(argc, argv);
    // Installed before the blocking read, so that an early SIGTERM still ends the run with 0.
    SignalWatcher signalWatcher;

    const auto input = readStandardInput();
    if (!input)
        return 1;
    bool exitCodeSet = false;
    const int exitCode = qEnvironmentVariableIntValue("TAMSEL_STANDIN_EXIT_CODE", &exitCodeSet);
    if (exitCodeSet) {
        LogSink::fatal("exiting at once with " + std::to_string(exitCode) + " as asked");
        return exitCode;
    }
    const HandoffDecoder decoder(QByteArray::fromHex(QByteArray(tamsel::build::kFrameKeyHex)),
                                 QByteArray(tamsel::build::kAesKey), QByteArray(tamsel::build::kAesIv));
    HandoffDecoder::Result decoded;
    CoreConfig config;
    try {
        decoded = decoder.decode(*input);
        config = CoreConfig::parse(decoded.text);
    } catch (const std::exception &e) {
        LogSink::fatal(std::string("configuration rejected: ") + e.what());
        return 1;
    }

    LogSink::setLevel(config.logLevel);
    LogSink::info("stand-in core " + apiVersion() + " starting, home " + (options->home.empty() ? "-" : options->home));
    LogSink::info("configuration received: " + std::to_string(input->size()) + " bytes, "
                  + HandoffDecoder::formName(decoded.form));
    if (qgetenv("VORLA_EPHEMERAL") == "1")
        LogSink::info("ephemeral run: providers and state are kept in memory only");

    StandinCore core(std::move(config), apiVersion());
    QObject::connect(&signalWatcher, &SignalWatcher::received, &core, [&core](int number) {
        LogSink::info("signal " + std::to_string(number) + " received, shutting down");
        core.stop(0);
    });
    signalWatcher.deferToLoop();
    if (knobSet("TAMSEL_STANDIN_IGNORE_TERM"))
        std::signal(SIGTERM, SIG_IGN);
    if (const int status = qEnvironmentVariableIntValue("TAMSEL_STANDIN_TUN_PATCH_STATUS"); status > 0) {
        if (status >= 200 && status <= 599)
            core.refuseTunPatches(status);
        else
            LogSink::warning("TAMSEL_STANDIN_TUN_PATCH_STATUS=" + std::to_string(status)
                             + " is no final HTTP status; ignored");
    }
    if (const QString group = qEnvironmentVariable("TAMSEL_STANDIN_REFUSE_SELECT"); !group.isEmpty())
        core.refuseSelections(group.toStdString());
    if (const QString journal = qEnvironmentVariable("TAMSEL_STANDIN_JOURNAL"); !journal.isEmpty())
        core.keepJournal(journal.toStdString());
    if (const int delay = qEnvironmentVariableIntValue("TAMSEL_STANDIN_START_DELAY_MS"); delay > 0) {
        LogSink::info("starting in " + std::to_string(delay) + " ms as asked");
        QTimer::singleShot(delay, &core, [&core] { core.start(); });
    } else {
        core.start();
    }
    if (const int flood = qEnvironmentVariableIntValue("TAMSEL_STANDIN_FLOOD"); flood > 0)
        startFlood(flood);
    const int code = QCoreApplication::exec();
    LogSink::info("stopped");
    return code;
}
