// Access to a card's memory window as the driver makes it. The window is shared with the
// card's processor, so every byte is one atomic load or store (acquire / release): a buffer
// written before a handshake byte is seen complete by the side that reads the handshake
// byte. Wider values are composed little-endian from bytes.
//
// String-move mode ("DPRAMBug" non-zero): a control byte or word is not read where it lies;
// it is first copied to the channel's scratch location and the value is read back from
// there, as the cards with that memory fault need. Buffers are copied plainly in both modes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavolib::card {

uint8_t load8(const uint8_t* at);
void store8(uint8_t* at, uint8_t value);
uint16_t load16(const uint8_t* at);
void store16(uint8_t* at, uint16_t value);
uint32_t load32(const uint8_t* at);
void store32(uint8_t* at, uint32_t value);
void copyToCard(uint8_t* to, const uint8_t* from, size_t n);
void copyFromCard(uint8_t* to, const uint8_t* from, size_t n);

struct DpramAccess {
    uint8_t* scratch = nullptr;  // string-move mode when set

    // A control byte or word (width 1 or 2).
    uint32_t read(const uint8_t* at, int32_t width) const;
};

// Wait for a value at `at` (width 1, 2 or 4): 0 when equal; 6 for another width; 3 when the
// time-out ran out or the tick counter wrapped. Time-out 0 tests once, -1 waits for ever.
int32_t waitForValue(const DpramAccess& access, const uint8_t* at, int32_t width, uint32_t expected,
                     int32_t timeoutMs);

}  // namespace kavolib::card
