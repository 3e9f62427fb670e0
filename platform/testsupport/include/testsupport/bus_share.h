// What a download costs the processor beside the time its frames take on the bus, for the
// benchmarks of the components that talk to a simulated module: the process's CPU clock, and
// totals over the runs reported as per-download counters.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>

namespace testsupport {

// J1939 at 250 kbit/s carries about this many frames a second.
inline constexpr double kBusFramesPerSecond = 1908.0;

inline double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Totals over a benchmark's downloads. Counters, per download: frames, bus_ms (the time those
// frames take at kBusFramesPerSecond), cpu_ms and cpu_share (CPU time over bus time, %).
struct BusShare {
    void report(benchmark::State& state) const {
        const double downloads = double(state.iterations());
        const double busSeconds = double(frames) / kBusFramesPerSecond;
        state.counters["frames"] = double(frames) / downloads;
        state.counters["bus_ms"] = busSeconds * 1000.0 / downloads;
        state.counters["cpu_ms"] = cpuSeconds * 1000.0 / downloads;
        state.counters["cpu_share"] = busSeconds > 0 ? cpuSeconds / busSeconds * 100.0 : 0.0;
    }

    double cpuSeconds = 0, lastCpu = 0;
    int64_t frames = 0;
};

}  // namespace testsupport
