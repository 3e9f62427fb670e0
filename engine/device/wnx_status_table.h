// WnxStatusTable: what a data-link library status (0 to 237) means to a COM client of device
// control: the HRESULT to report and the text "(n) description".
//
// Every object of device control and of the secured session stack reads this one table. A
// status outside 0..237 (the library never returns one) reads record 63, "An unhandled and
// unexpected error occurred.", so a lookup can never leave the table.
#pragma once

#include <cstdint>

#include "com/hresult.h"

namespace brastle {

struct WnxStatusRecord {
    HRESULT result;
    const char* text;
};

inline constexpr int32_t kWnxStatusCount = 238;
// The record read for a status outside the table.
inline constexpr int32_t kWnxStatusUnexpected = 63;

extern const WnxStatusRecord WnxStatusTable[kWnxStatusCount];

// The record of `status`, or record 63 for a status outside 0..237.
const WnxStatusRecord& wnxStatusRecord(int32_t status);

}  // namespace brastle
