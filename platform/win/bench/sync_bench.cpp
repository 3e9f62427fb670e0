// What a lock costs: an uncontended take and release of the in-process kernel mutex (alone and
// in a wait-any over two mutexes) and of the named (cross-process) mutex, each set beside
// plain std::mutex lock/unlock pairs measured in the same iterations, in batches that take
// turns, so the ratio holds on a noisy machine. Times are the thread's CPU time, which a busy
// machine's preemptions do not inflate. Goals: the kernel mutex within 3 times a std::mutex
// pair, the named mutex within 10 times.
//
// The process keeps a second, idle thread for the whole run: locks matter only where threads
// run, and the C library leaves out the atomic operations of std::mutex while a process has a
// single thread, which would make the reference one no threaded program sees.
#include <benchmark/benchmark.h>
#include <time.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "win/install_root.h"
#include "win/named_objects.h"
#include "win/sync.h"
#include "win/thread.h"

namespace {

constexpr int kBatch = 4096;

void useBenchRoot() {
    static bool once = [] {
        auto root = std::filesystem::temp_directory_path() /
                    ("kavo_bench_" + std::to_string(win::currentProcessId()));
        win::setInstallRoot(root);
        return true;
    }();
    (void)once;
}

// A thread that sleeps until the process ends, started before the first measurement.
void keepASecondThread() {
    static bool started = [] {
        std::thread([] {
            std::promise<void> never;
            never.get_future().wait();
        }).detach();
        return true;
    }();
    (void)started;
}

double threadCpuNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

// Runs `pair` (one take and release) and a std::mutex pair in alternating batches for every
// iteration; reports both per-pair costs, their ratio and the goal.
template <class Pair>
void measureAgainstStdMutex(benchmark::State& state, double goal, Pair pair) {
    keepASecondThread();
    std::mutex reference;
    double lockNs = 0, referenceNs = 0;
    for (auto _ : state) {
        double t0 = threadCpuNs();
        for (int i = 0; i < kBatch; ++i) pair();
        double t1 = threadCpuNs();
        for (int i = 0; i < kBatch; ++i) {
            reference.lock();
            benchmark::ClobberMemory();
            reference.unlock();
        }
        double t2 = threadCpuNs();
        lockNs += t1 - t0;
        referenceNs += t2 - t1;
    }
    const double pairs = double(state.iterations()) * kBatch;
    state.counters["ns_per_pair"] = lockNs / pairs;
    state.counters["std_mutex_ns"] = referenceNs / pairs;
    state.counters["ratio_to_std_mutex"] = referenceNs > 0 ? lockNs / referenceNs : 0;
    if (goal > 0) state.counters["goal_ratio"] = goal;
}

void BM_StdMutex(benchmark::State& state) {
    keepASecondThread();
    std::mutex m;
    for (auto _ : state) {
        m.lock();
        m.unlock();
    }
}
BENCHMARK(BM_StdMutex);

void BM_KernelMutex(benchmark::State& state) {
    auto m = win::Mutex::create(false);
    measureAgainstStdMutex(state, 3, [&] {
        m->wait(win::INFINITE);
        m->release();
    });
}
BENCHMARK(BM_KernelMutex);

void BM_KernelMutexWaitAny(benchmark::State& state) {
    auto a = win::Mutex::create(false);
    auto b = win::Mutex::create(false);
    win::Waitable* list[] = {a.get(), b.get()};
    measureAgainstStdMutex(state, 0, [&] {
        const uint32_t r = win::waitForObjects(list, false, win::INFINITE);
        (r == win::WAIT_OBJECT_0 ? a : b)->release();
    });
}
BENCHMARK(BM_KernelMutexWaitAny);

void BM_NamedMutex(benchmark::State& state) {
    useBenchRoot();
    auto m = win::NamedMutex::create("bench mutex", false);
    measureAgainstStdMutex(state, 10, [&] {
        m->wait(win::INFINITE);
        m->release();
    });
}
BENCHMARK(BM_NamedMutex);

void BM_EventSetWait(benchmark::State& state) {
    auto e = win::Event::create(false, false);
    for (auto _ : state) {
        e->set();
        e->wait(win::INFINITE);
    }
}
BENCHMARK(BM_EventSetWait);

}  // namespace

BENCHMARK_MAIN();
