// What one secured instruction costs the processor on its way out: the largest instruction
// (1760 bytes) encrypted at level 1 and sent through transport, network and data link to a
// module on the far side of the library double, which confirms the frame and answers with a
// one-byte message carrying the credit back. Virtual time (a manual clock) runs the protocol.
//
// The counter pct_of_bus is the process CPU time of one such exchange as a share of the bus
// time of its 1769-byte frame carried by the J1939 transport protocol (253 data packets at
// 1,908 frames/s, about 132.6 ms); the goal is 1 or less. The CPU time includes the double's
// own work (a callback thread per confirmation, its records), so it is an upper bound.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <vector>
#include "base/clock.h"
#include "cipher_setting.h"
#include "device_testsupport/recording_link_api.h"
#include "device_testsupport/recording_wnx_api.h"
#include "session_cipher.h"
#include "vorn_data_link.h"
#include "vorn_network.h"
#include "vorn_transport.h"
#include "win/install_root.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr double kBusMs = 253.0 / 1908.0 * 1000.0;
constexpr uint32_t kFromModule = 0x00EFF900u;

double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

class Session : public brastle::TransportListener {
  public:
    void DataReceived(uint8_t, const uint8_t*, uint16_t, uint32_t, int32_t) override {
        std::lock_guard guard(lock);
        ++answers;
        changed.notify_all();
    }
    void transportClosed() override {}
    void waitFor(uint64_t count) {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return answers >= count; });
    }
    std::mutex lock;
    std::condition_variable changed;
    uint64_t answers = 0;
};

// The stack and the module, wired as the session's stack assembly wires them.
class Loopback {
  public:
    Loopback() {
        win::setInstallRoot(KAVO_BENCH_BUILD_ROOT);
        uint8_t local = 0xF9;
        wnxDeviceOptions options{};
        wnx.openDevice(&device, 1, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0, &local, 0x00, &options);
        dataLink.putDataLinkListener(&network);
        network.putNetworkListener(&transport);
        link.onInsert = [this] { onFrame(); };
        dataLink.init();
        uint8_t localId = 0;
        transport.open(&session, &localId, &remote, 1);
        local_ = localId;
    }
    ~Loopback() {
        transport.closeAll(-1);
        dataLink.destroyMB();
    }
    base::ManualClock clock{1000};
    base::ScopedClock clockScope{clock};
    brastle::testing::RecordingWnxApi wnx;
    brastle::WnxApiOverride wnxOverride{wnx};
    brastle::testing::RecordingLinkApi link;
    brastle::LinkApiOverride linkOverride{link};
    WNX_DEVICE device = 0;
    brastle::VornDataLink dataLink{1};
    brastle::VornNetwork network{&dataLink};
    brastle::VornTransport transport{&network};
    Session session;
    uint8_t remote = 0;

  private:
    void onFrame() {
        Bytes frame;
        wnxTmbHandle handle = 0;
        for (const auto& call : link.calls()) {
            if (call.name == "tmbInsertMessage") {
                frame = call.data;
                handle = static_cast<wnxTmbHandle>(
                    std::stoul(call.args.substr(call.args.find("handle=") + 7)));
            }
        }
        link.clearCalls();
        link.complete(handle, 0);
        if (frame.size() < 5) return;
        const Bytes message(frame.begin() + 2, frame.end() - frame[1]);
        Bytes answer;
        if (message[0] == 0x01) {
            answer = {0x02, 0x40, message[1], 255, 1, 5};
        } else if ((message[0] & 3) == 3 && message.size() > 3) {
            const uint8_t blocks = static_cast<uint8_t>((message.size() + 12) / 16);
            answer = {static_cast<uint8_t>(sequence_++ % 8 << 5 | 3), local_, blocks, 0x00};
        } else {
            return;
        }
        Bytes reply = {0x81, static_cast<uint8_t>(answer.size() < 7 ? 7 - answer.size() : 0)};
        reply.insert(reply.end(), answer.begin(), answer.end());
        reply.resize(std::max<size_t>(reply.size(), 9), 0);
        link.deliver(link.lastReceiveMailbox(), {kFromModule, reply, 0});
    }
    uint8_t local_ = 0;
    uint32_t sequence_ = 0;
};

void BM_SecuredInstructionSend(benchmark::State& state) {
    Loopback loopback;
    const brastle::CipherSetting setting = brastle::defaultCipherSetting();
    const uint8_t seed[4] = {0x01, 0x02, 0x03, 0x04};
    Bytes instruction(1760, 0x5A);
    Bytes buffer(1764);
    uint64_t sent = 0;
    const double startMs = processCpuMs();
    for (auto _ : state) {
        std::copy(instruction.begin(), instruction.end(), buffer.begin());
        uint32_t length = 0;
        brastle::cipherEncrypt(buffer.data(), 1760, 1764, &length, seed, 4, setting);
        loopback.transport.sendGuaranteed(loopback.remote, buffer.data(),
                                          static_cast<uint16_t>(length));
        loopback.session.waitFor(++sent);  // the credit is back before the next instruction
    }
    const double perSendMs = (processCpuMs() - startMs) / static_cast<double>(sent);
    state.counters["cpu_ms"] = perSendMs;
    state.counters["bus_ms"] = kBusMs;
    state.counters["pct_of_bus"] = perSendMs / kBusMs * 100.0;
}
BENCHMARK(BM_SecuredInstructionSend)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
