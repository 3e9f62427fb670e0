// One ECU telegram round trip on the simulated interface through the exports: the time per
// telegram (start, polls to status 0, result) with the polls it takes, and the cost of one
// KavoGetStatus poll on its own. Runs in a temporary install root with the shipped .sim files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kavolib/kavolib.h"

namespace fs = std::filesystem;

namespace {

// The library started with unit A, application DEMO (simulated) opened, for all benchmarks.
class Session {
  public:
    Session() {
        root_ = fs::temp_directory_path() / ("kavo-bench-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        const fs::path simulation = root_ / "c" / "KAVO" / "SIMULATION";
        fs::create_directories(simulation);
        fs::copy(fs::path(KAVO_SIM_DIR), simulation);
        ::setenv("KAVO_ROOT", root_.c_str(), 1);
        ok_ = KavoAdmInit() == 0 && KavoAdmIsCompatible(4) == 0 && KavoAdmActivate() == 0 &&
              KavoInit(&h_, "A", "DEMO") == 0 && KavoOpen(h_) == 0 && finish() == 0;
    }
    ~Session() {
        KavoClose(h_);
        finish();
        KavoEnd(h_);
        KavoAdmDeactivate();
        KavoAdmEnd();
        fs::remove_all(root_);
    }
    // Polls to the end; the final status. *polls: the number of polls.
    int16_t finish(int64_t* polls = nullptr) {
        int16_t status = 1;
        int64_t count = 0;
        while (status == 1 && KavoGetStatus(h_, &status) == 0) ++count;
        if (polls) *polls += count;
        return status;
    }
    bool ok() const { return ok_; }
    int32_t handle() const { return h_; }

  private:
    fs::path root_;
    int32_t h_ = -1;
    bool ok_ = false;
};

Session& session() {
    static Session s;
    return s;
}

void BM_EcuTelegramRoundTrip(benchmark::State& state) {
    Session& s = session();
    if (!s.ok()) return state.SkipWithError("session could not start");
    uint8_t telegram[] = {0x1A, 0x80};
    uint8_t answer[1024];
    int64_t polls = 0;
    for (auto _ : state) {
        KavoSendEcuTel(s.handle(), 2, telegram);
        if (s.finish(&polls) != 0) return state.SkipWithError("telegram failed");
        uint16_t length = sizeof answer;
        KavoGetResult(s.handle(), &length, answer);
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
        KavoGetStatus(s.handle(), &status);
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BM_GetStatusPoll);

}  // namespace

BENCHMARK_MAIN();
