// What a heavy-duty calibration costs the processor beside the bus it needs: a generated 256 KiB
// WEXTER calibration file (four modules) downloaded through the component ("Dovrel.CalDownload"'s
// class, CalibrateECM) over the real data-link library and the RP1210A vendor stand-in into the
// simulated heavy-duty module on J1939, with the library session scripted, on virtual time (a
// paced clock on which waiting threads block as on the system clock; the calibrator's own
// pauses are jumped).
//
// Counters, per download: frames = the J1939 frames the messages on the vendor's bus take
// (every node's: a message of up to 8 data bytes is one frame, a longer one its transport's
// announcement, clear-to-send, data frames of 7 bytes and acknowledgement), bus_ms = the time
// those frames take at 1,908 frames/s, cpu_ms = the process's CPU time over the download (every
// thread: the calibrator, the tool's library, the simulated module, the clock's pump), and
// cpu_share = cpu_ms as a percentage of bus_ms; the goal is 5 or less. The process CPU time
// includes the simulated module's side, so the share is an upper bound for the tool. The Time
// column is the same CPU time per download.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cal_download.h"
#include "ecmsim/ecm_node.h"
#include "ecmsim/heavy_duty.h"
#include "ecmsim/rp1210_binding.h"
#include "hdd_job.h"
#include "hdd_records.h"
#include "testsupport/build_paths.h"
#include "testsupport/bus_share.h"
#include "testsupport/clock_pump.h"
#include "testsupport/clock_scope.h"
#include "testsupport/install_root.h"
#include "testsupport/outside_library.h"
#include "testsupport/temp_folder.h"
#include "tvlfake/scripted_tvl.h"
#include "util/crc_kermit.h"
#include "win/debug_output.h"

namespace download::test {
namespace {

constexpr uint32_t kCalibrationAt = 0x00010000;
constexpr uint32_t kModules = 4;
constexpr uint32_t kModuleLength = 0x10000 - 2;  // each with its CRC in 64 KiB
constexpr uint32_t kAdjustable = 700;
// The J1939 head the vendor carries before a message's data.
constexpr size_t kJ1939Head = 6;

using testsupport::processCpuSeconds;

// The frames a message of `data` bytes takes on a J1939 bus.
int64_t framesOf(size_t data) {
    if (data <= 8) return 1;
    return int64_t((data + 6) / 7) + 3;
}

// The library path the components and the test-only stand-ins are found in, before anything is
// loaded: the build's lib folder and, in a tree built without the tests, their folder.
struct LibraryPath {
    LibraryPath() {
        const std::string path = testsupport::buildLibraryDir().string() + ":" +
                                 (testsupport::buildTree() / "tests-off").string();
        setenv("KAVO_LIBRARY_PATH", path.c_str(), 1);
    }
};

class HddRig : public testsupport::BusShare {
  public:
    HddRig() {
        vendor_.bind(vendorReset_, "vendorReset");
        vendor_.bind(sentCount_, "vendorSentCount");
        vendor_.bind(sentMessage_, "vendorSentMessage");
        vendorReset_();
        ecmsim::HeavyDutyOptions options;
        options.calibrationAt = kCalibrationAt;
        options.calibrationSize = kModules * 0x10000;
        ecmsim::makeHeavyDuty(node_, options);
        binding_ = std::make_unique<ecmsim::Rp1210Binding>(node_);

        calibration_.start = kCalibrationAt;
        calibration_.chunk = 0x0600;
        calibration_.moduleLengths.assign(kModules, kModuleLength);
        calibration_.image.resize(size_t(kModules) * 0x10000);
        for (size_t i = 0; i < calibration_.image.size(); ++i)
            calibration_.image[i] = uint8_t((i * 7 + 3) ^ (i >> 9));
        calibration_.records = {compareRecord('5', 0, {'X', 'X'}),
                                compareRecord('5', 0, {'T', 'R'})};
        std::ofstream(file(), std::ios::binary) << hddCalibrationText(calibration_);
        playHeavyDutyModule(tvl_, 56, kAdjustable);
    }
    ~HddRig() {
        binding_.reset();
        vendorReset_();
    }

    // One calibration; false (with the reason) when it failed or the module does not hold it.
    bool download(std::string& error) {
        auto component = com::make<CCalDownload>();
        if (const std::string refused = setHeavyDutyJob(*component, 56, file()); !refused.empty()) {
            error = "the job's " + refused + " was refused";
            return false;
        }
        const int32_t sentBefore = sentCount_();
        const double cpuBefore = processCpuSeconds();
        const HRESULT hr = component->CalibrateECM();
        lastCpu = processCpuSeconds() - cpuBefore;
        cpuSeconds += lastCpu;
        std::vector<uint8_t> message(4096);
        for (int32_t i = sentBefore; i < sentCount_(); ++i) {
            const int16_t size = sentMessage_(i, message.data(), int16_t(message.size()));
            if (size > 0) frames += framesOf(size_t(size) > kJ1939Head ? size - kJ1939Head : 0);
        }
        if (hr != S_OK) {
            error = "the calibration failed";
            return false;
        }
        if (!moduleHoldsCalibration()) {
            error = "the module does not hold the calibration";
            return false;
        }
        return true;
    }

  private:
    bool moduleHoldsCalibration() {
        return binding_->withNode([&](ecmsim::EcmNode& n) {
            for (uint32_t m = 0; m < kModules; ++m) {
                const uint32_t at = kCalibrationAt + m * 0x10000;
                std::vector<uint8_t> expected(
                    calibration_.image.begin() + (at - kCalibrationAt),
                    calibration_.image.begin() + (at - kCalibrationAt + kModuleLength));
                const uint16_t crc = util::CrcKermit16(expected.data(), expected.size());
                expected.push_back(uint8_t(crc >> 8));
                expected.push_back(uint8_t(crc));
                if (n.model().memory(at, kModuleLength + 2) != expected) return false;
            }
            return true;
        });
    }
    std::string file() const { return (files_ / "wexter.cal").string(); }

    LibraryPath path_;
    testsupport::BuildRootScope root_;
    testsupport::ClockScope<CalibratorPausesJumped<testsupport::PacedClock>> clock_{5000};
    testsupport::ClockPump pump_{clock_, std::chrono::milliseconds(10)};
    testsupport::TempFolder files_{"hddbench"};
    testsupport::OutsideLibrary vendor_{ecmsim::kVendorLibrary};
    void (*vendorReset_)() = nullptr;
    int32_t (*sentCount_)() = nullptr;
    int16_t (*sentMessage_)(int32_t, uint8_t*, int16_t) = nullptr;
    ecmsim::EcmNode node_;
    std::unique_ptr<ecmsim::Rp1210Binding> binding_;
    HddCalibration calibration_;
    tvlfake::ScriptedTvl tvl_;
    TvlApiOverride tvlOverride_{tvl_};
    // The component's lines for a debugger stay out of the benchmark table.
    win::ScopedDebugSink quiet_{[](std::string_view) {}};
};

void BM_WexterDownload256KiB(benchmark::State& state) {
    std::string error;
    try {
        HddRig rig;
        for (auto _ : state) {
            if (!rig.download(error)) break;
            state.SetIterationTime(rig.lastCpu);
        }
        if (error.empty()) rig.report(state);
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    if (!error.empty()) state.SkipWithError(error.c_str());
}
BENCHMARK(BM_WexterDownload256KiB)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace download::test

BENCHMARK_MAIN();
