#include "crypto/VorlaCrypto.h"
#include "crypto/VorlaHandoff.h"

#include <benchmark/benchmark.h>

// Hand-off of a large generated configuration (thousands of nodes is a few MB).
static void BM_HandoffBytes(benchmark::State &state)
{
    tamsel::VorlaCrypto crypto;
    tamsel::VorlaHandoff handoff;
    const QString yaml = QString(int(state.range(0)), QLatin1Char('p'));
    for (auto _ : state)
        benchmark::DoNotOptimize(handoff.buildHandoffBytes(crypto.encryptString(yaml)));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HandoffBytes)->Arg(64 << 10)->Arg(4 << 20);

BENCHMARK_MAIN();
