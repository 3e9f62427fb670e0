// The outside library XKAVO32 as its callers bind it ("_XControlEnable@4"). What the real
// library does with the call is outside this system; the stand-in keeps the last value so a
// test can see that the call arrived.
#pragma once

#include <cstdint>

extern "C" {

// Called with 0 when an RP1210A client connects and 1 when it disconnects.
void XControlEnable(uint8_t value);

// Stand-in only: the last value given to XControlEnable, -1 before the first call.
int32_t XControlLastValue(void);

}  // extern "C"
