// What a lock costs: the named (cross-process) mutex and the in-process kernel mutex against a
// plain std::mutex measured in the same run, so the ratio holds on a noisy machine.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "win/install_root.h"
#include "win/named_objects.h"
#include "win/sync.h"
#include "win/thread.h"

namespace {

void useBenchRoot() {
    static bool once = [] {
        auto root = std::filesystem::temp_directory_path() /
                    ("kavo_bench_" + std::to_string(win::currentProcessId()));
        win::setInstallRoot(root);
        return true;
    }();
    (void)once;
}

void BM_StdMutex(benchmark::State& state) {
    std::mutex m;
    for (auto _ : state) {
        m.lock();
        m.unlock();
    }
}
BENCHMARK(BM_StdMutex);

void BM_KernelMutex(benchmark::State& state) {
    auto m = win::Mutex::create(false);
    for (auto _ : state) {
        m->wait(win::INFINITE);
        m->release();
    }
}
BENCHMARK(BM_KernelMutex);

void BM_NamedMutex(benchmark::State& state) {
    useBenchRoot();
    auto m = win::NamedMutex::create("bench mutex", false);
    for (auto _ : state) {
        m->wait(win::INFINITE);
        m->release();
    }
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
