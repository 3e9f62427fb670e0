// The values and records of the device-layer interface that the three libraries (USB,
// Bluetooth, TCP) share with their callers: handles, the caller's event sets, the control
// command record and WriteData's flags.
//
// These records only pass in memory between our own modules, so they hold native values
// (event handles are the platform's 32-bit handles; the control parameter is pointer-wide).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "win/handle.h"

namespace layers {

// A device-layer handle is the connection slot's index with bit 31 set; it names a slot of
// the calling process's connection table, never an operating-system object.
inline constexpr uint32_t kHandleFlag = 0x80000000u;
inline constexpr int32_t handleOfSlot(uint32_t slot) {
    return int32_t(slot | kHandleFlag);
}

// The caller's event set as StartCommunication receives it: a 16-bit channel count in a
// 32-bit slot, then the data events and the second events, one pair per channel. The USB
// library has room for four pairs, the Bluetooth and TCP libraries for three.
template <size_t Pairs>
struct CommEventSetOf {
    uint32_t count;
    win::Handle data[Pairs];
    win::Handle second[Pairs];
};
using UsbCommEventSet = CommEventSetOf<4>;
using LinkCommEventSet = CommEventSetOf<3>;

inline constexpr size_t kMaxEventPairs = 4;

// The event set as the transports receive it: the count (already checked against the
// caller's layout) and the pairs {data event, second event} of channels 0 to count-1.
struct CommEventSet {
    struct Pair {
        win::Handle data = 0;
        win::Handle second = 0;
    };
    uint16_t count = 0;
    std::array<Pair, kMaxEventPairs> pairs{};
};

// Reads the caller's layout; false when it is missing or its count passes the layout's room.
template <size_t Pairs>
bool readCommEventSet(const CommEventSetOf<Pairs>* in, CommEventSet& out) {
    static_assert(Pairs <= kMaxEventPairs);
    if (!in) return false;
    const uint16_t count = uint16_t(in->count & 0xFFFF);
    if (count > Pairs) return false;
    out = CommEventSet{};
    out.count = count;
    for (uint16_t i = 0; i < count; ++i) out.pairs[i] = {in->data[i], in->second[i]};
    return true;
}

// ControlCommand's argument: the code (8 bits in a 32-bit slot) and a parameter. Only the
// USB pipe reset reads the parameter, as the address of an int32_t holding the channel.
struct ControlCommandRecord {
    uint32_t code;
    uintptr_t parameter;
};

// Control codes of the USB library, and of the Bluetooth and TCP libraries.
enum : uint8_t {
    PIPE_RESET = 1,
    ENTER_SYSMODE = 2,
    POWER_DOWN = 3,
    POWER_UP = 4,
    KAVO_SYNC = 1,
};

// WriteData flags: put the channel header (carrying `total`) in front of this part; send;
// more parts follow; flush.
enum : uint32_t {
    kWriteHeader = 1,
    kWriteSend = 2,
    kWriteMore = 4,
    kWriteFlush = 8,
};

// Whether WriteData's flags ask for the collected telegram to go out now.
inline constexpr bool writeSendsNow(uint32_t flags) {
    return ((flags & kWriteSend) && !(flags & kWriteMore)) ||
           ((flags & kWriteMore) && (flags & kWriteFlush));
}

}  // namespace layers
