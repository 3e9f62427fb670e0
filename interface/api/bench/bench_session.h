// The library started once for all benchmarks of the binary: unit A, application DEMO, on the
// simulated interface (the shipped .sim files), and unit B, application NET, on a LAN interface
// served by the interface emulator on loopback through the TCP device layer (a copy of the
// layer with its INI pointing at the emulator's port). Runs in a temporary install root.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "driver/device_layer_family.h"
#include "driver/driver_state.h"
#include "kavolib/kavolib.h"
#include "vci/emulator.h"

namespace bench {

namespace fs = std::filesystem;

class Session {
  public:
    Session() {
        root_ = fs::temp_directory_path() / ("kavo-bench-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        const fs::path simulation = root_ / "c" / "KAVO" / "SIMULATION";
        fs::create_directories(simulation);
        fs::copy(fs::path(KAVO_SIM_DIR), simulation);
        ::setenv("KAVO_ROOT", root_.c_str(), 1);
        // Hollen is bound from the library path: a copy in this root comes first, so that its
        // log lands here and not beside the built library.
        const fs::path lib = root_ / "lib";
        fs::create_directories(lib);
        fs::copy_file(KAVO_HOLLEN_LIBRARY, lib / "libhollen.so");
        const std::string libraryPath =
            lib.string() + ":" + fs::path(KAVO_HOLLEN_LIBRARY).parent_path().string();
        ::setenv("KAVO_LIBRARY_PATH", libraryPath.c_str(), 1);

        vci::EmulatorOptions options;
        options.script.busyAnswers = 0;
        options.script.ecu = {{{0x1A, 0x80}, {0x5A, 0x80, 0x31, 0x32}}};
        box_ = std::make_unique<vci::Emulator>(options);
        const uint16_t port = box_->serveTcp();
        fs::create_directories(root_ / "layer");
        fs::copy_file(KAVO_NARWEL_LIBRARY, root_ / "layer" / "libnarwel.so");
        std::ofstream(root_ / "layer" / "narwel.ini") << "[Trace]\nTraceLevel=0\n[TCPCON]\nPORT=" << port << "\n";
        tcp_ = std::make_unique<kavolib::driver::DeviceLayerFamily>(
            kavolib::driver::tcpProfile(), std::vector<std::string>{(root_ / "layer" / "libnarwel.so").string()});
        kavolib::driver::setFamily(kavolib::driver::kTypeEther, tcp_.get());
        writeConfiguration();

        ok_ = port != 0 && KavoAdmInit() == 0 && KavoAdmIsCompatible(4) == 0 && KavoAdmActivate() == 0 &&
              KavoInit(&simulated_, "A", "DEMO") == 0 && KavoOpen(simulated_) == 0 && finish(simulated_) == 0 &&
              KavoInit(&lan_, "B", "NET") == 0 && KavoOpen(lan_) == 0 && finish(lan_) == 0;
    }
    ~Session() {
        for (int32_t h : {simulated_, lan_}) {
            KavoClose(h);
            finish(h);
            KavoEnd(h);
        }
        KavoAdmDeactivate();
        KavoAdmEnd();
        kavolib::driver::setFamily(kavolib::driver::kTypeEther, nullptr);
        tcp_.reset();
        box_.reset();
        fs::remove_all(root_);
    }

    // Polls to the end; the final status. *polls: the number of polls.
    static int16_t finish(int32_t h, int64_t* polls = nullptr) {
        int16_t status = 1;
        int64_t count = 0;
        while (status == 1 && KavoGetStatus(h, &status) == 0) ++count;
        if (polls) *polls += count;
        return status;
    }
    bool ok() const { return ok_; }
    int32_t simulated() const { return simulated_; }
    int32_t lan() const { return lan_; }
    vci::Emulator& box() { return *box_; }

  private:
    void writeConfiguration() {
        const fs::path windows = root_ / "windows";
        fs::create_directories(windows);
        std::ofstream(windows / "NETKAVO.INI")
            << "[DESCRIPTION]\nVersion=1\n[KAVO]\nNoOfKAVOs=1\n"
               "[KAVO1]\nType=ROLT-VCI WLAN/Ethernet\nTarget=127.0.0.1\nIsName=0\n";
        std::ofstream(windows / "DABBREL.INI")
            << "[SYSTEM]\nTracePath=C:\\KAVO\\TRACE\nSimulationPath=C:\\KAVO\\SIMULATION\nNoFirmwareLoad=1\n"
               "[UNITS]\nNoOfUnits=2\n"
               "[UNIT1]\nName=A\nAutoload=0\nNoOfDevices=1\n"
               "[UNIT1_DEVICE1]\nName=DEMO\nSimulation=1\nInterfaceDeadlockTimeout=65535\n"
               "[UNIT2]\nName=B\nAutoload=0\nNoOfDevices=1\n"
               "[UNIT2_DEVICE1]\nName=NET\nSimulation=0\nInterfaceDeadlockTimeout=65535\n"
               "[MAPS]\nNoOfMaps=2\n[MAP1]\nUnit=A\nDevice=*\n[MAP2]\nUnit=B\nDevice=KTCP_127.0.0.1\n"
               "[FIRMWARE]\nNoOfSets=1\n[FIRMWARE1]\nType=0x231\nPath=FIRMWARE\\NET\nDynamicConcepts=0\n"
               "ReceiveTimeout=2000\nNoOfApplications=1\nApplication1=*\n";
    }

    fs::path root_;
    std::unique_ptr<vci::Emulator> box_;
    std::unique_ptr<kavolib::driver::DeviceLayerFamily> tcp_;
    int32_t simulated_ = -1, lan_ = -1;
    bool ok_ = false;
};

// One session per process, made at its first use and ended at exit.
inline Session& session() {
    static Session s;
    return s;
}

}  // namespace bench
