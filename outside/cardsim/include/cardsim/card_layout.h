// Where a simulated card keeps things in its memory window, by board type 0..7: the
// telegram firmware's administration list, request, acknowledge and attention bytes and the
// room it lays its channels out in; the boot monitor's command, descriptor, response and
// checksum words; and the bytes some boards use as halt and run switches.
//
// This is the card's own knowledge of itself (its firmware and boot code), so it is kept
// here rather than taken from the host's tables.
#pragma once

#include <cstdint>

namespace cardsim {

struct CardLayout {
    int32_t boardType;
    uint32_t windowSize;   // default window size
    uint32_t adminList;    // offset of the administration list
    uint32_t adminEntries; // its number of 32-byte entries
    uint32_t requestByte;
    uint32_t ackByte;
    uint32_t attentionByte;  // 0: attention comes through the I/O ports
    uint32_t channelArea;    // first byte the firmware lays channels out in
    uint32_t channelAreaEnd; // the trace ring starts here
    // Boot monitor (board types 0, 1, 2, 4, 5, 7; 0 offsets for the others).
    bool bootable;
    uint32_t commandWord;
    uint32_t descriptor;
    uint32_t responseWord;
    uint32_t checksumWord;
    uint32_t recordArea;
    uint32_t cardAddress;  // where the window lies in the card's own address space
    int32_t systemFlagByte;  // 'S' here at program start asks for system mode; -1 none
    // Halt and run through window bytes (board types 0, 4, 5); else through card control.
    bool byteSwitches;
};

// nullptr for a board type without a simulated layout.
const CardLayout* cardLayout(int32_t boardType);

}  // namespace cardsim
