// What a single read costs through the device: Process of a 2-byte Mfp read by name through
// WnxDevice beside wnxRead of the same read on the same library device, on the link
// simulator's ECM on virtual time. The counter x_wnxRead of the device row is the ratio of the
// two in process CPU time, measured in the same run in alternating batches (the goal is 1.5 or
// less); the wnxRead row is the reference on its own.
//
// Each row opens its own device, whose object starts the library on the clock driver, so the
// driver is made first and dropped last.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "byte_array_variant.h"
#include "com/bstr.h"
#include "datalink/testing/clock_driver.h"
#include "datalink/wnx.h"
#include "mfp_requests.h"
#include "win/install_root.h"
#include "wnx_device.h"

namespace {

constexpr uint32_t kName = 0x1234;
constexpr uint32_t kLength = 2;

class SimulatedDevice {
  public:
    SimulatedDevice() {
        win::setInstallRoot(KAVO_BENCH_BUILD_ROOT);
        device = com::make<brastle::CWnxDevice>();
        const std::string configuration =
            "<wnxDeviceConfiguration><protocol><J1939><LinkSimulator><"
            "ScriptingFileName>" BRASTLE_BENCH_ECM_SCRIPT
            "</ScriptingFileName></LinkSimulator></J1939></protocol><sourceDestinationAddress>"
            "<sourceAddress>F9</sourceAddress><destinationAddress>80</destinationAddress>"
            "</sourceDestinationAddress></wnxDeviceConfiguration>";
        ok = device && device->Open(com::Bstr(configuration)) == S_OK;
        request = com::make<brastle::CMfpReadRequest>();
        request->put_ReadName(int32_t(kName));
        request->put_ReadType(MFP_GET_DATA_BY_NTN);
        request->put_ReqDataLength(int32_t(kLength));
        brastle::CByteArrayVariant buffer(kLength, nullptr);
        request->put_ReqData(*buffer.variant());
    }
    ~SimulatedDevice() {
        request = nullptr;
        if (device) device->Close();
        device = nullptr;  // the last object stops the library
    }
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    bool processRead() { return device->Process(request.get()) == S_OK; }
    bool libraryRead() {
        const WNX_DATA_LINK link{device->deviceHandle(), 3, 0, 0};
        const WNX_READ_PARAMS read{kLength, 1, kName, 0, {}};
        uint8_t buffer[kLength] = {};
        uint32_t length = 0;
        return wnxRead(&link, &read, buffer, &length, 0, nullptr) == 0 && length == kLength;
    }

  private:
    datalink::testing::ClockDriver clock_;

  public:
    bool ok = false;
    com::Ptr<brastle::CWnxDevice> device;
    com::Ptr<brastle::CMfpReadRequest> request;
};

// The process's CPU seconds (every thread: the library's work runs on its service thread).
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// CPU seconds for n reads, or a negative value when one failed.
template <class Read>
double cpuForReads(int n, Read read) {
    const double start = cpuSeconds();
    for (int i = 0; i < n; ++i) {
        if (!read()) return -1;
    }
    return cpuSeconds() - start;
}

void BM_WnxRead2Bytes(benchmark::State& state) {
    SimulatedDevice device;
    if (!device.ok) {
        state.SkipWithError("the device did not open");
        return;
    }
    for (auto _ : state) {
        if (!device.libraryRead()) {
            state.SkipWithError("the read failed");
            return;
        }
    }
}
BENCHMARK(BM_WnxRead2Bytes)->Unit(benchmark::kMicrosecond);

void BM_WnxDeviceProcessRead2Bytes(benchmark::State& state) {
    SimulatedDevice device;
    if (!device.ok) {
        state.SkipWithError("the device did not open");
        return;
    }
    for (auto _ : state) {
        if (!device.processRead()) {
            state.SkipWithError("the read failed");
            return;
        }
    }
    // Batches of both kinds in turn, so that a busy moment of the machine weighs on both.
    constexpr int kBatches = 10;
    constexpr int kReads = 200;
    double library = 0;
    double process = 0;
    for (int i = 0; i < kBatches; ++i) {
        const double l = cpuForReads(kReads, [&] { return device.libraryRead(); });
        const double p = cpuForReads(kReads, [&] { return device.processRead(); });
        if (l < 0 || p < 0) {
            state.SkipWithError("a read failed");
            return;
        }
        library += l;
        process += p;
    }
    state.counters["x_wnxRead"] = process / library;
}
BENCHMARK(BM_WnxDeviceProcessRead2Bytes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
