// The setup record buffers.
#include "manager_state.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace olmstave {
namespace {

// The ids have gaps, so an id cannot index the buffers itself: id 7 sits at slot 5.
size_t slotOf(uint8_t id) {
    const auto it = std::find(kRecordIds.begin(), kRecordIds.end(), id);
    if (it == kRecordIds.end()) throw std::out_of_range("no setup record " + std::to_string(id));
    return size_t(it - kRecordIds.begin());
}

}  // namespace

SetupRecords::SetupRecords() {
    // Every buffer has its record's full length from the start, while held() stays false until
    // markHeld() is called.
    for (auto& profile : buffers_)
        for (size_t i = 0; i < kRecordIds.size(); ++i)
            profile[i].assign(recordLength(kRecordIds[i]), 0);
}

std::vector<uint8_t>& SetupRecords::record(uint8_t profile, uint8_t id) {
    if (profile != 1 && profile != 2)
        throw std::out_of_range("no profile " + std::to_string(profile));
    return buffers_[profile - 1][slotOf(id)];
}

const std::vector<uint8_t>& SetupRecords::record(uint8_t profile, uint8_t id) const {
    // The other overload only looks the buffer up, so casting const away changes nothing.
    return const_cast<SetupRecords*>(this)->record(profile, id);
}

bool SetupRecords::held(uint8_t profile, uint8_t id) const {
    // Called only for its checks: a bad profile or id throws before held_ is indexed.
    record(profile, id);
    return held_[profile - 1][slotOf(id)];
}

void SetupRecords::markHeld(uint8_t profile, uint8_t id) {
    record(profile, id);
    held_[profile - 1][slotOf(id)] = true;
}

}  // namespace olmstave
