// The level bits of the channel link's trace lines, written by the connection and by its
// Bluetooth and TCP ports into the library's trace (layers/trace_writer.h).
#pragma once

#include <cstdint>

namespace layers::link {

enum : uint32_t {
    kTraceError = 0x01,
    kTraceTimeout = 0x02,
    kTraceLink = 0x08,
    kTraceControl = 0x10,
    kTraceOpenClose = 0x20,
    kTracePort = 0x100,
    kTraceDump = 0x2000,
};

}  // namespace layers::link
