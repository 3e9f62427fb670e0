/*
 * Holds the last byte given to XControlEnable in one atomic, which XControlLastValue reads from
 * any thread.
 */
#include <atomic>

#include "xkavo/xkavo32.h"

#define XKAVO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A uint8_t never widens to -1, so -1 can only mean no call yet.
std::atomic<int32_t> lastValue{-1};

}  // namespace

XKAVO_EXPORT void XControlEnable(uint8_t value) {
    lastValue = value;
}

XKAVO_EXPORT int32_t XControlLastValue(void) {
    return lastValue;
}
