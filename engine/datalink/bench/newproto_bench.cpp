// What the new ECU protocol costs the library: a set of 200 reads of 16 bytes each, with 8
// replies waiting at a time, read from the link simulator's ECM on J1939 on virtual time. The
// ECM answers every read at once and its adapter carries the J1939 transport of the answers,
// so the bus would spend 1 frame on each read and 6 on each 20-byte answer (RTS, CTS, three
// data packets, end of message). The row sets the library's CPU time per set beside the time
// those frames take on a 250 kbit/s bus, 1,908 frames/s (cpu_share; the goal is 0.02 or less).
//
// Like the transfer rows this row starts the library on the clock driver itself, so it is
// registered before the kernel rows start it for the rest of the process.
#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "datalink/testing/clock_driver.h"
#include "datalink/testing/library_scope.h"
#include "datalink/wnx.h"
#include "kernel/library.h"

namespace {

constexpr double kBusFramesPerSecond = 1908.0;
constexpr int kReads = 200;
constexpr uint32_t kReadLength = 16;
constexpr int kFramesPerRead = 1 + 6;

// Every 'C' read of 16 bytes is answered at once with 'D', the name and 16 bytes.
constexpr const char* kScript =
    "F j1939_tpTx\n"
    "F j1939_tpRx\n"
    "D 80 F9\n"
    "Ip EF 43 _ _ 00 00 00 10\n"
    "O EF 44 @02 @03 10 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n";

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_NewProtoSetOf200Reads(benchmark::State& state) {
    using namespace datalink;
    if (libraryStarted()) {
        state.SkipWithError("the library was started before this row");
        return;
    }
    const std::filesystem::path script =
        std::filesystem::temp_directory_path() / "newproto_bench_simhal.txt";
    std::ofstream(script) << kScript;
    testing::ClockDriver clock;
    std::optional<testing::LibraryScope> library(std::in_place);

    wnxDeviceOptions options{};
    wnxSetDefaultDeviceOptions(WNX_J1939_11, WNX_LINK_SIMULATOR, &options);
    const std::string name = script.string();
    options.name = name.c_str();
    uint8_t local = 0xF9;
    WNX_DEVICE device = 0;
    WNX_SET set = 0;
    if (wnxOpenDevice(&device, 1, 0, 0, 0, WNX_LINK_SIMULATOR, WNX_J1939_11, 0, 0, 250, "PASSWD",
                      0, &local, 0x80, &options) != 0 ||
        wnxCreateSet(&set) != 0) {
        state.SkipWithError("the device did not open");
        return;
    }
    std::vector<uint8_t> buffers(kReads * kReadLength);
    std::vector<uint32_t> lengths(kReads);
    const WNX_DATA_LINK link{device, 3, 0, 0};
    for (int i = 0; i < kReads; ++i) {
        // Names two apart: the reads are not merged.
        const WNX_READ_PARAMS read{kReadLength, 1, uint32_t(0x100 + 2 * i), 0, {}};
        wnxRead(&link, &read, &buffers[size_t(i) * kReadLength], &lengths[size_t(i)], set,
                nullptr);
    }
    wnxSetMaxPendingReplies(set, 8);
    double cpu = 0;
    int64_t sets = 0;
    for (auto _ : state) {
        const double start = cpuSeconds();
        const wnxStatus status = wnxProcessSet(set, nullptr);
        cpu += cpuSeconds() - start;
        if (status != 0) {
            state.SkipWithError("the set failed");
            break;
        }
        ++sets;
    }
    if (sets > 0) {
        const double busSeconds = double(kReads * kFramesPerRead) / kBusFramesPerSecond;
        state.counters["cpu_share"] = cpu / double(sets) / busSeconds;
        state.counters["virtual_ms"] = double(clock.now());
    }
    wnxDeleteSet(set);
    wnxCloseDevice(device);
    library.reset();
    std::filesystem::remove(script);
}
BENCHMARK(BM_NewProtoSetOf200Reads)->Unit(benchmark::kMillisecond);

}  // namespace
