// The calls on one card: open and close by name, window, memory waits, ports, control,
// interrupt and resume events, and the resume test.
#include <chrono>
#include <thread>

#include "base/text.h"
#include "cardsim/card_memory.h"
#include "driver_state.h"
#include "win/handle.h"
#include "win/install_root.h"
#include "win/sync.h"

using namespace mirrow;

namespace {

// Reads one value of the given width; widths other than 1 and 2 are read as 4 bytes, so waitWindow
// must turn away bad widths before it calls this.
uint32_t readWindow(const uint8_t* p, uint32_t width) {
    switch (width) {
        case 1: return cardsim::load8(p);
        case 2: return cardsim::load16(p);
        default: return cardsim::load32(p);
    }
}

// Polls the window without the driver's lock (the window stays mapped while the caller
// keeps the card open).
template <class Done>
int32_t waitWindow(uint32_t card, uint32_t offset, uint32_t width, uint32_t timeoutMs, Done done) {
    if (width != 1 && width != 2 && width != 4) return MIRROW_INVALID_ARGUMENT;
    uint8_t* at = nullptr;
    // Only the bounds check and the address lookup run under the lock. Holding it through the wait
    // would block every other card call, including those from other threads, for up to timeoutMs.
    int32_t r = withCard(card, [&](OpenCard& c) {
        if (offset + width > c.card->windowSize()) return MIRROW_INVALID_ARGUMENT;
        at = c.card->window() + offset;
        return MIRROW_OK;
    });
    if (r != MIRROW_OK) return r;
    // The reference value for a change wait is sampled here, after the lock is released; a change
    // made before this read is not noticed.
    const uint32_t first = readWindow(at, width);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // The test comes before the deadline check, so a timeout of 0 still looks once and
        // succeeds if the condition already holds.
        if (done(readWindow(at, width), first)) return MIRROW_OK;
        if (timeoutMs != 0xFFFFFFFF && std::chrono::steady_clock::now() >= end) return MIRROW_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

}  // namespace

// Looks the name up among the known devices, ignoring case, and either counts one more open on an
// existing card or creates the simulated card. The handle output is zeroed first, so every failure
// leaves 0 there.
extern "C" int32_t VCardOpenDevice(const char* cardName, uint32_t* card) {
    if (card) *card = 0;
    if (!driverPresent()) return MIRROW_NO_DRIVER;
    if (!cardName || !card) return MIRROW_INVALID_ARGUMENT;
    DriverState& state = driverState();
    std::lock_guard guard(state.lock);
    for (const Device& d : knownDevicesLocked(state)) {
        if (!base::ansiEqualNoCase(d.name, cardName)) continue;
        // A device added by VCardRegisterDevice has configIndex -1 and so no configured card
        // behind it.
        if (d.configIndex < 0) return MIRROW_NO_CARD;
        // The handle follows from the place in the configuration: index 0 gives 0x101, index 2
        // gives 0x103. VCardMakeDeviceSnapshot uses the same formula to find open cards, so the
        // two must change together.
        const uint32_t handle = kHandleBase + 1 + static_cast<uint32_t>(d.configIndex);
        if (OpenCard* open = openCardLocked(state, handle)) {
            ++open->opens;
            *card = handle;
            return MIRROW_OK;
        }
        OpenCard fresh;
        // The settings are fetched by index and not by name, because d.name may be a new name from
        // VCardRenameDevice.
        fresh.card = cardsim::SimulatedCard::open(cardsim::readCardConfigs()[static_cast<size_t>(d.configIndex)]);
        if (!fresh.card) return MIRROW_NO_CARD;
        fresh.opens = 1;
        // openCardLocked compares this root with the current one, so the handle is found only
        // while the same install root is in force.
        fresh.root = win::installRoot().string();
        state.open.emplace_back(handle, std::move(fresh));
        *card = handle;
        return MIRROW_OK;
    }
    return MIRROW_NO_SUCH_DEVICE;
}

// Undoes one open. With two opens on a handle the first close only lowers the count to 1 and
// succeeds; the second removes the entry and destroys the card.
extern "C" int32_t VCardCloseDevice(uint32_t card) {
    if (!driverPresent()) return MIRROW_NO_DRIVER;
    // The card and its event are moved out under the lock but released after it, so stopping the
    // card's thread does not happen while the driver's lock is held.
    std::unique_ptr<cardsim::SimulatedCard> closing;
    uint32_t namedEvent = 0;
    {
        DriverState& state = driverState();
        std::lock_guard guard(state.lock);
        OpenCard* open = openCardLocked(state, card);
        for (auto it = state.open.begin(); open && it != state.open.end(); ++it) {
            if (&it->second != open) continue;
            if (--it->second.opens > 0) return MIRROW_OK;
            closing = std::move(it->second.card);
            namedEvent = it->second.namedEvent;
            state.open.erase(it);
            break;
        }
    }
    // Still null when the handle matched no open card, since the loop above does not run then.
    if (!closing) return MIRROW_INVALID_HANDLE;
    closing.reset();  // stops the card's thread in this process
    // The event is closed after the card is gone, so the card cannot signal a handle that is
    // already closed.
    if (namedEvent) win::closeHandle(namedEvent);
    return MIRROW_OK;
}

extern "C" int32_t VCardGetPhysMem(uint32_t card, void** window) {
    if (window) *window = nullptr;
    // A missing driver is reported ahead of a null pointer, the same order withCard gives the
    // other calls.
    if (!window) return driverPresent() ? MIRROW_INVALID_ARGUMENT : MIRROW_NO_DRIVER;
    return withCard(card, [&](OpenCard& c) { return *window = c.card->window(), MIRROW_OK; });
}

extern "C" int32_t VCardGetMemSize(uint32_t card, uint32_t* size) {
    if (size) *size = 0;
    if (!size) return driverPresent() ? MIRROW_INVALID_ARGUMENT : MIRROW_NO_DRIVER;
    return withCard(card, [&](OpenCard& c) { return *size = c.card->windowSize(), MIRROW_OK; });
}

extern "C" int32_t VCardWaitForMemValue(uint32_t card, uint32_t offset, uint32_t width, uint32_t value,
                                        uint32_t timeoutMs) {
    // Ignores the sampled first value, so the wait ends at once if the window already holds the
    // value.
    return waitWindow(card, offset, width, timeoutMs, [&](uint32_t now, uint32_t) { return now == value; });
}

extern "C" int32_t VCardWaitForMemChange(uint32_t card, uint32_t offset, uint32_t width, uint32_t timeoutMs) {
    return waitWindow(card, offset, width, timeoutMs, [](uint32_t now, uint32_t first) { return now != first; });
}

extern "C" int32_t VCardReadPort(uint32_t card, uint32_t port, uint32_t width, uint32_t* value) {
    if (value) *value = 0;
    return withCard(card, [&](OpenCard& c) {
        const uint32_t base = c.card->config().portBase;
        // A port base of 0 means the card has no ports. Callers pass absolute ports and the card
        // takes offsets: with base 0x300, port 0x305 becomes 5. Checking port < base first keeps
        // the subtraction from wrapping.
        if (!value || base == 0 || port < base) return MIRROW_INVALID_ARGUMENT;
        return c.card->readPort(port - base, width, value) ? MIRROW_OK : MIRROW_INVALID_ARGUMENT;
    });
}

extern "C" int32_t VCardWritePort(uint32_t card, uint32_t port, uint32_t width, const uint32_t* value) {
    return withCard(card, [&](OpenCard& c) {
        const uint32_t base = c.card->config().portBase;
        if (!value || base == 0 || port < base) return MIRROW_INVALID_ARGUMENT;
        return c.card->writePort(port - base, width, *value) ? MIRROW_OK : MIRROW_INVALID_ARGUMENT;
    });
}

extern "C" int32_t VCardControlDevice(uint32_t card, uint32_t code) {
    return withCard(card, [&](OpenCard& c) { return c.card->control(code) ? MIRROW_OK : MIRROW_INVALID_ARGUMENT; });
}

// Stores the event in the driver's record and hands it to the card. A handle opened earlier by
// VCardSetIntEventName stays in namedEvent and is still closed with the card.
extern "C" int32_t VCardSetIntEvent(uint32_t card, uint32_t event) {
    return withCard(card, [&](OpenCard& c) {
        c.interruptEvent = event;
        c.card->setInterruptEvent(event);
        return MIRROW_OK;
    });
}

extern "C" int32_t VCardSetIntEventName(uint32_t card, const char* eventName) {
    if (!eventName) return driverPresent() ? MIRROW_INVALID_ARGUMENT : MIRROW_NO_DRIVER;
    // Opened before the lock is taken; until the lambda below stores it in namedEvent, this
    // function owns the handle.
    const win::Handle event = win::openEvent(eventName);
    const int32_t r = withCard(card, [&](OpenCard& c) {
        // Tested inside the lambda so that a missing driver or an unknown card handle is reported
        // before a bad event name.
        if (!event) return MIRROW_INVALID_ARGUMENT;
        if (c.namedEvent) win::closeHandle(c.namedEvent);
        c.namedEvent = event;
        c.interruptEvent = event;
        c.card->setInterruptEvent(event);
        return MIRROW_OK;
    });
    // On failure no card took the handle over, so it is closed here or it would leak.
    if (r != MIRROW_OK && event) win::closeHandle(event);
    return r;
}

extern "C" int32_t VCardSetResumeEvent(uint32_t card, uint32_t event) {
    return withCard(card, [&](OpenCard& c) { return c.card->setResumeEvent(event), MIRROW_OK; });
}

extern "C" int32_t VCardTestResume(uint32_t card, uint8_t* resumed, uint32_t clear) {
    if (resumed) *resumed = 0;
    return withCard(card, [&](OpenCard& c) {
        // The handle is checked before the pointer, so a null pointer with an unknown handle gives
        // MIRROW_INVALID_HANDLE.
        if (!resumed) return MIRROW_INVALID_ARGUMENT;
        *resumed = c.card->testResume(clear != 0) ? 1 : 0;
        return MIRROW_OK;
    });
}
