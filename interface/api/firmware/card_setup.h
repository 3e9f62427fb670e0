// The PC card as a load run takes it: the firmware-load use of the card (opened, its window
// mapped), what the ISA set-up of board type 3 needs, and the set-up itself.
//
// The ISA board answers its identification bytes 0x58 0x04 0x55 0xAA at port base + 0..3;
// the set-up checks the port base, the DPRAM address, the driver keys and the IRQ, and then
// programs the registers as "Runmode" asks. On the current context, under the API lock.
#pragma once

#include <cstdint>

#include "firmware/sysmode_card.h"

namespace kavolib {
struct KavoContext;
}

namespace kavolib::firmware {

struct CardSetup {
    CardWindow window;
    uint32_t memAddress = 0;  // where the DPRAM lies in the PC's address space
    uint32_t irq = 0;
    int32_t runmode = 0;
    int32_t debug = 0;
    int32_t memcs16 = 0;
    int32_t dpramWidth = 0;
};

// Takes the firmware-load use of the context's card; false when it cannot be had (nothing
// is then held).
bool acquireCard(KavoContext& context, CardSetup& out);
void releaseCard();

// Programs the ISA board's registers; false on a failed check or port access.
bool setUpIsaBoard(const CardSetup& card);

}  // namespace kavolib::firmware
