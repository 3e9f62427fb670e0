// Test support of the adapter driver tests: a receiver callback that keeps the first call inside
// the receiver until the test lets it go, and the two checks the drivers' receive paths share
// with it.
//   - A call under way holds the mailbox's lock as a real receiver does; the mailbox calls hold
//     that lock while they switch the receiver. So a switch made while the call is held must
//     not wait for the driver's own lock (the two would wait for each other for ever).
//   - A destroy frees what the callback's data points to right after it returns, as the link
//     stacks do; so it must not return while a call is under way.
// The held call waits in a library wait, so that the clock driver sees it waiting.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "adapters/hal.h"
#include "datalink/testing/clock_driver.h"
#include "kernel/os_wait.h"
#include "watchdog.h"
#include "win/sync.h"

namespace datalink::tests {

class DeliveryGate {
  public:
    static void onFrame(void* self, int32_t, uint32_t, const uint8_t*, const uint8_t*, uint16_t) {
        auto* gate = static_cast<DeliveryGate*>(self);
        if (gate->calls_.fetch_add(1) != 0) return;  // only the first call is held
        gate->entered_.store(true);
        win::Waitable* open[] = {gate->open_.get()};
        osWaitObjects(open, win::INFINITE);
        if (gate->destroying_.load()) {
            // Until the destroy returned, or a while on the clock: the clock moves only when
            // the destroy waits too.
            win::Waitable* destroyed[] = {gate->destroyed_.get()};
            osWaitObjects(destroyed, kDestroyGraceMs);
            gate->destroyedDuringCall_.store(gate->destroyReturned_.load());
        }
        gate->left_.store(true);
    }

    bool entered() const { return entered_.load(); }
    bool left() const { return left_.load(); }

    // With the first call held: switches the receiver off and on (which must not wait for the
    // call), then lets the call go.
    void switchWhileHeld(testing::ClockDriver& clock, HalReceiver* receiver) {
        clock.waitFor([&] { return entered(); });
        halDisableReceiver(receiver);
        halEnableReceiver(receiver);
        EXPECT_FALSE(left());
        osSetEvent(*open_);
        clock.waitFor([&] { return left(); });
    }

    // With the first call held: destroys the receiver on a thread that holds the clock while it
    // runs. The destroy must not return before the call has: the call stays until the destroy
    // returned or the clock moved on, which it does only while the destroy waits.
    void destroyWhileHeld(testing::ClockDriver& clock, HalReceiver* receiver) {
        clock.waitFor([&] { return entered(); });
        destroying_.store(true);
        std::thread destroyer([&] {
            testing::ClockDriver::Participant inside(clock);
            osSetEvent(*open_);
            halDestroyReceiver(receiver);
            destroyReturned_.store(true);
            osSetEvent(*destroyed_);
        });
        destroyer.join();
        EXPECT_TRUE(left());
        EXPECT_FALSE(destroyedDuringCall_.load()) << "the destroy returned during the call";
    }

  private:
    static constexpr uint32_t kDestroyGraceMs = 5;

    std::shared_ptr<win::Event> open_ = win::Event::create(true, false);
    std::shared_ptr<win::Event> destroyed_ = win::Event::create(true, false);
    std::atomic<uint32_t> calls_{0};
    std::atomic<bool> entered_{false};
    std::atomic<bool> left_{false};
    std::atomic<bool> destroying_{false};
    std::atomic<bool> destroyReturned_{false};
    std::atomic<bool> destroyedDuringCall_{false};
};

// Both checks on one client of a driver, each on an open receiver of its own. `frame()` has the
// driver deliver one message to the client (it runs on a thread of its own and may block until
// the message is delivered).
template <class Frame>
void checkCallsUnderWay(testing::ClockDriver& clock, HalClient* client, Frame frame) {
    Watchdog watchdog(::testing::UnitTest::GetInstance()->current_test_info()->name(),
                      std::chrono::seconds(120));
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed during a call" : "switched off and on during a call");
        DeliveryGate gate;
        const uint8_t none[10] = {};
        HalReceiver* receiver = nullptr;
        ASSERT_EQ(halCreateReceiver(client, &gate, DeliveryGate::onFrame, 0, none, none, nullptr,
                                    &receiver),
                  0);
        halEnableReceiver(receiver);
        std::thread arriving(frame);
        if (destroy) {
            gate.destroyWhileHeld(clock, receiver);
        } else {
            gate.switchWhileHeld(clock, receiver);
            halDestroyReceiver(receiver);
        }
        arriving.join();
    }
}

}  // namespace datalink::tests
