// The PC card of a load run (contract in card_setup.h).
#include "firmware/card_setup.h"

#include "admin/context.h"
#include "card/card_unit.h"
#include "dabbrel/dabbrel.h"
#include "driver/driver_state.h"
#include "hollen/dev_info.h"
#include "mirrow/mirrow.h"

namespace kavolib::firmware {
namespace {

// Takes the card for a firmware load and, for the ISA board, checks and programs its registers
// through port accesses. acquireCard gathers a CardSetup from the unit's driver slot, the device
// description and the firmware settings; setUpIsaBoard then works from that copy without looking
// at the context. A successful acquireCard holds the firmware-load use until releaseCard gives it
// back.
constexpr uint8_t kIdentification[] = {0x58, 0x04, 0x55, 0xAA};
constexpr uint32_t kDpramAlignment = 0x4000;

bool readPort(const CardSetup& c, uint32_t index, uint32_t& value) {
    return VCardReadPort(c.window.card, c.window.ioPortBase + index, 1, &value) == MIRROW_OK;
}

bool writePort(const CardSetup& c, uint32_t index, uint32_t value) {
    return VCardWritePort(c.window.card, c.window.ioPortBase + index, 1, &value) == MIRROW_OK;
}

}  // namespace

bool acquireCard(KavoContext& context, CardSetup& out) {
    if (card::accessDevice(driver::kUseFirmware) != 0) return false;
    const driver::UnitDriverSlot* unit = driver::unitDriverSlot(context);
    const TDevInfo* device = context.deviceInfo;
    // The use is already taken here, so this path returns it itself; the caller must not call
    // releaseCard after a false answer.
    if (!unit || unit->connection == 0 || unit->windowBase == 0 || !device) {
        card::releaseDevice(driver::kUseFirmware);
        return false;
    }
    out.window.card = static_cast<uint32_t>(unit->connection);
    out.window.window = reinterpret_cast<uint8_t*>(unit->windowBase);
    uint32_t size = 0;
    out.window.size = VCardGetMemSize(out.window.card, &size) == MIRROW_OK ? size : device->u.dpram.memSize;
    out.window.ioPortBase = static_cast<uint16_t>(device->ioPortBase);
    out.memAddress = device->u.dpram.memAddress;
    out.irq = device->irq;
    // Without a firmware set the four keys keep what out held, which is 0 in a fresh CardSetup.
    if (const TKavoFwSet* set = context.firmwareSet) {
        out.runmode = set->runmode;
        out.debug = set->debug;
        out.memcs16 = set->memcs16;
        out.dpramWidth = set->dpramWidth;
    }
    return true;
}

void releaseCard() { card::releaseDevice(driver::kUseFirmware); }

bool setUpIsaBoard(const CardSetup& c) {
    const int32_t irqIndex = card::isaIrqIndex(c.irq);
    if (!card::isaPortBase(c.window.ioPortBase) || c.memAddress % kDpramAlignment != 0 || irqIndex < 0 ||
        (c.dpramWidth != 0 && c.dpramWidth != 1) || (c.memcs16 != 0 && c.memcs16 != 1))
        return false;
    for (uint32_t i = 0; i < sizeof kIdentification; ++i) {
        uint32_t value = 0;
        if (!readPort(c, i, value) || (value & 0xFF) != kIdentification[i]) return false;
    }
    const uint32_t irqCode = static_cast<uint32_t>(irqIndex) * 0x10 + (c.debug == 1 ? 0x80 : 0);
    // With dpramWidth 1, memcs16 1 and memAddress 0xD4000 this is 3 * 32 + 1 * 8 = 0x68; runmode 0
    // writes 0x6B, and register 1 gets 0x0D.
    const uint32_t control = static_cast<uint32_t>(c.dpramWidth + 2 * c.memcs16) * 32 + ((c.memAddress >> 14) & 3) * 8;
    switch (c.runmode) {
        case 0:
        case 1:
            // Register 0 is cleared first and gets its final value last, after the IRQ and address
            // registers; the first failed write stops the chain.
            return writePort(c, 0, 0) && writePort(c, 2, irqCode) && writePort(c, 1, (c.memAddress >> 16) & 0xFF) &&
                   writePort(c, 0, control + (c.runmode == 0 ? 3 : 2));
        case 2:
            return writePort(c, 0, 0);
        default:
            return false;
    }
}

}  // namespace kavolib::firmware
