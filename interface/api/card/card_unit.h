// The PC-card unit services the card driver and the flash engine call: the driver version
// query, acquiring and releasing a card for a use (open 1, firmware load 2, trace 3) with the
// card open, port set-up and window mapping on the first use, the port set-up of board type 3,
// and the card's DPRAM administration list.
//
// All on the current context, under the API lock. Results as the driver layer gives them:
// 0 success, -1 failure (2 for a port set-up refused).
#pragma once

#include <cstdint>

namespace kavolib {
struct KavoContext;
}

namespace kavolib::card {

// board types 0-5 and 7 ask the card driver (VCardCheckVersion 784): its result, the text
// "Unknown Version" when it fails; 8-12 answer 0 without asking; others 2. With a buffer and a
// length, at most length bytes of the text are copied and the last byte becomes 0.
int32_t getVersion(uint32_t code, char* text, int32_t length, uint16_t boardType);

int32_t accessDevice(int32_t use);
int32_t releaseDevice(int32_t use);

// Connect and disconnect of the card family: open the card named by the device entry, set up
// the ports of board type 3, map the window into the unit slot; and the reverse.
int32_t connectCard(KavoContext& context);
int32_t disconnectCard(KavoContext& context);

// The port bases and IRQs an ISA board can be set to: the IRQ's index in 0, 3, 5, 9, 10, 11,
// 12 is its register code / 0x10 (-1 for another IRQ).
bool isaPortBase(uint32_t ioBase);
int32_t isaIrqIndex(uint32_t irq);

// The I/O base must be 0x240, 0x244, 0x280, 0x284, 0x300, 0x304, 0x340 or 0x344 and the IRQ
// 0, 3, 5, 9, 10, 11 or 12 (else 2); writes the IRQ code (+0x80 with debug 1; 0 with enable 0)
// to port base + 2.
int32_t setupPort(uint32_t card, int32_t enable, uint32_t ioBase, uint32_t irq, int32_t debug);

// The administration list of the current context's card (flash engine): init zeroes the list
// and the flag area (255 in its first byte) and makes the list ready; add puts a 32-byte entry
// into the first free slot (of 16) and returns its index, -1 when not ready or full.
void initAdminList();
int32_t addAdminListEntry(const uint8_t* entry);
void exitAdminList();

}  // namespace kavolib::card
