// What the datalink targets share: how they read frames out of an input (records of a control
// byte, a length byte and that many bytes, fewer when the input ends first), and the rig that
// runs each input.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace datalink::fuzz {

// Calls take(control, bytes) for each record from `at` on; take answers false to stop. The
// position after the last record taken.
template <class Take>
size_t forEachRecord(const uint8_t* data, size_t size, size_t at, Take take) {
    while (at + 2 <= size) {
        const uint8_t control = data[at];
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        const std::vector<uint8_t> bytes(data + at + 2, data + at + 2 + length);
        at += 2 + length;
        if (!take(control, bytes)) break;
    }
    return at;
}

// Runs one input on the target's rig. The library stays started from one input to the next
// (starting it costs more than most inputs); each input opens and closes what it uses. The rig
// lives to the end of the process.
template <class Rig>
int runOnRig(const uint8_t* data, size_t size) {
    static auto* rig = new Rig;
    rig->run(data, size);
    return 0;
}

}  // namespace datalink::fuzz
