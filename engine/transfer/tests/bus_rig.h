// What the transfer tests and benchmarks on a bus share: Wend 4.5 modules as nodes on the PEAK
// stand-in's net (reset for the rig's lifetime), a tool-side WnxDevice of the real device
// control on that net with its secured session, and the module's configuration and calibration
// files read into a tree and an image. The manual clock moves at most at the pace of real time,
// as the address claims and the J1939 transfers need (RigWaits). A step that fails throws
// (com::ComError with the thread's error information), so the rig needs no test framework.
#pragma once

#include <cstdint>
#include <deque>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "caldata/ambrel.h"
#include "calibration_builder.h"
#include "cipher_setting.h"
#include "com/activation.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "config/file_interface.h"
#include "config/symbolic_init.h"
#include "device/vorn_request.h"
#include "device/wnx_device.h"
#include "ecmsim/bus_testing.h"
#include "ecmsim/ecm_node.h"
#include "ecmsim/peak_binding.h"
#include "ecmsim/wend45.h"
#include "ecmsim/wend45_files.h"
#include "image/bin_image.h"
#include "image/harnix.h"
#include "kernel/dictionary.h"
#include "symtree/symbolic_tree.h"
#include "testsupport/clock_pump.h"
#include "testsupport/idle_clock_pump.h"
#include "testsupport/install_root.h"
#include "testsupport/temp_folder.h"
#include "testsupport/thread_error.h"
#include "vornmodule/peak_bus.h"

namespace transfer::test {

inline constexpr char kBusNet[] = "TransferNet";
// The tool context the simulated modules expect (parameter 5A = 06 E8) and the session.
inline constexpr char kBusSession[] =
    "<SessionContextData><Parameter><ParamID>5A</ParamID><ParamData>06E8</ParamData>"
    "</Parameter></SessionContextData><VornSessionConfiguration><EncryptionLevel>1"
    "</EncryptionLevel></VornSessionConfiguration>";

// The device configuration of a tool at F9 talking to `node` on the net.
inline std::string busLink(uint8_t node = 0x00) {
    return ecmsim::testing::peakDeviceConfiguration(kBusNet, node);
}

// A Wend 4.5 job for product TWF with the simulated modules' session, `rest` inside.
inline std::u16string busJob(const std::string& rest = "") {
    return blockJob("Wend45", "TWF", kBusSession + rest);
}

// How the rig's manual clock moves. Either way a waiting thread blocks for the real time it
// waits for and then looks at the clock again (testsupport::PacedClock), so that waiting costs
// no processor time and a thread is runnable only when it has work.
// - ForWork (tests): the clock moves only while every other thread of the process waits, at
//   most at the pace of real time and at most 5 ms at a time (testsupport::IdleClockPump). The
//   modules answer from threads of this process, and on a loaded machine a clock that kept real
//   time could run a time-out out on an answer still to come. Deadlines less than 5 ms apart may
//   be seen in either order; the stack's time-outs are far longer.
// - Paced (benchmarks): the clock moves every 10 ms at the pace of real time, whatever runs;
//   the benchmarks count the processor time of the threads and of the pump.
enum class RigWaits { ForWork, Paced };

class TransferBusRig {
  public:
    explicit TransferBusRig(RigWaits waits = RigWaits::ForWork) {
        if (waits == RigWaits::Paced)
            pacedPump_.emplace(clock_, std::chrono::milliseconds(10));
        else
            idlePump_.emplace(clock_, std::chrono::milliseconds(5));
    }
    ~TransferBusRig() {
        if (device) device->Close();
        device = nullptr;
        bindings_.clear();
    }
    TransferBusRig(const TransferBusRig&) = delete;
    TransferBusRig& operator=(const TransferBusRig&) = delete;

    // A Wend 4.5 module at `address` on the net.
    ecmsim::EcmNode& addModule(uint8_t address, const ecmsim::Wend45Identity& identity) {
        ecmsim::EcmNode& node = nodes_.emplace_back(ecmsim::NodeOptions{address});
        ecmsim::makeWend45(node, identity, brastle::readCipherSetting());
        bindings_.push_back(std::make_unique<ecmsim::PeakBinding>(node, kBusNet));
        return node;
    }
    ecmsim::PeakBinding& binding(std::size_t index) { return *bindings_.at(index); }

    // The tool's device to the module at `address`, with a secured session when asked.
    void openTool(uint8_t address, bool secured) {
        device = com::create<IQzWnxDevice>("Halvard.WnxDevice");
        com::check(device->Open(com::Bstr(busLink(address))));
        if (!secured) return;
        auto context = com::create<IQzDictionary>("Halvard.Dictionary");
        com::Variant key(int32_t{0x5A});
        com::Variant value;
        com::byteArrayVariant(std::vector<uint8_t>{0x06, 0xE8}, value.out());
        com::check(context->Add(key.ptr(), value.ptr()));
        com::check(device.as<IQzVornSession>()->Connect(
            context.get(), com::Bstr("<VornSessionConfiguration><EncryptionLevel>1"
                                     "</EncryptionLevel></VornSessionConfiguration>")));
    }
    static std::string errorText() { return testsupport::takeThreadError().description; }

    // The tree of the module's configuration file for `blocks` blocks, under "ConfigFile".
    com::Ptr<IQzSymbolicTree> configurationTree(const ecmsim::Wend45Identity& identity,
                                                size_t blocks) {
        const std::string path = (files_ / "module.xml").string();
        std::ofstream(path, std::ios::binary) << ecmsim::wend45ConfigurationText(identity, blocks);
        auto file = com::create<IQzFile>("Halvard.ConfigFile");
        com::check(file->ReadFile(com::Bstr(path)));
        auto tree = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
        com::check(file.as<IQzSymbolicInit>()->AttachToTree(tree.get(), com::Bstr("ConfigFile"),
                                                            com::Bstr("")));
        return tree;
    }
    // The module's calibration file read by a calibration image, its items in `tree`.
    com::Ptr<IQzBinImage> calibrationImage(const ecmsim::Wend45Identity& identity,
                                           const ecmsim::Wend45Calibration& calibration,
                                           IQzSymbolicTree* tree) {
        const std::string path = (files_ / "module.cal").string();
        ecmsim::writeWend45CalibrationFile(path, identity, calibration);
        auto image = com::create<IQzBinImage>("Halvard.QzCalBinImage");
        com::check(image.as<IQzFile>()->ReadFile(com::Bstr(path)));
        com::check(image.as<IQzSymbolicInit>()->AttachToTree(tree, com::Bstr(""), com::Bstr("")));
        return image;
    }
    static com::Ptr<IQzAmbrel> wend45Server(IDispatch* source, IQzSymbolicTree* tree) {
        return ecmsim::testing::wend45Server(source, tree);
    }
    // The frames every node of the net, the tool's included, has written since the rig began.
    int32_t busFrames() const { return bus_.writtenCount(); }

  private:
    testsupport::BuildRootScope root_;
    testsupport::PacedClock clock_{5000};
    base::ScopedClock clockScope_{clock_};
    std::optional<testsupport::ClockPump> pacedPump_;
    std::optional<testsupport::IdleClockPump> idlePump_;
    vornmodule::testing::PeakBus bus_{};

  public:
    com::Ptr<IQzWnxDevice> device;

  private:
    testsupport::TempFolder files_{"transfer"};
    std::deque<ecmsim::EcmNode> nodes_;
    std::vector<std::unique_ptr<ecmsim::PeakBinding>> bindings_;
};

}  // namespace transfer::test
