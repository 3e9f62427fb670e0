// The driver's known devices and open cards (driver_state.h).
#include "driver_state.h"

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "win/install_root.h"

namespace mirrow {

// Created on first use, which C++ makes safe between threads; its contents still need state.lock.
DriverState& driverState() {
    static DriverState state;
    return state;
}

bool driverPresent() {
    return !cardsim::readCardConfigs().empty();
}

std::vector<Device> knownDevicesLocked(DriverState& state) {
    std::vector<Device> out;
    // A new install root empties the three lists but not state.open, whose entries carry their own
    // root.
    if (const std::string root = win::installRoot().string(); root != state.root) {
        state.root = root;
        state.discarded.clear();
        state.renamed.clear();
        state.registered.clear();
    }
    const std::vector<cardsim::CardConfig> cards = cardsim::readCardConfigs();
    for (size_t i = 0; i < cards.size(); ++i) {
        const cardsim::CardConfig& c = cards[i];
        auto same = [&](const std::string& n) { return base::ansiEqualNoCase(n, c.name); };
        // Skipping does not renumber: with the first card discarded, the second keeps index 1 and
        // handle 0x102.
        if (std::any_of(state.discarded.begin(), state.discarded.end(), same)) continue;
        Device d;
        d.name = c.name;
        // No break here, so the latest rename of a card wins.
        for (const auto& [from, to] : state.renamed)
            if (same(from)) d.name = to;
        d.id = c.id;
        d.memAddress = c.memAddress;
        d.memSize = c.memSize;
        d.irq = c.irq;
        if (c.portBase) d.ports = {c.portBase};
        d.serial = c.serial;
        d.configIndex = static_cast<int32_t>(i);
        out.push_back(d);
    }
    out.insert(out.end(), state.registered.begin(), state.registered.end());
    // Registered devices come last and are the first to be cut off.
    if (out.size() > MIRROW_MAX_DEVICES) out.resize(MIRROW_MAX_DEVICES);
    return out;
}

// The same handle can be open under two roots, so both must match. The pointer lasts only until
// state.open changes.
OpenCard* openCardLocked(DriverState& state, uint32_t handle) {
    const std::string root = win::installRoot().string();
    for (auto& [h, card] : state.open)
        if (h == handle && card.root == root) return &card;
    return nullptr;
}

void copyText(char* buffer, uint32_t size, const std::string& text) {
    if (!buffer || size == 0) return;
    // Size 4 turns "no error" into "no " plus the terminator.
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace mirrow
