// RP1210_SendMessage + RP1210_ReadMessage throughput through the real library chain: the
// RP1210A library, the interface API and the TCP device layer to the interface emulator on
// loopback, which reports every J1939 message it is given back on its trace channel. Each
// iteration sends one single-frame J1939 message (PGN, how, source, destination, 8 data bytes)
// and reads its report back. The figure is set beside the J1939 bus limit: about 1,900 frames/s
// at 250 kbit/s, the most a real bus could carry.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "vci/emulator.h"
#include "win/install_root.h"
#include "win/library.h"

namespace fs = std::filesystem;

namespace {

constexpr double kJ1939BusFramesPerSecond = 1900.0;

using Connect = int16_t (*)(void*, int16_t, const char*, int32_t, int32_t, int16_t);
using Send = int16_t (*)(int16_t, const char*, int16_t, int16_t, int16_t);
using Read = int16_t (*)(int16_t, char*, int16_t, int16_t);
using Disconnect = int16_t (*)(int16_t);
using AdminInit = int32_t (*)(const char*, int32_t);

// One connected client on a fresh install root, for all benchmarks.
class Session {
  public:
    Session() {
        root_ = fs::temp_directory_path() / ("kestrum-bench-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        const fs::path lib = root_ / "lib";
        const fs::path api = root_ / "kavo";
        fs::create_directories(lib);
        fs::create_directories(api);
        win::setInstallRoot(root_ / "root");
        fs::create_directories(win::windowsDirectory());
        const fs::path built(KAVO_BUILD_LIB_DIR);
        fs::copy_file(built / "libkestrum.so", lib / "libkestrum.so");
        fs::create_symlink(built / "libxkavo32.so", lib / "libxkavo32.so");
        fs::copy_file(built / "libkavolib.so", api / "libkavolib.so");
        fs::copy_file(built / "libnarwel.so", api / "libnarwel.so");

        vci::EmulatorOptions options;
        options.link.dialect = vci::Dialect::tcp;
        options.link.j1939.enabled = true;
        options.script.busyAnswers = 0;
        box_ = std::make_unique<vci::Emulator>(options);
        const uint16_t port = box_->serveTcp();
        std::ofstream(api / "narwel.ini")
            << "[Trace]\nTraceLevel=0\n[TCPCON]\nPORT=" << port << "\n";
        const fs::path windows = win::windowsDirectory();
        std::ofstream(windows / "NETKAVO.INI")
            << "[DESCRIPTION]\nVersion=1\n[KAVO]\nNoOfKAVOs=1\n"
               "[KAVO1]\nType=ROLT-VCI WLAN/Ethernet\nTarget=127.0.0.1\nIsName=0\n";
        std::ofstream(windows / "DABBREL.INI")
            << "[SYSTEM]\n[UNITS]\nNoOfUnits=1\n[UNIT1]\nName=_\nAutoload=0\nNoOfDevices=1\n"
               "[UNIT1_DEVICE1]\nName=PUDRIX\n[MAPS]\nNoOfMaps=1\n[MAP1]\nUnit=_\n"
               "Device=KTCP_127.0.0.1\n[FIRMWARE]\nNoOfSets=1\n[FIRMWARE1]\nType=561\n"
               "Path=fw\\net\nDynamicConcepts=0\nNoOfApplications=1\nApplication1=*\n";
        const std::string ini = (root_ / "sarabel.ini").string();
        std::ofstream(ini) << "[Configuration]\nTracePath=" << root_.string()
                           << "\n[XKAVO]\nKavoApiPath=" << api.string() << "\n";

        module_ = win::loadLibrary((lib / "libkestrum.so").string());
        if (!module_) return;
        auto adminInit = bind<AdminInit>("_adminInit@8");
        auto connect = bind<Connect>("_RP1210_ClientConnect@24");
        send_ = bind<Send>("_RP1210_SendMessage@20");
        read_ = bind<Read>("_RP1210_ReadMessage@16");
        disconnect_ = bind<Disconnect>("_RP1210_ClientDisconnect@4");
        adminInit(ini.c_str(), 256);
        ok_ = connect(nullptr, 0, "J1939", 0, 0, 0) == 0;
        if (!ok_) hostError_ = bind<int16_t (*)()>("_adminGetError@0")();
    }
    ~Session() {
        if (ok_) disconnect_(0);
        if (module_) win::freeLibrary(module_);
        box_.reset();
        fs::remove_all(root_);
    }
    bool ok() const { return ok_; }
    int16_t hostError() const { return hostError_; }
    Send send() const { return send_; }
    Read read() const { return read_; }

  private:
    template <typename F>
    F bind(const char* name) {
        return reinterpret_cast<F>(win::getProcAddress(module_, name));
    }

    fs::path root_;
    std::unique_ptr<vci::Emulator> box_;
    win::ModuleHandle module_ = nullptr;
    Send send_ = nullptr;
    Read read_ = nullptr;
    Disconnect disconnect_ = nullptr;
    bool ok_ = false;
    int16_t hostError_ = 0;
};

Session& session() {
    static Session s;
    return s;
}

void BM_SendAndReadJ1939Message(benchmark::State& state) {
    Session& s = session();
    if (!s.ok()) {
        const std::string why =
            "the client could not connect, host error " + std::to_string(s.hostError());
        return state.SkipWithError(why.c_str());
    }
    const char message[14] = {0x00, char(0xEF), 0x00, 0x06, char(0xF9), 0x00, 1,
                              2,    3,          4,    5,    6,          7,    8};
    char buffer[1798];
    for (auto _ : state) {
        if (s.send()(0, message, sizeof message, 0, 1) != 0)
            return state.SkipWithError("RP1210_SendMessage failed");
        if (s.read()(0, buffer, sizeof buffer, 1) != 4 + int16_t(sizeof message))
            return state.SkipWithError("RP1210_ReadMessage did not give the message back");
        benchmark::DoNotOptimize(buffer);
    }
    state.counters["messages_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["j1939_bus_frames_per_s"] = kJ1939BusFramesPerSecond;
    state.counters["share_of_bus_limit"] = benchmark::Counter(
        double(state.iterations()) / kJ1939BusFramesPerSecond, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SendAndReadJ1939Message)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
