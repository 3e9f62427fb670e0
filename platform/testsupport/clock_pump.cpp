// ClockPump; see testsupport/clock_pump.h.
#include "testsupport/clock_pump.h"

#include "testsupport/idle_threads.h"

namespace testsupport {
namespace {

using Instant = std::chrono::steady_clock::time_point;

// Long enough for a thread that is ready to answer to get a processor on a loaded machine.
constexpr std::chrono::milliseconds kLongestHold{250};
// A hold as short as a burst of work (a waiter looking at the clock, a frame passed on) is made
// up, as the pump's own late wake-ups always were: only a thread kept from a processor for
// longer costs the clock its time.
constexpr std::chrono::milliseconds kMadeUp{5};

}  // namespace

ClockPump::ClockPump(base::ManualClock& clock, std::chrono::milliseconds step, Holding holding)
    : thread_([this, &clock, step, holding] { run(clock, step, holding); }) {}

ClockPump::~ClockPump() {
    done_ = true;
    thread_.join();
}

void ClockPump::run(base::ManualClock& clock, std::chrono::milliseconds step, Holding holding) {
    using std::chrono::steady_clock;
    Instant last = steady_clock::now();
    while (!done_.load()) {
        std::this_thread::sleep_for(step);
        if (holding == Holding::whileOthersRun) {
            const Instant heldFrom = steady_clock::now();
            Instant now = heldFrom;
            while (!done_.load() && !otherThreadsBlocked() && now - heldFrom < kLongestHold) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                now = steady_clock::now();
            }
            const auto held = now - heldFrom;
            if (held > kMadeUp && held < kLongestHold) last += held - kMadeUp;
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            steady_clock::now() - last);
        if (ms.count() > 0) {
            clock.advance(uint64_t(ms.count()));
            last += ms;
        }
    }
}

}  // namespace testsupport
