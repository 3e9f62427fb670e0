// What the box's trace items have in common: each is padded with zeros to whole granules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vci {

inline constexpr size_t kItemGranule = 6;

// Pads `item` with zeros to whole granules.
inline void padToGranules(std::vector<uint8_t>& item) {
    item.resize((item.size() + kItemGranule - 1) / kItemGranule * kItemGranule, 0);
}

}  // namespace vci
