// What a calibration download costs the processor beside the bus it needs: a generated 256 KiB
// calibration downloaded through the transfer service made by its ProgID ("Halvard.QzYorl",
// ExecuteDownload) into a simulated module on the PEAK stand-in's J1939 net, through the real
// device control, data-link library and secured session, on virtual time (a manual clock kept
// moving at real pace by the bus rig, on which waiting threads block as on the system clock). Two
// rows: a Wend 4.5 image of one block into a module running its application under its secured
// session, and a Wend 3.8 image of two blocks into a module that the engine walks through its boot
// loader by the new protocol.
//
// Counters, per download: frames = the frames the net carried (every node's writes, the tool's
// and the module's), bus_ms = the time those frames take at 1,908 frames/s, cpu_ms = the
// process's CPU time over the download (every thread: the service, the tool's library, the
// simulated module and its library, the clock's pump), and cpu_share = cpu_ms as a percentage of
// bus_ms; the goal is 5 or less. The process CPU time includes the simulated module's side, so
// the share is an upper bound for the tool. The Time column is the same CPU time per download;
// wall time is not a measure here (the engine's sleeps pass at the clock's pace).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bus_rig.h"
#include "calibration_builder.h"
#include "ecmsim/wend38.h"
#include "testsupport/bus_share.h"
#include "transfer/yorl.h"
#include "win/debug_output.h"

namespace transfer::test {
namespace {

constexpr uint32_t kCalibrationAt = 0x00800000;
constexpr uint32_t kCalibrationBytes = 256 * 1024;
// The module's calibration memory: room for the blocks and the CRC behind each.
constexpr uint32_t kCalibrationMemory = kCalibrationBytes + 0x200;
// Bytes one block message carries, as the module's configuration gives it.
constexpr uint16_t kMessageSize = 0x640;
// The job's waits, in whole seconds: as short as the job allows.
constexpr char kShortWaits[] =
    "<ReconnectTimeout>1</ReconnectTimeout><UpdateStatusTimeout>1</UpdateStatusTimeout>";

const ecmsim::Wend45Identity kWend45Module{"TWF", 23456789, 34567890, kCalibrationAt,
                                           kCalibrationMemory};
const ecmsim::Wend45Identity kWend38Module{"TWF", 45678901, 56789012, kCalibrationAt,
                                           kCalibrationMemory};

using Blocks = std::vector<ecmsim::Wend45Block>;

using testsupport::processCpuSeconds;

// The bus, the module and the tool, and the download's counters.
class DownloadRig : public TransferBusRig, public CalibrationBuilder, public testsupport::BusShare {
  public:
    DownloadRig() : TransferBusRig(RigWaits::Paced) {}

    // One download through the service by ProgID, its CPU time and frames added to the totals;
    // false (with the error's text) when it failed.
    bool download(IQzAmbrel* source, IQzAmbrel* destination, const std::u16string& job,
                  std::string& error) {
        auto yorl = com::create<IQzYorl>("Halvard.QzYorl");
        const int32_t framesBefore = busFrames();
        const double cpuBefore = processCpuSeconds();
        const HRESULT hr = yorl->ExecuteDownload(source, destination, com::Bstr(job));
        lastCpu = processCpuSeconds() - cpuBefore;
        cpuSeconds += lastCpu;
        frames += busFrames() - framesBefore;
        if (FAILED(hr)) error = "the download failed: " + errorText();
        return SUCCEEDED(hr);
    }

    // A Wend 3.8 image of the blocks: the blocks, the packed record that lists them and the
    // header's interface level, behind a data server of that level.
    com::Ptr<IQzAmbrel> wend38Source(const Blocks& blocks) {
        freshCalibration();
        std::vector<PackedBlock> listed;
        for (const auto& block : blocks) {
            listed.push_back({block.address, uint32_t(block.bytes.size())});
            addImage(block.address, block.bytes);
        }
        packedBlockRecord("Block_Data_Structure", listed, kMessageSize, 2, 4, false, true);
        headerLevel("3.8");
        return imageServer(tagQzByteOrder::MSB, "Wend38");
    }
    // Whether the module holds each block followed by its CRC.
    bool moduleHolds(const Blocks& blocks) {
        return binding(0).withNode([&](ecmsim::EcmNode& n) {
            for (const auto& block : blocks)
                if (n.model().memory(block.address, uint32_t(block.bytes.size() + 2)) !=
                    withBlockCrc(block.bytes))
                    return false;
            return true;
        });
    }

  private:
    // The service's lines for a debugger stay out of the benchmark table.
    win::ScopedDebugSink quiet_{[](std::string_view) {}};
};

// The downloads of a row: `prepare` sets the rig up once, `servers` gives the source and
// destination servers of each download, after which the module must hold `blocks`; a failure
// skips the row with its text.
template <class Prepare, class Servers>
void runDownloads(benchmark::State& state, const std::u16string& job, const Blocks& blocks,
                  Prepare prepare, Servers servers) {
    DownloadRig rig;
    std::string error;
    try {
        prepare(rig);
        for (auto _ : state) {
            const auto [source, destination] = servers(rig);
            if (!rig.download(source.get(), destination.get(), job, error)) break;
            state.SetIterationTime(rig.lastCpu);
            if (!rig.moduleHolds(blocks)) {
                error = "the module does not hold the calibration";
                break;
            }
        }
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    rig.report(state);
}

using Servers = std::pair<com::Ptr<IQzAmbrel>, com::Ptr<IQzAmbrel>>;

void BM_Wend45Download256KiB(benchmark::State& state) {
    ecmsim::Wend45Calibration calibration;
    calibration.blocks = {{kCalibrationAt, blockPattern(kCalibrationBytes, 5)}};
    calibration.messageSize = kMessageSize;
    runDownloads(
        state,
        busJob("<ScrydenConfiguration NeedDetect='0' Confirm='1'/>" + std::string(kShortWaits)),
        calibration.blocks,
        [](DownloadRig& rig) {
            rig.addModule(0x00, kWend45Module);
            rig.openTool(0x00, true);
        },
        // Servers of their own for each download: a download leaves the destination described
        // by the source.
        [&calibration](DownloadRig& rig) {
            auto destination = rig.wend45Server(rig.device.as<IDispatch>().get(),
                                                rig.configurationTree(kWend45Module, 1).get());
            auto sourceTree = rig.configurationTree(kWend45Module, 1);
            auto image = rig.calibrationImage(kWend45Module, calibration, sourceTree.get());
            return Servers{rig.wend45Server(image.as<IDispatch>().get(), sourceTree.get()),
                           destination};
        });
}
BENCHMARK(BM_Wend45Download256KiB)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Wend38Download256KiBTwoBlocks(benchmark::State& state) {
    // Two halves, the first one's CRC between them.
    constexpr uint32_t kHalf = kCalibrationBytes / 2;
    const Blocks blocks = {{kCalibrationAt, blockPattern(kHalf, 1)},
                           {kCalibrationAt + kHalf + 0x100, blockPattern(kHalf, 2)}};
    runDownloads(
        state,
        blockJob("Wend3.8", "TQM",
                 std::string(kBusSession) + "<ScrydenConfiguration NeedDetect='0'/>" + kShortWaits),
        blocks,
        [](DownloadRig& rig) {
            rig.addModule(0x00, kWend38Module);
            rig.binding(0).withNode([](ecmsim::EcmNode& n) {
                ecmsim::runWend38Application(n, kWend38Module);
                return 0;
            });
            rig.openTool(0x00, false);
        },
        [&blocks](DownloadRig& rig) {
            auto source = rig.wend38Source(blocks);
            return Servers{source, rig.wend45Server(rig.device.as<IDispatch>().get(),
                                                    rig.configurationTree(kWend38Module, 2).get())};
        });
}
BENCHMARK(BM_Wend38Download256KiBTwoBlocks)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace transfer::test

BENCHMARK_MAIN();
