// Fixture for the Bluetooth and TCP libraries over the interface emulator: the layer fixture's
// fresh install root, a device layer with the real transport, the caller's event set, and
// waits bounded in real time (so a broken link fails the test instead of hanging it).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "layer_fixture.h"
#include "layers/bluetooth_transport.h"
#include "layers/link_connection.h"
#include "layers/tcp_transport.h"
#include "vci/emulator.h"
#include "win/sync.h"

namespace layers_test {

// The handle of the first interface a device layer opens.
inline constexpr int32_t kHandle = int32_t(0x80000000u);

// How often `what` occurs in `text` (trace lines in a trace).
inline size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A manual clock on which a sleep moves time on at once: a sequence of pauses runs instantly
// and the clock shows exactly the time they add up to. `onSleep` sees the time after each, one
// sleeper at a time: the layer's own threads sleep through the clock as well as the caller's.
class SleepAdvancesClock : public base::ManualClock {
  public:
    void sleepMs(uint32_t ms) override {
        advance(ms);
        std::lock_guard held(onSleepLock_);
        if (onSleep) onSleep(monotonicMs());
    }
    std::function<void(uint64_t)> onSleep;  // set before a sleep can run

  private:
    std::mutex onSleepLock_;
};

// The caller's events: auto-reset data events, manual-reset second events.
class CallerEvents {
  public:
    explicit CallerEvents(uint16_t count) {
        set.count = count;
        for (uint16_t i = 0; i < count; ++i)
            set.pairs[i] = {win::createEvent(false, false), win::createEvent(true, false)};
    }
    ~CallerEvents() {
        for (uint16_t i = 0; i < set.count; ++i) {
            win::closeHandle(set.pairs[i].data);
            win::closeHandle(set.pairs[i].second);
        }
    }
    layers::CommEventSet set;
};

class LinkLayerTest : public LayerTest {
  protected:
    // Only ends a wait for what never comes: a busy machine takes its time within it.
    static constexpr uint32_t kWaitMs = 30000;
    static constexpr uint32_t kAllTraces = 0xFFFF;

    layers::DeviceLayer& makeNarwel(uint16_t port, std::shared_ptr<layers::link::Pinger> pinger,
                                    const std::string& tcpcon = {}) {
        return makeLinkLayer(layers::narwelProfile(),
                             std::make_shared<layers::link::TcpTransport>(std::move(pinger)),
                             "[TCPCON]\nPORT=" + std::to_string(port) + "\n" + tcpcon);
    }
    layers::DeviceLayer& makeGlimmet(const std::string& bluecon = {}) {
        return makeLinkLayer(layers::glimmetProfile(),
                             std::make_shared<layers::link::BluetoothTransport>(),
                             "[BLUECON]\n" + bluecon);
    }
    layers::DeviceLayer& makeLinkLayer(const layers::LayerProfile& profile,
                                       std::shared_ptr<layers::Transport> transport,
                                       const std::string& extraIni) {
        writeIni(profile, "[Trace]\nTraceLevel=" + std::to_string(kAllTraces) +
                              "\nTraceMode=0\nTimestamp=0\n" + extraIni);
        layer_ = std::make_unique<layers::DeviceLayer>(profile, std::move(transport), libDir_);
        return *layer_;
    }

    layers::link::LinkConnection* linkOf(int32_t handle) {
        return dynamic_cast<layers::link::LinkConnection*>(
            layer_->manager().connectionOf(handle).get());
    }

    static bool eventually(const std::function<bool()>& done, uint32_t ms = kWaitMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Reads a channel until at least `atLeast` bytes came (or the wait ran out).
    std::vector<uint8_t> readChannel(int32_t handle, const CallerEvents& events, int32_t channel,
                                     size_t atLeast) {
        std::vector<uint8_t> got;
        uint8_t buffer[4096];
        eventually([&] {
            win::waitForSingleObject(events.set.pairs[size_t(channel)].data, 10);
            const int32_t n = layer_->readData(handle, channel, buffer, sizeof buffer);
            if (n > 0) got.insert(got.end(), buffer, buffer + n);
            return n < 0 || got.size() >= atLeast;
        });
        return got;
    }

    // Sends one command telegram on channel 0 and reads its answer.
    std::vector<uint8_t> command(int32_t handle, const CallerEvents& events,
                                 std::vector<uint8_t> telegram, size_t answerSize) {
        if (layer_->writeData(handle, 0, int32_t(telegram.size()), telegram.data(),
                              int32_t(telegram.size()),
                              layers::kWriteHeader | layers::kWriteSend) != 1)
            return {};
        return readChannel(handle, events, 0, answerSize);
    }
};

}  // namespace layers_test
