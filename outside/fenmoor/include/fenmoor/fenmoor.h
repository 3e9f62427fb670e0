// Fenmoor, the system-extension library: one control call with an operation code.
//
// Operation 100 reads the device number of an interface: `buffer` (`*size` bytes of room)
// starts with the native pointer to the interface's virtual name (a zero-terminated text) and
// `inputLength` is that pointer's size. The call answers non-zero on success and sets
// `*status` (0: the number was read).
#pragma once

#include <cstdint>

inline constexpr uint32_t kFenmoorReadDeviceNumber = 100;

extern "C" {
int32_t FenmoorIoCtl(uint32_t operation, uint32_t inputLength, void* buffer, uint32_t* size,
                     uint32_t* status);
}

using FenmoorIoCtlFn = decltype(&FenmoorIoCtl);
