// The driver's process-wide state: the devices it knows (the configured simulated cards, less
// those discarded, plus those registered in this process) and the cards this process has
// open, by handle. Every call takes the one lock of this state.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cardsim/card_config.h"
#include "cardsim/simulated_card.h"
#include "mirrow/mirrow.h"

namespace mirrow {

inline constexpr uint32_t kHandleBase = 0x100;

// A device as the snapshot lists it.
struct Device {
    std::string name;
    std::string id;
    uint32_t memAddress = 0;
    uint32_t memSize = 0;
    uint32_t irq = 0;
    std::vector<uint32_t> ports;
    uint32_t serial = 0;
    int32_t configIndex = -1;  // place in MIRROW.INI, -1 for a registered device
};

// The driver-side trace of an open card.
struct TraceReader {
    bool active = false;
    uint32_t ring = 0, size = 0, writeIndex = 0, wrap = 0;
    uint32_t readIndex = 0;
    uint8_t ownWrap = 0;
};

struct OpenCard {
    std::string root;  // install root the card belongs to
    std::unique_ptr<cardsim::SimulatedCard> card;
    int32_t opens = 0;
    uint32_t interruptEvent = 0;
    uint32_t namedEvent = 0;  // opened by VCardSetIntEventName, closed with the card
    TraceReader trace;
};

// The devices registered, discarded and renamed belong to the install root they were made
// under; a process that moves to another root (tests) starts that root's lists afresh.
struct DriverState {
    std::mutex lock;
    std::string root;
    std::vector<std::string> discarded;  // configured names discarded in this process
    std::vector<std::pair<std::string, std::string>> renamed;  // configured name -> new name
    std::vector<Device> registered;
    std::vector<std::pair<uint32_t, OpenCard>> open;  // by handle
};

DriverState& driverState();

// Whether any card is configured (else the library answers as with no driver).
bool driverPresent();
// The devices the driver knows now, in snapshot order. Under the lock.
std::vector<Device> knownDevicesLocked(DriverState& state);
// The open card of a handle under the current install root; nullptr when none. Under the lock.
OpenCard* openCardLocked(DriverState& state, uint32_t handle);

// Runs `call` on the open card of `handle` under the driver's lock; MIRROW_NO_DRIVER without
// a driver, MIRROW_INVALID_HANDLE when no card of this process has the handle.
template <class Call>
int32_t withCard(uint32_t handle, Call call) {
    if (!driverPresent()) return MIRROW_NO_DRIVER;
    DriverState& state = driverState();
    std::lock_guard guard(state.lock);
    OpenCard* card = openCardLocked(state, handle);
    return card ? call(*card) : MIRROW_INVALID_HANDLE;
}

// Copies text into buffer (at most size - 1 characters and a terminator).
void copyText(char* buffer, uint32_t size, const std::string& text);

}  // namespace mirrow
