#include "logging/LogService.h"
#include "platform/AppFolders.h"
#include "util/Clock.h"
#include "util/Log.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// A subscription with thousands of nodes logs one line per node: 100,000
// lines through appLog with file logging on, into a temporary folder.
namespace {

constexpr int kLines = 100000;

struct LogTarget {
    QTemporaryDir dir;
    tamsel::FixedAppFolders folders{dir.path()};
    tamsel::SystemClock clock;
    tamsel::LogService service{folders, clock};
    LogTarget() { service.init(true); }
};

const QStringList &nodeLines()
{
    static const QStringList lines = [] {
        QStringList out;
        for (int i = 0; i < 1000; ++i)
            out << QStringLiteral("[SubscriptionParser] 节点 %1: hk-%2.example.net:443 vmess delay=%3ms")
                       .arg(i)
                       .arg(i % 97)
                       .arg(i * 7 % 900);
        return out;
    }();
    return lines;
}

// What the logging thread pays: the lines are queued, the writing happens elsewhere.
void BM_AppLogBurst(benchmark::State &state)
{
    LogTarget target;
    const QStringList &lines = nodeLines();
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i)
            tamsel::appLog(lines[i % 1000]);
        state.PauseTiming();
        target.service.flush();
        state.ResumeTiming();
    }
    state.counters["lines"] = benchmark::Counter(double(state.iterations()) * kLines, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AppLogBurst)->Unit(benchmark::kMillisecond)->UseRealTime();

// End to end: queued, encrypted and in the file (including any 10 MiB cut on the way).
void BM_AppLogToFile(benchmark::State &state)
{
    LogTarget target;
    const QStringList &lines = nodeLines();
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i)
            tamsel::appLog(lines[i % 1000]);
        target.service.flush();
    }
    state.counters["lines"] = benchmark::Counter(double(state.iterations()) * kLines, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AppLogToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
