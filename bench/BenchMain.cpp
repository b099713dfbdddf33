#ifdef TAMSEL_BENCH_GUI
#include <QGuiApplication>
#else
#include <QCoreApplication>
#endif

#include <benchmark/benchmark.h>

// The benchmarks run coroutines and sockets on Qt's event loop, which needs the application object.
// Built with TAMSEL_BENCH_GUI for benchmarks that draw views: offscreen unless a platform is set.
int main(int argc, char **argv)
{
#ifdef TAMSEL_BENCH_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
