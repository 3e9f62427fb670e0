// RP1210A throughput through the real library chain: the RP1210A library, the interface API
// and the TCP device layer to the interface emulator on loopback.
//
// BM_SendAndReadJ1939Message: each iteration sends one single-frame J1939 message (PGN, how,
// source, destination, 8 data bytes) and reads its report back (the emulator reports every
// J1939 message it is given on its trace channel).
//
// BM_StreamJ1939Frames: the emulator streams received J1939 frames as fast as it can, each
// numbered in its data, and one client reads them with RP1210_ReadMessage; the figure is the
// frames per second received, every frame in order and none lost ("lost" counts the ones that
// did not arrive). Goal: 20 times what a loaded J1939 bus carries.
//
// Both figures are set beside the J1939 bus limit: 1,908 frames/s of 8 data bytes at
// 250 kbit/s with 29-bit identifiers, the most a real bus could carry.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vci/emulator.h"
#include "vci/j1939_trace.h"
#include "win/install_root.h"
#include "win/library.h"

namespace fs = std::filesystem;

namespace {

constexpr double kJ1939BusFramesPerSecond = 1908.0;
constexpr double kStreamGoal = 20.0;
constexpr int kReadPatienceMs = 1000;  // without a frame: the stream has ended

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
        // Beside the interface API, so that Hollen's log lands in this root, not in the build.
        fs::copy_file(built / "libhollen.so", api / "libhollen.so");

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
    vci::Emulator& box() { return *box_; }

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

// A received J1939 frame with its number in the first four data bytes: PGN 0xFEF1, priority
// 6, source 0x00, destination 0xFF, 8 data bytes.
constexpr uint32_t kSweep = 0xFFFFFFFF;  // the number of the frames that end a read with losses
constexpr size_t kFrameSize = 14;

// The trace items that report frames [first, first + count) as received.
std::vector<std::vector<uint8_t>> frameItems(uint32_t first, uint32_t count) {
    std::vector<std::vector<uint8_t>> items;
    for (uint32_t number = first; number != first + count; ++number) {
        uint8_t frame[kFrameSize] = {0xF1, 0xFE, 0x00, 0x06, 0x00, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
        std::memcpy(&frame[6], &number, sizeof number);
        for (auto& item : vci::J1939Trace::messageItems(false, frame, number))
            items.push_back(std::move(item));
    }
    return items;
}

void streamFrame(vci::Emulator& box, uint32_t number) {
    box.stream(1, frameItems(number, 1));
}

// Reads until the frame numbered `last` (or a sweep frame) arrives; counts the frames of
// [first, last] received in `received`. A helper sends a sweep frame whenever nothing arrived
// for a while, so that a lost last frame ends the read instead of blocking it for ever.
void readStream(Session& s, uint32_t first, uint32_t last, std::atomic<uint32_t>& received) {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::atomic<uint32_t> progress{0};
    std::thread sweeper([&] {
        std::unique_lock guard(lock);
        uint32_t seen = progress.load();
        while (!ended.wait_for(guard, std::chrono::milliseconds(kReadPatienceMs),
                               [&] { return done; })) {
            if (progress.load() == seen) streamFrame(s.box(), kSweep);
            seen = progress.load();
        }
    });
    char buffer[1798];
    for (;;) {
        const int16_t n = s.read()(0, buffer, sizeof buffer, 1);
        progress.fetch_add(1);
        uint32_t number = 0;
        if (n != 4 + int16_t(kFrameSize)) continue;  // not one of ours (the send benchmark's)
        std::memcpy(&number, buffer + 4 + 6, sizeof number);
        if (number == kSweep) break;
        if (number - first > last - first) continue;  // a leftover of an earlier run
        received.fetch_add(1);
        if (number == last) break;
    }
    {
        std::lock_guard guard(lock);
        done = true;
    }
    ended.notify_one();
    sweeper.join();
}

// The emulator streams the frames as fast as it can, but like a link with flow control it
// keeps no more than kInFlight frames ahead of the reader: the device layer's trace ring
// (64 KB) holds about 2,700 of them, and a stream that outran the reader for longer than that
// would be cut by the ring, not measured.
constexpr uint32_t kInFlight = 2048;

void BM_StreamJ1939Frames(benchmark::State& state) {
    Session& s = session();
    if (!s.ok()) {
        const std::string why =
            "the client could not connect, host error " + std::to_string(s.hostError());
        return state.SkipWithError(why.c_str());
    }
    const uint32_t frames = uint32_t(state.range(0));
    uint32_t next = 0;
    uint64_t received = 0, lost = 0;
    double seconds = 0;
    for (auto _ : state) {
        const uint32_t first = next;
        next += frames;
        std::atomic<uint32_t> got{0};
        std::atomic<bool> reading{true};
        const auto start = std::chrono::steady_clock::now();
        std::thread streamer([&] {
            for (uint32_t sent = 0; sent < frames && reading.load();) {
                const uint32_t room = kInFlight - std::min(kInFlight, sent - got.load());
                if (room < kInFlight / 4) {
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                    continue;
                }
                const uint32_t count = std::min(room, frames - sent);
                s.box().stream(1, frameItems(first + sent, count));
                sent += count;
            }
        });
        readStream(s, first, next - 1, got);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        reading.store(false);
        streamer.join();
        received += got.load();
        lost += frames - got.load();
    }
    const double perSecond = seconds > 0 ? double(received) / seconds : 0;
    state.counters["frames_per_s"] = perSecond;
    state.counters["lost"] = double(lost);
    state.counters["j1939_bus_frames_per_s"] = kJ1939BusFramesPerSecond;
    state.counters["ratio_to_bus"] = perSecond / kJ1939BusFramesPerSecond;
    state.counters["goal_ratio"] = kStreamGoal;
}
BENCHMARK(BM_StreamJ1939Frames)->Arg(20000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
