// A first session with the interface API, on the simulated interface that the shipped
// configuration selects (unit A, application DEMO): start the library, bind a context, set
// the ECU communication parameters, open the interface, read the battery and ignition
// voltages, exchange telegrams with the simulated control unit, then close everything in
// reverse order. Every telegram call only starts a command program; the caller drives it to
// its end by polling KavoGetStatus.
//
// The program runs in a fresh install root of its own (a temporary folder) so that it never
// touches another installation: the library writes its default configuration there, and the
// simulation files shipped beside this program are copied to the simulation path.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kavolib/kavolib.h"
#include "win/install_root.h"

namespace fs = std::filesystem;

namespace {

// Prints the failing call with the library's text for its result and answers false.
bool check(const char* call, int16_t result) {
    if (result == 0) return true;
    char text[256] = {};
    KavoGetTextForErrorNumber(result, text, int32_t(sizeof text));
    std::printf("%s failed: %d %s\n", call, result, text);
    return false;
}

// Polls the context's program to its end: true for status 0, else prints the program's error.
bool waitForProgram(int32_t h, const char* what, int32_t* polls = nullptr) {
    int16_t status = 1;
    int32_t count = 0;
    while (status == 1) {
        if (!check("KavoGetStatus", KavoGetStatus(h, &status))) return false;
        ++count;
    }
    if (polls) *polls = count;
    if (status == 0) return true;
    return check(what, KavoGetError(h));
}

std::vector<uint8_t> result(int32_t h) {
    std::vector<uint8_t> bytes(1024);
    uint16_t length = uint16_t(bytes.size());
    KavoGetResult(h, &length, bytes.data());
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

// A fresh install root with the shipped simulation files where the configuration expects them
// (SimulationPath C:\KAVO\SIMULATION lies under the root's drive folder c/).
fs::path prepareInstallRoot() {
    const fs::path root = fs::temp_directory_path() / ("kavo-demo-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path simulation = root / "c" / "KAVO" / "SIMULATION";
    fs::create_directories(simulation);
    const fs::path shipped = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "sim";
    for (const auto& entry : fs::directory_iterator(shipped))
        if (entry.path().extension() == ".sim")
            fs::copy_file(entry.path(), simulation / entry.path().filename());
    ::setenv("KAVO_ROOT", root.c_str(), 1);
    return root;
}

bool session(int32_t h) {
    // The interface trace of this unit, level 2: programs with their telegrams.
    KavoSetConfigLong(h, "IfhTrace", 2);

    // ECU parameters: concept 2 with its timing bytes. The calculation library converts
    // them for the interface in two steps (sizes first, then the data); the program sends
    // the result. Mode 1 selects the simulated control unit file ecu_0001.sim.
    uint8_t parameters[] = {0x02, 0x10, 0x27, 0x00, 0x05};
    if (!check("KavoOpen", KavoOpen(h)) || !waitForProgram(h, "OPEN")) return false;
    std::printf("interface opened\n");
    if (!check("KavoSetEcuComm", KavoSetEcuComm(h, 1, int32_t(sizeof parameters), parameters)) ||
        !waitForProgram(h, "SETECUCOMM"))
        return false;
    std::printf("ECU parameters set (mode 1, concept 2)\n");

    if (!check("KavoGetBatteryVoltage", KavoGetBatteryVoltage(h)) ||
        !waitForProgram(h, "GETBATTERYVOLTAGE"))
        return false;
    std::printf("battery voltage:  %d mV\n", millivolts(result(h)));
    if (!check("KavoGetIgnitionVoltage", KavoGetIgnitionVoltage(h)) ||
        !waitForProgram(h, "GETIGNITIONVOLTAGE"))
        return false;
    std::printf("ignition voltage: %d mV\n", millivolts(result(h)));

    const std::vector<std::vector<uint8_t>> telegrams = {{0x10, 0x81}, {0x1A, 0x80}};
    for (auto telegram : telegrams) {
        if (!check("KavoSendEcuTel", KavoSendEcuTel(h, int32_t(telegram.size()), telegram.data())))
            return false;
        int32_t polls = 0;
        if (!waitForProgram(h, "SENDECUTEL", &polls)) return false;
        std::printf("ECU telegram %s-> answer %s(status 0 after %d poll%s)\n",
                    hex(telegram).c_str(), hex(result(h)).c_str(), polls, polls == 1 ? "" : "s");
    }

    // The configured trace path is a Windows path; on this machine it lies under the root.
    char tracePath[512] = {};
    KavoGetConfigString(h, "TracePath", tracePath, int32_t(sizeof tracePath));
    const fs::path traceFile = win::toNativePath(tracePath) / "ifhA.trc";
    std::printf("interface trace:  %s (%s)\n", traceFile.c_str(),
                fs::exists(traceFile) ? "written" : "missing");

    if (!check("KavoClose", KavoClose(h)) || !waitForProgram(h, "CLOSE")) return false;
    std::printf("interface closed\n");
    return true;
}

}  // namespace

int main() {
    const fs::path root = prepareInstallRoot();
    std::printf("install root: %s\n", root.c_str());

    if (!check("KavoAdmInit", KavoAdmInit()) ||
        !check("KavoAdmIsCompatible", KavoAdmIsCompatible(4)) ||
        !check("KavoAdmActivate", KavoAdmActivate()))
        return 1;

    int32_t h = 0;
    if (!check("KavoInit", KavoInit(&h, "A", "DEMO"))) return 1;
    std::printf("context %d bound to unit A, application DEMO (simulated interface)\n", h);

    const bool ok = session(h);

    check("KavoEnd", KavoEnd(h));
    check("KavoAdmDeactivate", KavoAdmDeactivate());
    KavoAdmEnd();
    std::printf(ok ? "session ended\n" : "session failed\n");
    return ok ? 0 : 1;
}
