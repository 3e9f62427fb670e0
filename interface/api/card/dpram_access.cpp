/*
 * Moves data between host memory and a card's window byte by byte and polls a window location for
 * an expected value. The 16 and 32 bit helpers split down to the byte helpers, and waitForValue
 * reads through DpramAccess::read, so polling follows the string-move setting.
 */
#include "card/dpram_access.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "base/clock.h"

namespace kavolib::card {

uint8_t load8(const uint8_t* at) {
    // The atomic reference needs a non-const object, hence the cast; the byte is still only
    // loaded.
    return std::atomic_ref<uint8_t>(*const_cast<uint8_t*>(at)).load(std::memory_order_acquire);
}
void store8(uint8_t* at, uint8_t value) { std::atomic_ref<uint8_t>(*at).store(value, std::memory_order_release); }
uint16_t load16(const uint8_t* at) { return static_cast<uint16_t>(load8(at) | (load8(at + 1) << 8)); }
// The low and high bytes go out as two stores, so the other side can catch a word half changed.
// The channel thread therefore writes its control words before the request byte that announces
// them.
void store16(uint8_t* at, uint16_t value) {
    store8(at, static_cast<uint8_t>(value));
    store8(at + 1, static_cast<uint8_t>(value >> 8));
}
uint32_t load32(const uint8_t* at) { return load16(at) | (uint32_t(load16(at + 2)) << 16); }
void store32(uint8_t* at, uint32_t value) {
    store16(at, static_cast<uint16_t>(value));
    store16(at + 2, static_cast<uint16_t>(value >> 16));
}
void copyToCard(uint8_t* to, const uint8_t* from, size_t n) {
    for (size_t i = 0; i < n; ++i) store8(to + i, from[i]);
}
void copyFromCard(uint8_t* to, const uint8_t* from, size_t n) {
    for (size_t i = 0; i < n; ++i) to[i] = load8(from + i);
}

uint32_t DpramAccess::read(const uint8_t* at, int32_t width) const {
    if (!scratch) return width == 1 ? load8(at) : width == 2 ? load16(at) : load32(at);
    // The scratch location must have room for `width` bytes, and it is overwritten by each read
    // made in this mode.
    for (int32_t i = 0; i < width; ++i) store8(scratch + i, load8(at + i));
    return width == 1 ? load8(scratch) : width == 2 ? load16(scratch) : load32(scratch);
}

int32_t waitForValue(const DpramAccess& access, const uint8_t* at, int32_t width, uint32_t expected,
                     int32_t timeoutMs) {
    if (width != 1 && width != 2 && width != 4) return 6;
    const uint32_t start = base::tickCount();
    for (uint32_t round = 0;; ++round) {
        // The clock is read before the value: a value that came in time counts even when
        // this thread got to look at it only after the time-out.
        const uint32_t now = base::tickCount();
        // A negative time-out skips the elapsed test, leaving a match or a wrapped tick counter to
        // end the wait. With start 1000 and time-out 500, a round at tick 1500 is late but still
        // tests the value once more.
        const bool late = timeoutMs == 0 || now < start ||
                          (timeoutMs > 0 && now - start >= static_cast<uint32_t>(timeoutMs));
        if (access.read(at, width) == expected) return 0;
        if (late) return 3;
        // The card is another processor: give it the machine between tests.
        if (round > 16) std::this_thread::sleep_for(std::chrono::microseconds(50));
        else std::this_thread::yield();
    }
}

}  // namespace kavolib::card
