// Simulation files are written by hand: whatever a control unit's .sim file holds, a telegram
// sent to the simulated interface is answered from it or fails with the API's error, and the
// interface items read from the interface's own file the same way.
//
// Input: byte 0 bit 0 picks the file the rest replaces: the control unit's (ecu_ffff.sim) or
// the interface's (kavo.sim); the other file stays as below. Bytes 1 and 2 are the telegram.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "binding/library_binding.h"
#include "kavolib/kavolib.h"
#include "testsupport/install_root.h"
#include "win/install_root.h"

namespace fs = std::filesystem;

namespace {

const char* const kInterfaceFile =
    "[POWERSUPPLY]\nUBatt = 12500\nUBattCurrent = 1\nUBattHistory = 0\n"
    "[IGNITION]\nIgnition=11000\n[LOOPTEST]\n[PORT]\nPort_7 = 700\n"
    "[REQUEST]\nRaw = 40,00,00\n[RESPONSE]\nRaw = 02,00,41\n";
const char* const kEcuFile = "[REQUEST]\nA1 = 21,XX\n[RESPONSE]\nA1 = 61,01\n[LAST]\n";

void write(const fs::path& path, const char* data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(data, std::streamsize(size));
}

// An activated library with one simulated application open, for the whole run.
struct Session {
    testsupport::TempRoot root{"sim-fuzz"};
    fs::path simFolder = root / "c" / "SIM";
    int32_t handle = -1;

    Session() {
        fs::create_directories(win::windowsDirectory());
        fs::create_directories(simFolder);
        const std::string config =
            "[SYSTEM]\nTracePath=C:\\TRC\nSimulationPath=C:\\SIM\n[UNITS]\nNoOfUnits=1\n"
            "[UNIT1]\nName=A\nAutoload=0\nNoOfDevices=1\n[UNIT1_DEVICE1]\nName=DEV\n"
            "Simulation=1\nInterfaceDeadlockTimeout=65535\n[MAPS]\nNoOfMaps=0\n";
        write(win::windowsDirectory() / "DABBREL.INI", config.data(), config.size());
        restore();
        kavolib::setLibraryFolder(testsupport::buildLibraryDir());
        if (KavoAdmInit() != 0 || KavoAdmActivate() != 0 || KavoInit(&handle, "A", "DEV") != 0)
            std::abort();
        if (KavoOpen(handle) != 0 || finish() != 0) std::abort();
    }
    void restore() const {
        write(simFolder / "kavo.sim", kInterfaceFile, std::strlen(kInterfaceFile));
        write(simFolder / "ecu_ffff.sim", kEcuFile, std::strlen(kEcuFile));
    }
    // Polls until the program ends; its final status.
    int16_t finish() const {
        int16_t status = 1;
        for (int i = 0; i < 100000 && status == 1; ++i)
            if (KavoGetStatus(handle, &status) != 0) std::abort();
        if (status == 1) std::abort();  // a program on the simulated interface never ends
        return status;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Session session;
    if (size < 3) return 0;
    session.restore();
    const bool interfaceFile = data[0] & 1;
    write(session.simFolder / (interfaceFile ? "kavo.sim" : "ecu_ffff.sim"),
          reinterpret_cast<const char*>(data + 3), size - 3);

    uint8_t telegram[2] = {data[1], data[2]};
    if (KavoSendEcuTel(session.handle, 2, telegram) == 0) (void)session.finish();
    if (interfaceFile) {
        if (KavoGetBatteryVoltage(session.handle) == 0) (void)session.finish();
        uint8_t port = 7;
        if (KavoGetPort(session.handle, 0, &port) == 0) (void)session.finish();
        if (KavoLoopTest(session.handle) == 0) (void)session.finish();
        uint8_t raw[] = {0x40, 0, 0};
        if (KavoSendAndRecvInterfaceTel(session.handle, 3, raw) == 0) (void)session.finish();
    }
    uint8_t result[1024];
    uint16_t length = sizeof result;
    (void)KavoGetResult(session.handle, &length, result);
    if (length > sizeof result) std::abort();
    return 0;
}
