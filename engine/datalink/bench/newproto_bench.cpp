// What the new ECU protocol costs the library, on the link simulator's ECM on J1939 on virtual
// time: a set of 200 reads of 16 bytes each with 8 replies waiting at a time, and a 64 KB
// streamed write. The ECM answers every message at once and its adapter carries the J1939
// transport, so the bus would carry every message of n bytes as one frame (n <= 8) or as
// RTS, CTS, ceil(n / 7) data packets and the end-of-message acknowledge. Each row sets the
// library's CPU time per set beside the time those frames take on a 250 kbit/s bus, 1,908
// frames/s (cpu_share; the goal is 0.02 or less).
//
// Like the transfer rows this row starts the library on the clock driver itself, so it is
// registered before the kernel rows start it for the rest of the process.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "datalink/testing/clock_driver.h"
#include "datalink/testing/library_scope.h"
#include "datalink/wnx.h"
#include "kernel/library.h"

namespace {

constexpr double kBusFramesPerSecond = 1908.0;
constexpr int kReads = 200;
constexpr uint32_t kReadLength = 16;

// The bus frames of one message of n bytes.
constexpr int framesOf(uint32_t n) {
    return n <= 8 ? 1 : int((n + 6) / 7) + 3;
}
constexpr int kFramesPerRead = framesOf(7) + framesOf(20);

// Every 'C' read of 16 bytes is answered at once with 'D', the name and 16 bytes.
constexpr const char* kScript =
    "F j1939_tpTx\n"
    "F j1939_tpRx\n"
    "D 80 F9\n"
    "Ip EF 43 _ _ 00 00 00 10\n"
    "O EF 44 @02 @03 10 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n"
    // A streamed write: every open and block is acknowledged, the end too, and then the
    // write itself.
    "Ip EF 50 01 _\n"
    "O EF 50 06 @03\n"
    "Ip EF 50 02 _\n"
    "O EF 50 06 @03\n"
    "Ip EF 50 03 _\n"
    "O EF 50 06 @03\n"
    "O EF 0C 44 00 42\n";

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The library on the clock driver with one J1939 device on the simulator and one set.
class SimulatedEcu {
  public:
    SimulatedEcu() {
        script_ = std::filesystem::temp_directory_path() / "newproto_bench_simhal.txt";
        std::ofstream(script_) << kScript;
        library_.emplace();
        wnxDeviceOptions options{};
        wnxSetDefaultDeviceOptions(WNX_J1939_11, WNX_LINK_SIMULATOR, &options);
        name_ = script_.string();
        options.name = name_.c_str();
        uint8_t local = 0xF9;
        ok = wnxOpenDevice(&device, 1, 0, 0, 0, WNX_LINK_SIMULATOR, WNX_J1939_11, 0, 0, 250,
                           "PASSWD", 0, &local, 0x80, &options) == 0 &&
             wnxCreateSet(&set) == 0;
    }
    ~SimulatedEcu() {
        wnxDeleteSet(set);
        wnxCloseDevice(device);
        library_.reset();
        std::filesystem::remove(script_);
    }

    // Processes the set as the row's iterations; the CPU seconds per set, or a negative value.
    double run(benchmark::State& state) {
        double cpu = 0;
        int64_t sets = 0;
        for (auto _ : state) {
            const double start = cpuSeconds();
            const wnxStatus status = wnxProcessSet(set, nullptr);
            cpu += cpuSeconds() - start;
            if (status != 0) {
                state.SkipWithError("the set failed");
                return -1;
            }
            ++sets;
        }
        return sets ? cpu / double(sets) : -1;
    }

    bool ok = false;
    WNX_DEVICE device = 0;
    WNX_SET set = 0;

  private:
    datalink::testing::ClockDriver clock_;
    std::optional<datalink::testing::LibraryScope> library_;
    std::filesystem::path script_;
    std::string name_;
};

void BM_NewProtoSetOf200Reads(benchmark::State& state) {
    if (datalink::libraryStarted()) {
        state.SkipWithError("the library was started before this row");
        return;
    }
    SimulatedEcu ecu;
    if (!ecu.ok) {
        state.SkipWithError("the device did not open");
        return;
    }
    std::vector<uint8_t> buffers(kReads * kReadLength);
    std::vector<uint32_t> lengths(kReads);
    const WNX_DATA_LINK link{ecu.device, 3, 0, 0};
    for (int i = 0; i < kReads; ++i) {
        // Names two apart: the reads are not merged.
        const WNX_READ_PARAMS read{kReadLength, 1, uint32_t(0x100 + 2 * i), 0, {}};
        wnxRead(&link, &read, &buffers[size_t(i) * kReadLength], &lengths[size_t(i)], ecu.set,
                nullptr);
    }
    wnxSetMaxPendingReplies(ecu.set, 8);
    const double cpu = ecu.run(state);
    if (cpu >= 0)
        state.counters["cpu_share"] = cpu / (double(kReads * kFramesPerRead) / kBusFramesPerSecond);
}
BENCHMARK(BM_NewProtoSetOf200Reads)->Unit(benchmark::kMillisecond);

// Hands out 64 KB in the largest blocks it is asked for.
struct Source {
    std::vector<uint8_t> data = std::vector<uint8_t>(64 * 1024, 0x5A);
    size_t at = 0;
    std::vector<uint32_t> blocks;

    static int32_t provide(wnxStatus status, void* self, WNX_TAG, uint8_t, const uint8_t** data,
                           uint32_t* length) {
        auto* s = static_cast<Source*>(self);
        if (status != 0 || *length == 0 || s->at >= s->data.size()) {
            if (status == 0 && *length) s->at = 0;  // ready for the next transfer
            *length = 0;
            return 2;
        }
        const uint32_t n = std::min<uint32_t>(*length, uint32_t(s->data.size() - s->at));
        *data = s->data.data() + s->at;
        *length = n;
        s->at += n;
        s->blocks.push_back(n);
        return 0;
    }
};

void BM_NewProtoStreamedWrite64K(benchmark::State& state) {
    if (datalink::libraryStarted()) {
        state.SkipWithError("the library was started before this row");
        return;
    }
    SimulatedEcu ecu;
    if (!ecu.ok) {
        state.SkipWithError("the device did not open");
        return;
    }
    Source source;
    const WNX_DATA_LINK link{ecu.device, 3, 0, 0};
    WNX_WRITE_PARAMS write{0, 1, 0x0042, 0, 1, {}};
    write.stream = {reinterpret_cast<void*>(&Source::provide), &source, 0};
    wnxWrite(&link, &write, &source, ecu.set, nullptr);
    const double cpu = ecu.run(state);
    if (cpu < 0 || state.iterations() == 0) return;
    // Per transfer: the open and its acknowledge, each block and its acknowledge, the end and
    // its acknowledge, and the write's own answer.
    int frames = framesOf(6) + framesOf(3) + framesOf(3) + framesOf(3) + framesOf(4);
    const size_t perTransfer = source.blocks.size() / size_t(state.iterations());
    for (size_t i = 0; i < perTransfer; ++i) frames += framesOf(7 + source.blocks[i]) + framesOf(3);
    state.counters["cpu_share"] = cpu / (double(frames) / kBusFramesPerSecond);
}
BENCHMARK(BM_NewProtoStreamedWrite64K)->Unit(benchmark::kMillisecond);

}  // namespace
