// What the workshop's main job costs the processor beside the time its frames take on the bus,
// on the generated vehicle hosted on the RP1210A vendor stand-in in this process, on the real
// clock as the workshop demo runs it:
//
//   Wend45Download: the demo's download at a field module's size: the Wend 4.5 module's
//     delivered calibration (256 KiB, kFullWend45Calibration) with its value changed (a new
//     value each download), written to a file and downloaded through "Dovrel.CalDownload" on
//     the real communications library; the module's memory must equal the image afterwards.
//   Detection: the three modules of the vehicle detected as the demo detects them: each bus
//     scanned once, both again (three scans at most) while a module of the vehicle is missing.
//
// Counters, per download or per detection: frames = the frames of the messages the vendor's
// bus carried (every client's, the tool's and the modules'; a J1939 message of up to 8 data
// bytes is one frame, a longer one its transport's announcement, clear-to-send, data frames of 7
// bytes and acknowledgement; a J1708 message is counted as one frame), bus_ms = the time those
// frames take at 1,908 frames/s, cpu_ms = the system's CPU time: the process's less the
// simulated modules' threads (named with vornmodule::kSimThreadPrefix) and less the RP1210A
// vendor stand-in's calls on the system's threads (it stands for an outside library; the
// component, the library and the data link are counted), vendor_cpu_ms = those calls' CPU time,
// cpu_share = cpu_ms as a percentage of bus_ms (the download's goal: 5 or less),
// proc_cpu_ms and proc_share = the same for the whole process (every thread, the simulated
// modules' included), wall_ms = the real time it took (the download's own pauses and the
// library's time-outs included), scans = the scans of both buses a detection took. The Time
// column is the system's CPU time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "com/activation.h"
#include "commlib/system.h"
#include "ecmsim/rp1210_binding.h"
#include "testsupport/build_paths.h"
#include "testsupport/bus_share.h"
#include "testsupport/install_root.h"
#include "testsupport/named_threads_cpu.h"
#include "testsupport/outside_library.h"
#include "testsupport/temp_folder.h"
#include "vornmodule/sim_thread.h"
#include "win/debug_output.h"
#include "workshop/calibration_download.h"
#include "workshop/session.h"
#include "workshop/vehicle.h"
#include "workshop/vehicle_files.h"
#include "workshop/vehicle_host.h"

namespace workshop::bench {
namespace {

namespace fs = std::filesystem;
using testsupport::processCpuSeconds;

// The J1939 head the vendor carries before a message's data.
constexpr size_t kJ1939Head = 6;
// Scans of both buses before a module counts as missing, as the demo scans.
constexpr int kScans = 3;
// What each download adds to the value the last one left.
constexpr uint32_t kChange = 50;

// The frames a J1939 message of `data` bytes takes.
int64_t j1939Frames(size_t data) {
    if (data <= 8) return 1;
    return int64_t((data + 6) / 7) + 3;
}

double wallSecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The vehicle generated into a folder of its own, in an install root of its own with the
// components the session and the download create registered there, its modules hosted on the
// vendor stand-in; the vendor's record of sent messages tells the frames.
class WorkshopRig : public testsupport::BusShare {
  public:
    WorkshopRig() {
        vendor_.bind(vendorReset_, "vendorReset");
        vendor_.bind(sentCount_, "vendorSentCount");
        vendor_.bind(sentMessage_, "vendorSentMessage");
        vendor_.bind(vendorCpu_, "vendorCpuNanoseconds");
        vendorReset_();
        registerSessionComponents(testsupport::buildLibraryDir());
        registerCalibrationComponents(testsupport::buildLibraryDir(), folder_.path());
        CoInitializeEx(nullptr, 0);
        writeVehicleFolder(folder_.path(), workshopVehicle(kFullWend45Calibration));
        host_ = std::make_unique<VehicleHost>(folder_.path());
        for (size_t i = 0; i < host_->vehicle().modules.size(); ++i)
            if (host_->vehicle().modules[i].family == Family::Wend45) wend45_ = i;
        const VehicleParameter& p = calibrationParameter(module());
        for (uint8_t byte : p.bytes) value_ = (value_ << 8) | byte;
    }
    ~WorkshopRig() {
        host_.reset();
        CoUninitialize();
        vendorReset_();
    }
    WorkshopRig(const WorkshopRig&) = delete;
    WorkshopRig& operator=(const WorkshopRig&) = delete;

    // One download of the delivered calibration with its value changed; throws
    // std::runtime_error when it fails or the module does not hold the image.
    void download() {
        value_ += kChange;
        const std::vector<uint8_t> block = calibrationWithValue(module(), value_);
        const fs::path file = folder_ / "changed.cal";
        writeCalibrationFile(file, module(), block);
        const int32_t sentBefore = sentCount_();
        const Start start(*this);
        const DownloadResult result = downloadCalibration(folder_.path(), module(), file);
        countTimes(start);
        countFrames(sentBefore, sentCount_(), Bus::J1939);
        if (!result.succeeded) {
            // The component's status texts say where it stopped; its report only that it did.
            std::string shown;
            for (const std::string& message : result.messages) shown += " | " + message;
            throw std::runtime_error("the download failed: " + result.lastDialog + shown);
        }
        if (host_->memory(wend45_, module().calibrationAt, uint32_t(block.size())) != block)
            throw std::runtime_error("the module's memory is not the downloaded image");
    }

    // One detection of the vehicle's modules in a fresh session; throws std::runtime_error when
    // a module is still missing after the demo's scans.
    void detect() {
        WorkshopSession session(folder_.path());
        const auto allFound = [&] {
            for (const VehicleModule& m : host_->vehicle().modules)
                if (session.system(m.bus).findModuleType(m.moduleType) == nullptr) return false;
            return true;
        };
        const Start start(*this);
        int scan = 0;
        for (; scan < kScans && (scan == 0 || !allFound()); ++scan) {
            // One bus at a time, so that the messages sent meanwhile are that bus's.
            for (Bus bus : {Bus::J1939, Bus::J1708}) {
                const int32_t sentBefore = sentCount_();
                checkStatus(session.system(bus).detect(0xFFFFFFFF),
                            bus == Bus::J1939 ? "detection on J1939" : "detection on J1708");
                countFrames(sentBefore, sentCount_(), bus);
            }
        }
        countTimes(start);
        scans += scan;
        if (!allFound()) throw std::runtime_error("a module of the vehicle was not detected");
    }

    void report(benchmark::State& state) const {
        BusShare::report(state);
        const double runs = double(state.iterations());
        const double busSeconds = double(frames) / testsupport::kBusFramesPerSecond;
        state.counters["vendor_cpu_ms"] = vendorSeconds * 1000.0 / runs;
        state.counters["proc_cpu_ms"] = processSeconds * 1000.0 / runs;
        state.counters["proc_share"] = busSeconds > 0 ? processSeconds / busSeconds * 100.0 : 0.0;
        state.counters["wall_ms"] = wallSeconds * 1000.0 / double(state.iterations());
        if (scans > 0) state.counters["scans"] = double(scans) / double(state.iterations());
    }

    double processSeconds = 0, vendorSeconds = 0, wallSeconds = 0;
    int scans = 0;

  private:
    const VehicleModule& module() const { return host_->vehicle().modules.at(wend45_); }

    // The vendor stand-in's CPU time on the system's threads (its calls on the simulated
    // modules' threads are theirs already).
    double vendorCpuSeconds() const {
        return double(vendorCpu_(vornmodule::kSimThreadPrefix)) * 1e-9;
    }

    // Where a measured step began: the simulated modules' threads' CPU times, the vendor's,
    // then the clocks (so that reading the threads' times is not counted as the step's).
    struct Start {
        explicit Start(const WorkshopRig& rig) : vendor(rig.vendorCpuSeconds()) {}
        testsupport::NamedThreadsCpu simulated{vornmodule::kSimThreadPrefix};
        double vendor;
        std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
        double process = processCpuSeconds();
    };

    // Adds the CPU times (the system's, the vendor's, the process's) and the wall time since
    // `start`.
    void countTimes(const Start& start) {
        const double process = processCpuSeconds() - start.process;
        const double vendor = vendorCpuSeconds() - start.vendor;
        const double others = start.simulated.secondsSinceStart() + vendor;
        lastCpu = process > others ? process - others : 0.0;
        cpuSeconds += lastCpu;
        vendorSeconds += vendor;
        processSeconds += process;
        wallSeconds += wallSecondsSince(start.wall);
    }

    // Adds the frames of the vendor's sent messages [from, to), all of them on `bus`: the
    // vendor does not record which bus a message went on, the caller tells it by running one
    // bus's traffic at a time.
    void countFrames(int32_t from, int32_t to, Bus bus) {
        std::vector<uint8_t> message(4096);
        for (int32_t i = from; i < to; ++i) {
            const int16_t size = sentMessage_(i, message.data(), int16_t(message.size()));
            if (size <= 0) continue;
            if (bus == Bus::J1708)
                ++frames;
            else
                frames += j1939Frames(size_t(size) > kJ1939Head ? size_t(size) - kJ1939Head : 0);
        }
    }

    testsupport::TempRoot root_{"workshopbench"};
    testsupport::TempFolder folder_{"vehicle"};
    testsupport::OutsideLibrary vendor_{ecmsim::kVendorLibrary};
    void (*vendorReset_)() = nullptr;
    int32_t (*sentCount_)() = nullptr;
    int16_t (*sentMessage_)(int32_t, uint8_t*, int16_t) = nullptr;
    int64_t (*vendorCpu_)(const char*) = nullptr;
    std::unique_ptr<VehicleHost> host_;
    size_t wend45_ = 0;
    uint32_t value_ = 0;
    // The components' lines for a debugger stay out of the benchmark table.
    win::ScopedDebugSink quiet_{[](std::string_view) {}};
};

// Runs `step` of one rig for each iteration, the system's CPU time the iteration's time.
void measure(benchmark::State& state, void (WorkshopRig::*step)()) {
    std::string error;
    try {
        WorkshopRig rig;
        for (auto _ : state) {
            (rig.*step)();
            state.SetIterationTime(rig.lastCpu);
        }
        rig.report(state);
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    if (!error.empty()) state.SkipWithError(error.c_str());
}

void BM_Wend45Download(benchmark::State& state) {
    measure(state, &WorkshopRig::download);
}
BENCHMARK(BM_Wend45Download)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Detection(benchmark::State& state) {
    measure(state, &WorkshopRig::detect);
}
BENCHMARK(BM_Detection)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace workshop::bench

BENCHMARK_MAIN();
