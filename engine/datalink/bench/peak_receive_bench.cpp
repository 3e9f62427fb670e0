// What the PEAK driver's receive path costs: bursts of 33 extended frames from another node of
// the PEAK library stand-in's bus, each read in one wake of the driver's reader and handed to
// one J1939 receive client. The row counts the frames delivered per second of CPU
// (frames_per_s) and sets them beside what a 250 kbit/s bus carries at most, 1,908 frames/s
// (x_bus; the goal is 50 or more).
//
// The row starts the library itself, so it must run before the kernel rows of this program
// start it for the rest of the process (it is registered first).
#include <benchmark/benchmark.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "adapters/hal.h"
#include "canapi2/control.h"
#include "datalink/testing/library_scope.h"
#include "kernel/library.h"
#include "kernel/service.h"
#include "win/library.h"

namespace {

constexpr double kBusFramesPerSecond = 1908.0;
constexpr int32_t kBurst = 33;

void received(void* count, int32_t status, uint32_t, const uint8_t*, const uint8_t*, uint16_t) {
    if (status == 0) static_cast<std::atomic<int64_t>*>(count)->fetch_add(1);
}

void BM_PeakReceive33PerWake(benchmark::State& state) {
    using namespace datalink;
    if (libraryStarted()) {
        state.SkipWithError("the library already runs in this process");
        return;
    }
    std::optional<testing::LibraryScope> library(std::in_place);
    win::ModuleHandle peak = win::loadLibrary("CanApi2.dll");
    auto setHardware = reinterpret_cast<decltype(&canapiSetHardware)>(
        win::getProcAddress(peak, "canapiSetHardware"));
    auto inject =
        reinterpret_cast<decltype(&canapiInject)>(win::getProcAddress(peak, "canapiInject"));
    auto reset = reinterpret_cast<decltype(&canapiReset)>(win::getProcAddress(peak, "canapiReset"));
    if (!setHardware || !inject || !reset || svcAcquire() != 0) {
        state.SkipWithError("the PEAK library stand-in or the service is missing");
        win::freeLibrary(peak);
        return;
    }
    reset();
    setHardware(1, 1);
    wnxDeviceOptions options{};
    options.name = "BenchNet";
    wnxDlaInfo info{};
    HalAdapter* adapter = nullptr;
    HalClient* client = nullptr;
    HalReceiver* receiver = nullptr;
    std::atomic<int64_t> count{0};
    const uint8_t filter[10] = {};
    HalCreationRecord creation{};
    if (halConnect(kAdapterPeak, 1, 0, 0, 0, 0, &options, &adapter, &info) != 0 ||
        halOpenClient(adapter, nullptr, nullptr, 0, 5, WNX_J1939_11, &client) != 0 ||
        halCreateReceiver(client, &count, received, 0, filter, filter, &creation, &receiver) !=
            0) {
        state.SkipWithError("the PEAK adapter did not open");
    } else {
        halEnableReceiver(receiver);
        std::vector<CanApiMessage> burst;
        for (int32_t i = 0; i < kBurst; ++i)
            burst.push_back(CanApiMessage{0x18FF0000u + uint32_t(i), 2, 8, {1, 2, 3, 4, 5, 6, 7, 8}});
        int64_t frames = 0;
        for (auto _ : state) {
            const int64_t want = count.load() + kBurst;
            inject(1, burst.data(), kBurst, 0);
            while (count.load() < want) std::this_thread::yield();
            frames += kBurst;
        }
        state.counters["frames_per_s"] =
            benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
        state.counters["x_bus"] =
            benchmark::Counter(double(frames) / kBusFramesPerSecond, benchmark::Counter::kIsRate);
    }
    halDestroyReceiver(receiver);
    halCloseClient(client);
    halDisconnect(adapter);
    svcRelease();
    library.reset();
    win::freeLibrary(peak);
}
BENCHMARK(BM_PeakReceive33PerWake);

}  // namespace
