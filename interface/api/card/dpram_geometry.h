// The DPRAM geometry of the PC-card board types 0 to 7: the columns of the board parameter
// table that describe a card's memory window (administration list, request, acknowledge and
// interrupt bytes, the trace ring and its indices, the string-move scratch byte, the spare
// word) and the trace format words. Offsets are byte offsets into the window.
#pragma once

#include <cstdint>

namespace kavolib::card {

struct DpramGeometry {
    uint16_t adminEntries;     // A
    uint16_t adminList;        // B
    uint16_t requestByte;      // C
    uint16_t ackByte;          // D
    uint16_t interruptByte;    // E (host writes 0xFF; 0: attention through the ports)
    uint16_t traceRing;        // F
    uint16_t traceRingSize;    // G
    uint16_t traceWriteIndex;  // H (16 bit)
    uint16_t traceWrap;        // I (8 bit)
    uint16_t traceSequence;    // J (odd while the card writes)
    uint16_t traceScratch;     // K
    uint16_t traceControl;     // L
    uint16_t moveScratch;      // M
    uint16_t spareWord;        // N
    uint16_t traceShift;       // O
    uint16_t traceDivisor;     // P
    uint32_t traceItems;       // Q
    uint8_t traceArgument;     // R
};

inline constexpr uint16_t kCardBoardTypes = 8;

// nullptr for board types 8 and above (not PC cards) and unknown types.
const DpramGeometry* dpramGeometry(uint16_t boardType);

}  // namespace kavolib::card
