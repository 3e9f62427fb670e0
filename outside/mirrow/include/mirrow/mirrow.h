// Mirrow, the PC-card driver library (libmirrow.so), linked by import by the interface API.
// It gives access to an interface card by a 32-bit card handle: its memory window, I/O
// ports, card control, the suspend state and a driver-side trace reader. Every function
// returns 0 for success and one of the MIRROW_* codes below otherwise; callers test for 0.
//
// This build is the library as it answers on a machine with no card driver installed: every
// call fails with MIRROW_NO_DRIVER, and each output it is given is cleared first (card
// handle 0, window null, size 0, value 0, flag 0, count 0, an empty version text), so a
// caller never reads stale data after a failure.
#pragma once

#include <cstdint>

// Card control codes of VCardControlDevice.
inline constexpr uint32_t MIRROW_CONTROL_RESET = 0;  // reset: the card runs
inline constexpr uint32_t MIRROW_CONTROL_HALT = 1;
inline constexpr uint32_t MIRROW_CONTROL_ENABLE_INTERRUPT = 3;

// The driver version the interface API asks for.
inline constexpr uint32_t MIRROW_REQUIRED_VERSION = 0x310;

// Result codes.
inline constexpr int32_t MIRROW_OK = 0;
inline constexpr int32_t MIRROW_NO_DRIVER = 1;         // no card driver is installed
inline constexpr int32_t MIRROW_OLD_DRIVER = 2;        // the driver is older than required
inline constexpr int32_t MIRROW_INVALID_HANDLE = 3;    // no open card has this handle
inline constexpr int32_t MIRROW_INVALID_ARGUMENT = 4;  // a missing pointer, a bad width/code

extern "C" {

// requiredVersion: 0x310; text receives the driver's version text (at most textSize - 1
// characters and a terminator).
int32_t VCardCheckVersion(uint32_t requiredVersion, char* text, uint32_t textSize);
int32_t VCardOpenDevice(const char* cardName, uint32_t* card);
int32_t VCardCloseDevice(uint32_t card);
// The card's memory window, valid until the card is closed.
int32_t VCardGetPhysMem(uint32_t card, void** window);
int32_t VCardGetMemSize(uint32_t card, uint32_t* size);
// event: a handle of the platform layer (win::Handle), signalled on the card's interrupt.
int32_t VCardSetIntEvent(uint32_t card, uint32_t event);
// width: 1 or 4 bytes.
int32_t VCardReadPort(uint32_t card, uint32_t port, uint32_t width, uint32_t* value);
int32_t VCardWritePort(uint32_t card, uint32_t port, uint32_t width, const uint32_t* value);
int32_t VCardControlDevice(uint32_t card, uint32_t code);
// *resumed non-zero when the card lost its state through a suspend; clear != 0 resets the
// indication.
int32_t VCardTestResume(uint32_t card, uint8_t* resumed, uint32_t clear);
// The driver reads the card's trace ring from now on and signals the interrupt event. The
// offsets are byte offsets into the card's memory window.
int32_t VCardSGTraceActivate(uint32_t card, uint32_t ringOffset, uint32_t ringSize,
                             uint32_t writeIndexOffset, uint32_t wrapCounterOffset,
                             uint32_t scratchOffset, uint32_t controlOffset, uint32_t itemCount,
                             uint8_t traceArgument);
int32_t VCardSGTraceDeactivate(uint32_t card);
// Drops the trace data not yet read.
int32_t VCardSGTraceFlush(uint32_t card);
// Copies at most size bytes of trace data; *count receives the number copied.
int32_t VCardSGTraceGetData(uint32_t card, uint8_t* buffer, uint32_t size, uint32_t* count);

}  // extern "C"

using VCardCheckVersionFn = decltype(&VCardCheckVersion);
using VCardOpenDeviceFn = decltype(&VCardOpenDevice);
using VCardCloseDeviceFn = decltype(&VCardCloseDevice);
using VCardGetPhysMemFn = decltype(&VCardGetPhysMem);
using VCardGetMemSizeFn = decltype(&VCardGetMemSize);
using VCardSetIntEventFn = decltype(&VCardSetIntEvent);
using VCardReadPortFn = decltype(&VCardReadPort);
using VCardWritePortFn = decltype(&VCardWritePort);
using VCardControlDeviceFn = decltype(&VCardControlDevice);
using VCardTestResumeFn = decltype(&VCardTestResume);
using VCardSGTraceActivateFn = decltype(&VCardSGTraceActivate);
using VCardSGTraceDeactivateFn = decltype(&VCardSGTraceDeactivate);
using VCardSGTraceFlushFn = decltype(&VCardSGTraceFlush);
using VCardSGTraceGetDataFn = decltype(&VCardSGTraceGetData);
