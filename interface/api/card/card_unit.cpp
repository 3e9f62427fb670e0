// The PC-card unit services (contract in card/card_unit.h).
#include "card/card_unit.h"

#include <algorithm>
#include <cstring>

#include "admin/api_state.h"
#include "card/admin_entry.h"
#include "card/card_family.h"
#include "card/dpram_access.h"
#include "dabbrel/dabbrel.h"
#include "driver/board_types.h"
#include "driver/driver_state.h"
#include "driver/unit_uses.h"
#include "hollen/dev_info.h"
#include "mirrow/mirrow.h"
#include "trace/admin_trace.h"

namespace kavolib::card {
namespace {

using driver::kBoardWp7;
constexpr int32_t kAdminSlots = 16;

// The list pointer is an address inside the card's mapped window and is usable only while ready is
// set.
struct AdminList {
    uint8_t* list = nullptr;
    bool ready = false;
};

// One list serves the whole process, so an init for another card redirects later entries to that
// card.
AdminList& adminList() {
    static AdminList list;
    return list;
}

uint16_t boardOf(KavoContext& context) {
    driver::UnitDriverSlot* unit = driver::unitDriverSlot(context);
    if (unit && unit->boardType != driver::kBoardUnknown) return unit->boardType;
    return driver::deviceKind(context);
}

}  // namespace

int32_t getVersion(uint32_t code, char* text, int32_t length, uint16_t boardType) {
    admtrace::Scope scope("driver", "ddDprGetVersion", false);
    // Has to precede the next test, whose "above 7" would otherwise catch 8 to 12 as well. The
    // text buffer is left untouched on both early returns.
    if (boardType >= 8 && boardType <= 12) return 0;
    if (boardType > 7 || boardType == 6) return 2;
    char version[256] = {};
    const int32_t result = VCardCheckVersion(code, version, 255);
    if (result != 0) std::strcpy(version, "Unknown Version");
    if (text && length > 0) {
        std::strncpy(text, version, static_cast<size_t>(length));
        // strncpy leaves no terminator when it cuts the text: with length 8, "Unknown Version"
        // becomes "Unknown".
        text[length - 1] = '\0';
    }
    return result;
}

int32_t accessDevice(int32_t use) {
    admtrace::Scope scope("driver", "ddDprAccessDevice", false);
    KavoContext* context = currentContext();
    if (!context || use < 1 || use > 3) return -1;
    // Runs before the use is taken, so a board type answered with 2, such as 6, or a failed
    // version check leaves nothing to release.
    if (getVersion(MIRROW_REQUIRED_VERSION, nullptr, 0, boardOf(*context)) != 0) return -1;
    return driver::accessDevice(cardFamily(), driver::kTypeCard, use);
}

int32_t releaseDevice(int32_t use) {
    admtrace::Scope scope("driver", "ddDprReleaseDevice", false);
    return driver::releaseDevice(cardFamily(), driver::kTypeCard, use);
}

// Opens the card, sets its ports, then maps the window. The slot receives handle and window
// together only after all three have succeeded, and each failure undoes the steps before it.
int32_t connectCard(KavoContext& context) {
    driver::UnitDriverSlot* unit = driver::unitDriverSlot(context);
    const TDevInfo* device = context.deviceInfo;
    if (!unit || !device) return -1;
    const uint16_t board = boardOf(context);
    uint32_t handle = 0;
    if (VCardOpenDevice(device->name ? device->name : "", &handle) != 0) return -1;
    const int32_t debug = context.firmwareSet ? context.firmwareSet->debug : 0;
    // A refused set-up has written nothing to the port, so closing the card is enough here; a
    // failed mapping below must also reset the port.
    if (board == kBoardWp7 && setupPort(handle, 1, device->ioPortBase, device->irq, debug) != 0) {
        VCardCloseDevice(handle);
        return -1;
    }
    void* window = nullptr;
    if (VCardGetPhysMem(handle, &window) != 0 || !window) {
        if (board == kBoardWp7) setupPort(handle, 0, device->ioPortBase, device->irq, debug);
        VCardCloseDevice(handle);
        unit->connection = 0;
        unit->windowBase = 0;
        return -1;
    }
    unit->connection = static_cast<int32_t>(handle);
    unit->windowBase = reinterpret_cast<uintptr_t>(window);
    return 0;
}

// A card that is not connected counts as success. The port is reset before the close because the
// write goes through the handle.
int32_t disconnectCard(KavoContext& context) {
    driver::UnitDriverSlot* unit = driver::unitDriverSlot(context);
    if (!unit || unit->connection == 0) return 0;
    const uint32_t handle = static_cast<uint32_t>(unit->connection);
    const TDevInfo* device = context.deviceInfo;
    if (unit->boardType == kBoardWp7 && device)
        setupPort(handle, 0, device->ioPortBase, device->irq, context.firmwareSet ? context.firmwareSet->debug : 0);
    return VCardCloseDevice(handle) != 0 ? -1 : 0;
}

bool isaPortBase(uint32_t ioBase) {
    static const uint32_t bases[] = {0x240, 0x244, 0x280, 0x284, 0x300, 0x304, 0x340, 0x344};
    return std::find(std::begin(bases), std::end(bases), ioBase) != std::end(bases);
}

int32_t isaIrqIndex(uint32_t irq) {
    static const uint32_t irqs[] = {0, 3, 5, 9, 10, 11, 12};
    const auto at = std::find(std::begin(irqs), std::end(irqs), irq);
    return at == std::end(irqs) ? -1 : static_cast<int32_t>(at - std::begin(irqs));
}

int32_t setupPort(uint32_t card, int32_t enable, uint32_t ioBase, uint32_t irq, int32_t debug) {
    // The IRQ is checked even with enable 0, so an unlisted one returns 2 and leaves the port
    // unwritten.
    const int32_t irqIndex = isaIrqIndex(irq);
    if (!isaPortBase(ioBase) || irqIndex < 0) return 2;
    // IRQ 10 has index 4 and gives 0x40, or 0xC0 with debug 1. The highest index, 6, gives 0x60,
    // so the code never reaches the debug bit.
    uint32_t code = enable ? static_cast<uint32_t>(irqIndex) * 0x10 : 0;
    if (debug == 1) code |= 0x80;
    VCardWritePort(card, ioBase + 2, 1, &code);
    return 0;
}

void initAdminList() {
    admtrace::Scope scope("driver", "ddDprInitAdminList", false);
    KavoContext* context = currentContext();
    driver::UnitDriverSlot* unit = context ? driver::unitDriverSlot(*context) : nullptr;
    if (!unit) return;
    uint32_t listOffset = 0, listBytes = 0, flagOffset = 0;
    // Each case gives two neighbouring areas that do not overlap: type 0 has its 16 flag bytes at
    // 32 to 47 and the list at 48 to 143. Other types return with the list state unchanged.
    switch (unit->boardType) {
        case 0: listOffset = 48, listBytes = 96, flagOffset = 32; break;
        case 1: case 2: listOffset = 16, listBytes = 96, flagOffset = 112; break;
        case 3: case 4: case 5: listOffset = 32, listBytes = 96, flagOffset = 16; break;
        case 7: listOffset = 32, listBytes = 64, flagOffset = 16; break;
        default: return;
    }
    if (unit->windowBase == 0) return;
    auto* window = reinterpret_cast<uint8_t*>(unit->windowBase);
    for (uint32_t i = 0; i < listBytes; ++i) store8(window + listOffset + i, 0);
    for (uint32_t i = 0; i < 16; ++i) store8(window + flagOffset + i, 0);
    // Comes after the loop, which would otherwise zero this byte again.
    store8(window + flagOffset, 255);
    adminList() = {window + listOffset, true};
}

int32_t addAdminListEntry(const uint8_t* entry) {
    admtrace::Scope scope("driver", "ddDprAddAdminListEntry", false);
    AdminList& list = adminList();
    if (!list.ready || !entry) return -1;
    for (int32_t slot = 0; slot < kAdminSlots; ++slot) {
        uint8_t* at = list.list + slot * kAdminEntrySize;
        // A nonzero first byte marks a slot as taken, so an entry must begin with one or the next
        // add will overwrite it.
        if (load8(at) != 0) continue;
        // Only 21 bytes are read from the caller; the rest of the slot is zeroed so that nothing
        // of an older entry remains.
        copyToCard(at, entry, 21);
        for (uint32_t i = 21; i < kAdminEntrySize; ++i) store8(at + i, 0);
        return slot;
    }
    return -1;
}

// Leaves the entries in the window as they are; adding fails until the next init.
void exitAdminList() {
    admtrace::Scope scope("driver", "ddDprExitAdminList", false);
    adminList().ready = false;
}

}  // namespace kavolib::card
