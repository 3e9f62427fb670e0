// A first session with the interface API on a LAN interface: the program starts the
// interface emulator on loopback (127.0.0.1, the TCP layer's default port 10001) and a
// configuration whose unit A, application NET, maps to that interface, then starts the
// library, binds a context, sets the ECU communication parameters, opens the interface, reads
// the battery and ignition voltages, exchanges telegrams with the emulated control unit, and
// closes everything in reverse order. Every telegram call only starts a command program; the
// caller drives it to its end by polling KavoGetStatus, while the driver's receive thread
// carries each interface telegram through the TCP device layer (Narwel) to the emulator.
//
// The program runs in a fresh install root of its own (a temporary folder) so that it never
// touches another installation, and needs no network beyond loopback. It installs the
// system's libraries into that root's lib folder and loads the interface API from there, as an
// application of an installation does: what the libraries write beside themselves (Hollen's
// log) goes with the root, and the build's lib folder stays as it was built.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kavolib/kavolib.h"
#include "vci/emulator.h"
#include "win/command_line.h"
#include "win/install_root.h"
#include "win/library.h"

namespace fs = std::filesystem;

namespace {

// The calls of the interface API the session makes, bound from the installed library.
struct Api {
#define KAVO_DEMO_CALL(name) decltype(&::name) name = nullptr;
#define KAVO_DEMO_CALLS(X)                                                                  \
    X(KavoAdmInit) X(KavoAdmIsCompatible) X(KavoAdmActivate) X(KavoAdmDeactivate)          \
    X(KavoAdmEnd) X(KavoInit) X(KavoEnd) X(KavoSetConfigLong) X(KavoGetConfigString)       \
    X(KavoOpen) X(KavoClose) X(KavoSetEcuComm) X(KavoGetBatteryVoltage)                    \
    X(KavoGetIgnitionVoltage) X(KavoSendEcuTel) X(KavoGetStatus) X(KavoGetResult)          \
    X(KavoGetError) X(KavoGetTextForErrorNumber)
    KAVO_DEMO_CALLS(KAVO_DEMO_CALL)
#undef KAVO_DEMO_CALL

    // Binds every call from `library`; false when one is missing.
    bool bind(win::ModuleHandle library) {
        bool all = true;
#define KAVO_DEMO_BIND(name)                                                                \
    name = reinterpret_cast<decltype(name)>(win::getProcAddress(library, #name));         \
    all = all && name != nullptr;
        KAVO_DEMO_CALLS(KAVO_DEMO_BIND)
#undef KAVO_DEMO_BIND
        return all;
    }
};
#undef KAVO_DEMO_CALLS

// Prints the failing call with the library's text for its result and answers false.
bool check(const Api& api, const char* call, int16_t result) {
    if (result == 0) return true;
    char text[256] = {};
    api.KavoGetTextForErrorNumber(result, text, int32_t(sizeof text));
    std::printf("%s failed: %d %s\n", call, result, text);
    return false;
}

// Polls the context's program to its end: true for status 0, else prints the program's error.
bool waitForProgram(const Api& api, int32_t h, const char* what, int32_t* polls = nullptr) {
    int16_t status = 1;
    int32_t count = 0;
    while (status == 1) {
        if (!check(api, "KavoGetStatus", api.KavoGetStatus(h, &status))) return false;
        ++count;
    }
    if (polls) *polls = count;
    if (status == 0) return true;
    return check(api, what, api.KavoGetError(h));
}

std::vector<uint8_t> result(const Api& api, int32_t h) {
    std::vector<uint8_t> bytes(1024);
    uint16_t length = uint16_t(bytes.size());
    api.KavoGetResult(h, &length, bytes.data());
    bytes.resize(length);
    return bytes;
}

std::string hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    char pair[4];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X ", b);
        text += pair;
    }
    return text.empty() ? "(none)" : text;
}

int32_t millivolts(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 4) return -1;
    return int32_t(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24);
}

constexpr uint16_t kInterfacePort = 10001;  // the TCP layer's default

// The emulated control unit's answers to the two telegrams the session sends.
vci::FirmwareScript controlUnit() {
    vci::FirmwareScript script;
    script.ecu = {{{0x10, 0x81}, {0x50, 0x81}}, {{0x1A, 0x80}, {0x5A, 0x80, 0x4B, 0x56, 0x30, 0x31}}};
    return script;
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A fresh install root whose configuration maps unit A to the LAN interface at 127.0.0.1:
// the interface list (NETKAVO.INI) and the software configuration (DABBREL.INI) in its
// Windows folder.
fs::path prepareInstallRoot() {
    const fs::path root = fs::temp_directory_path() / ("kavo-demo-" + std::to_string(::getpid()));
    fs::remove_all(root);
    ::setenv("KAVO_ROOT", root.c_str(), 1);
    const fs::path windows = root / "windows";
    writeFile(windows / "NETKAVO.INI",
              "[DESCRIPTION]\nVersion=1\n[KAVO]\nNoOfKAVOs=1\n"
              "[KAVO1]\nType=ROLT-VCI WLAN/Ethernet\nTarget=127.0.0.1\nIsName=0\n");
    writeFile(windows / "DABBREL.INI",
              "[SYSTEM]\nTracePath=C:\\KAVO\\TRACE\nSimulationPath=C:\\KAVO\\SIMULATION\n"
              "NoFirmwareLoad=1\n"
              "[UNITS]\nNoOfUnits=1\n[UNIT1]\nName=A\nAutoload=0\nNoOfDevices=1\n"
              "[UNIT1_DEVICE1]\nName=NET\nSimulation=0\nInterfaceDeadlockTimeout=65535\n"
              "[MAPS]\nNoOfMaps=1\n[MAP1]\nUnit=A\nDevice=KTCP_127.0.0.1\n"
              "[FIRMWARE]\nNoOfSets=1\n[FIRMWARE1]\nType=0x231\nPath=FIRMWARE\\NET\n"
              "DynamicConcepts=0\nReceiveTimeout=2000\nNoOfApplications=1\nApplication1=*\n");
    return root;
}

// Installs the system's libraries into <root>/lib: copies of every library in the lib folder
// beside the program's own folder.
fs::path installLibraries(const fs::path& root) {
    const fs::path built = fs::canonical("/proc/self/exe").parent_path().parent_path() / "lib";
    const fs::path lib = root / "lib";
    fs::create_directories(lib);
    for (const fs::directory_entry& entry : fs::directory_iterator(built)) {
        const fs::path& file = entry.path();
        if (entry.is_regular_file() && file.extension() == ".so")
            fs::copy_file(file, lib / file.filename());
    }
    return lib;
}

bool session(const Api& api, int32_t h) {
    // The interface trace of this unit, level 2: programs with their telegrams.
    api.KavoSetConfigLong(h, "IfhTrace", 2);

    // ECU parameters: concept 2 with its timing bytes. The calculation library converts
    // them for the interface in two steps (sizes first, then the data); the program sends
    // the result.
    uint8_t parameters[] = {0x02, 0x10, 0x27, 0x00, 0x05};
    if (!check(api, "KavoOpen", api.KavoOpen(h)) || !waitForProgram(api, h, "OPEN")) return false;
    std::printf("interface opened\n");
    if (!check(api, "KavoSetEcuComm",
               api.KavoSetEcuComm(h, 1, int32_t(sizeof parameters), parameters)) ||
        !waitForProgram(api, h, "SETECUCOMM"))
        return false;
    std::printf("ECU parameters set (mode 1, concept 2)\n");

    if (!check(api, "KavoGetBatteryVoltage", api.KavoGetBatteryVoltage(h)) ||
        !waitForProgram(api, h, "GETBATTERYVOLTAGE"))
        return false;
    std::printf("battery voltage:  %d mV\n", millivolts(result(api, h)));
    if (!check(api, "KavoGetIgnitionVoltage", api.KavoGetIgnitionVoltage(h)) ||
        !waitForProgram(api, h, "GETIGNITIONVOLTAGE"))
        return false;
    std::printf("ignition voltage: %d mV\n", millivolts(result(api, h)));

    const std::vector<std::vector<uint8_t>> telegrams = {{0x10, 0x81}, {0x1A, 0x80}};
    for (auto telegram : telegrams) {
        if (!check(api, "KavoSendEcuTel",
                   api.KavoSendEcuTel(h, int32_t(telegram.size()), telegram.data())))
            return false;
        int32_t polls = 0;
        if (!waitForProgram(api, h, "SENDECUTEL", &polls)) return false;
        std::printf("ECU telegram %s-> answer %s(status 0 after %d poll%s)\n",
                    hex(telegram).c_str(), hex(result(api, h)).c_str(), polls,
                    polls == 1 ? "" : "s");
    }

    // The configured trace path is a Windows path; on this machine it lies under the root.
    char tracePath[512] = {};
    api.KavoGetConfigString(h, "TracePath", tracePath, int32_t(sizeof tracePath));
    const fs::path traceFile = win::toNativePath(tracePath) / "ifhA.trc";
    std::error_code ec;
    const auto traceSize = fs::file_size(traceFile, ec);
    if (ec) std::printf("interface trace:  missing\n");
    else std::printf("interface trace:  ifhA.trc, %ju bytes\n", uintmax_t(traceSize));

    if (!check(api, "KavoClose", api.KavoClose(h)) || !waitForProgram(api, h, "CLOSE"))
        return false;
    std::printf("interface closed\n");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    win::CommandLine line("kavo_demo", "",
                          "A first session with the interface API on a LAN interface, served by "
                          "the interface\nemulator on 127.0.0.1:10001, in a temporary install "
                          "root of its own.");
    if (auto exit = line.parse(argc, argv)) return *exit;

    const fs::path root = prepareInstallRoot();
    std::printf("install root: %s\n", root.c_str());
    const int result = [&] {
        vci::EmulatorOptions options;
        options.script = controlUnit();
        vci::Emulator box(options);
        if (box.serveTcp(kInterfacePort) != kInterfacePort) {
            std::printf("the interface emulator cannot listen on 127.0.0.1:%u (port in use?)\n",
                        kInterfacePort);
            return 1;
        }
        std::printf("interface emulator on 127.0.0.1:%u\n", kInterfacePort);

        const fs::path library = installLibraries(root) / "libkavolib.so";
        win::ModuleHandle kavolib = win::loadLibrary(library.string());
        Api api;
        if (!kavolib || !api.bind(kavolib)) {
            std::printf("cannot load the interface API from %s\n", library.c_str());
            return 1;
        }
        if (!check(api, "KavoAdmInit", api.KavoAdmInit()) ||
            !check(api, "KavoAdmIsCompatible", api.KavoAdmIsCompatible(4)) ||
            !check(api, "KavoAdmActivate", api.KavoAdmActivate()))
            return 1;

        int32_t h = 0;
        if (!check(api, "KavoInit", api.KavoInit(&h, "A", "NET"))) return 1;
        std::printf("context %d bound to unit A, application NET (LAN interface 127.0.0.1)\n", h);

        const bool ok = session(api, h);

        check(api, "KavoEnd", api.KavoEnd(h));
        check(api, "KavoAdmDeactivate", api.KavoAdmDeactivate());
        api.KavoAdmEnd();
        win::freeLibrary(kavolib);
        const vci::LinkStats stats = box.stats();
        std::printf("the interface received %u telegrams\n", stats.telegrams[0]);
        std::printf(ok ? "session ended\n" : "session failed\n");
        return ok ? 0 : 1;
    }();
    fs::remove_all(root);
    return result;
}
