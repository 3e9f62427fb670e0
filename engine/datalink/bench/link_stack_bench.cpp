// What the J1939 transport costs: a 1700-byte message between two link stacks on the bus in
// memory, on virtual time, with RTS/CTS and as a broadcast. Each row counts the transport
// frames that crossed the bus per second of CPU (frames_per_s) and sets them beside what a
// 250 kbit/s bus carries at most, 1,908 frames/s (x_bus; the goal is 20 or more).
//
// These rows start the library on the clock driver themselves, so they must run before the
// kernel rows of this program start it for the rest of the process (they are registered
// first).
#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

#include "datalink/testing/clock_driver.h"
#include "datalink/testing/library_scope.h"
#include "datalink/testing/loopbus_row.h"
#include "datalink/wnx_link.h"
#include "api/link_table.h"
#include "kernel/library.h"
#include "kernel/os_lock.h"
#include "kernel/service.h"
#include "kernel/timer.h"
#include "link/link_stack.h"

namespace {

constexpr double kBusFramesPerSecond = 1908.0;
constexpr uint16_t kMessage = 1700;

void received(void* done, int32_t status, uint32_t, const uint8_t*, const uint8_t*,
              uint16_t length) {
    if (status == 0 && length == kMessage) ++*static_cast<int*>(done);
}
void sent(void* done, int32_t status) {
    if (status == 0) ++*static_cast<int*>(done);
}

void transfer(benchmark::State& state, uint8_t destination) {
    using namespace datalink;
    if (libraryStarted()) {
        state.SkipWithError("the library was started before this row");
        return;
    }
    testing::ClockDriver clock;
    std::optional<testing::LibraryScope> library(std::in_place);
    loopbus::Bus bus;
    testing::LoopbusRow row(bus);
    row.setCapabilities(WNX_J1939_11, testing::LoopCapabilities{0, 0, 0, 0, 0, 32});
    // The service runs while this thread holds channel 2 and runs the passes itself.
    if (svcAcquire() != 0 || osLock(kChannelApi) != kLockTaken) {
        state.SkipWithError("the service did not start");
        return;
    }

    wnxDeviceOptions a{}, b{};
    a.dlaType = b.dlaType = 3;
    a.localAddress = 0x10;
    b.localAddress = 0x20;
    LAT_HANDLE la = 0, lb = 0;
    if (latConnect(&la, 1, 0, 3, 0, WNX_J1939_11, 250, 0, &a, nullptr) != 0 ||
        latConnect(&lb, 2, 0, 3, 0, WNX_J1939_11, 250, 0, &b, nullptr) != 0) {
        state.SkipWithError("the links did not open");
        return;
    }
    const LinkStackOps& ops = latStackOps(latResolve(la));
    int delivered = 0, completed = 0;
    LinkFilterRecord mask{}, value{};
    mask.bytes[0] = mask.bytes[1] = 0xFF;
    value.bytes[0] = 0x10;
    value.bytes[1] = destination;
    void* receiver = nullptr;
    void* transmitter = nullptr;
    ops.openReceiver(latResolve(lb)->port, &delivered, received, kFilterMask, &mask, &value, 0,
                     1785, nullptr, &receiver);
    ops.startReceive(receiver);
    ops.openTransmitter(latResolve(la)->port, &completed, sent, 0, &transmitter);
    std::vector<uint8_t> data(kMessage, 0x42);
    const uint8_t frame[7] = {0x10, destination, 0xEF, 6 << 2, 0, 0, 0};

    // Runs the passes, moving the virtual clock to each next timer, until the message is in.
    auto runUntilDelivered = [&](int want) {
        for (int guard = 0; guard < 1000000 && delivered < want; ++guard) {
            svcPass(0);
            uint32_t ms = 0;
            if (delivered < want && tmrNextExpiry(&ms) && ms > 0) clock.advance(ms);
        }
    };
    bus.setRecording(true);
    int64_t frames = 0;
    for (auto _ : state) {
        bus.clearFrames();
        const int want = delivered + 1;
        if (ops.transmit(transmitter, frame, data.data(), kMessage, 0, 0) != 0) {
            state.SkipWithError("the transmit was refused");
            break;
        }
        runUntilDelivered(want);
        if (delivered < want) {
            state.SkipWithError("the message did not arrive");
            break;
        }
        frames += int64_t(bus.frameCount());
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["x_bus"] =
        benchmark::Counter(double(frames) / kBusFramesPerSecond, benchmark::Counter::kIsRate);
    ops.closeTransmitter(transmitter);
    ops.closeReceiver(receiver);
    latDisconnect(lb);
    latDisconnect(la);
    osUnlock(kChannelApi);
    svcRelease();
    library.reset();
}

void BM_J1939Transfer1700RtsCts(benchmark::State& state) {
    transfer(state, 0x20);
}
BENCHMARK(BM_J1939Transfer1700RtsCts);

void BM_J1939Transfer1700Broadcast(benchmark::State& state) {
    transfer(state, 0xFF);
}
BENCHMARK(BM_J1939Transfer1700Broadcast);

}  // namespace
