// What a host's Pop left: the result, the length written and the bytes of a 1024-byte buffer.
#pragma once

#include <cstdint>
#include <cstring>

namespace plugintest {

struct PoppedValue {
    int32_t result = 0;
    int32_t length = -7;  // untouched by a Pop that fails
    uint8_t bytes[1024] = {};

    uint32_t asLong() const {
        uint32_t v = 0;
        std::memcpy(&v, bytes, 4);
        return v;
    }
};

}  // namespace plugintest
