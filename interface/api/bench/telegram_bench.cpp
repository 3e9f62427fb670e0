// One ECU telegram round trip on the simulated interface through the exports: the time per
// telegram (start, polls to status 0, result) with the polls it takes, and the cost of one
// KavoGetStatus poll on its own (unit A of the benchmark session, on the shipped .sim files).
#include <benchmark/benchmark.h>
#include "bench_session.h"

namespace {

using bench::Session;
using bench::session;

void BM_EcuTelegramRoundTrip(benchmark::State& state) {
    Session& s = session();
    if (!s.ok()) return state.SkipWithError("session could not start");
    uint8_t telegram[] = {0x1A, 0x80};
    uint8_t answer[1024];
    int64_t polls = 0;
    for (auto _ : state) {
        KavoSendEcuTel(s.simulated(), 2, telegram);
        if (Session::finish(s.simulated(), &polls) != 0) return state.SkipWithError("telegram failed");
        uint16_t length = sizeof answer;
        KavoGetResult(s.simulated(), &length, answer);
        benchmark::DoNotOptimize(answer);
    }
    state.counters["polls_per_telegram"] =
        benchmark::Counter(double(polls) / double(state.iterations()));
}
BENCHMARK(BM_EcuTelegramRoundTrip);

void BM_GetStatusPoll(benchmark::State& state) {
    Session& s = session();
    if (!s.ok()) return state.SkipWithError("session could not start");
    int16_t status = 0;
    for (auto _ : state) {
        KavoGetStatus(s.simulated(), &status);
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BM_GetStatusPoll);

}  // namespace

BENCHMARK_MAIN();
