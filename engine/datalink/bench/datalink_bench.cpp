// What the data-link kernel costs: an uncontended lock pair on channel 36 set against a bare
// std::mutex pair in the same run (the counter x_mutex is their ratio; the goal is within 2),
// a handle lookup with and without its table's channel, and a blocking wnxProcessSet of one
// request whose protocol request completes at once (a scripted protocol family).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "datalink/testing/library_scope.h"
#include "datalink/testing/test_rows.h"
#include "datalink/wnx.h"
#include "kernel/handle_table.h"
#include "kernel/os_lock.h"

namespace {

using Clock = std::chrono::steady_clock;

datalink::testing::LibraryScope& library() {
    static datalink::testing::LibraryScope scope;
    return scope;
}

// The C library runs its mutexes without atomic instructions until a process has had a second
// thread. The data-link library always has one (its service thread), so the reference is
// measured in a process that has had one too.
void becomeMultiThreaded() {
    static bool once = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)once;
}

void BM_StdMutexPair(benchmark::State& state) {
    becomeMultiThreaded();
    std::mutex m;
    for (auto _ : state) {
        m.lock();
        m.unlock();
    }
}
BENCHMARK(BM_StdMutexPair);

// Nanoseconds per pair of `pair` over n rounds.
template <class Pair>
double nsPerPair(int n, Pair pair) {
    auto start = Clock::now();
    for (int i = 0; i < n; ++i) pair();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / n;
}

void BM_LockPairChannel36(benchmark::State& state) {
    becomeMultiThreaded();
    library();
    datalink::LockObject* lock = nullptr;
    datalink::osCreateLock(&lock);
    for (auto _ : state) {
        datalink::osLock(datalink::kChannelObject, lock);
        datalink::osUnlock(datalink::kChannelObject, lock);
    }
    std::mutex m;
    constexpr int kRounds = 1 << 20;
    double mutexNs = nsPerPair(kRounds, [&] {
        m.lock();
        m.unlock();
    });
    double lockNs = nsPerPair(kRounds, [&] {
        datalink::osLock(datalink::kChannelObject, lock);
        datalink::osUnlock(datalink::kChannelObject, lock);
    });
    state.counters["x_mutex"] = lockNs / mutexNs;
    datalink::osDestroyLock(lock);
}
BENCHMARK(BM_LockPairChannel36);

void lookups(benchmark::State& state, int32_t channel) {
    library();
    datalink::HandleTable table(128, channel);
    std::vector<int> objects(64);
    std::vector<uint16_t> handles;
    for (int& object : objects) handles.push_back(datalink::hdlAdd(table, &object));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(datalink::hdlLookup(table, handles[i]));
        i = (i + 1) & 63;
    }
}

void BM_HdlLookup(benchmark::State& state) {
    lookups(state, datalink::kChannelSetHandles);
}
BENCHMARK(BM_HdlLookup);

// The same lookup in a table its owner locks: the cost of the table's channel.
void BM_HdlLookupOwnerLocked(benchmark::State& state) {
    lookups(state, datalink::kChannelNone);
}
BENCHMARK(BM_HdlLookupOwnerLocked);

void BM_ProcessSetBlockingOneRequest(benchmark::State& state) {
    library();
    datalink::testing::TestLinkRow link(WNX_J1939_11);
    datalink::testing::TestProtocolRow family(3, 1u << WNX_J1939_11);
    family.outcome = [](const datalink::testing::RequestInfo&) {
        return datalink::testing::RequestOutcome{0, 0};
    };
    uint8_t local = 0x80;
    WNX_DEVICE device = 0;
    wnxOpenDevice(&device, 1, 0, 0, 0, WNX_LINK_SIMULATOR, WNX_J1939_11, 0, 0, 0, "", 0, &local, 0,
                  nullptr);
    WNX_SET set = 0;
    wnxCreateSet(&set);
    WNX_DATA_LINK address{device, 3, 0, 0};
    wnxCommand(&address, 1, nullptr, 0, set, nullptr);
    for (auto _ : state)
        if (wnxProcessSet(set, nullptr) != 0) state.SkipWithError("the set failed");
    wnxDeleteSet(set);
    wnxCloseDevice(device);
}
BENCHMARK(BM_ProcessSetBlockingOneRequest);

}  // namespace

BENCHMARK_MAIN();
