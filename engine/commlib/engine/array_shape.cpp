// Position arithmetic of the module arrays (see array_shape.h).
#include "commlib/array_shape.h"

// Converts between the indexes of a multi-dimensional array and a single linear position in which
// the last dimension varies fastest. assign() sets the largest index of each dimension, so a
// dimension's extent is that value plus one. linearIndex() and setLinearIndex() undo each other
// for in-range indexes, and usedMaxima() walks all positions through the latter to find how far
// each dimension is really used. The current indexes live in the caller's spans, not in the shape.
TVLStatus tvlArrayShape::assign(const std::vector<uint16_t>& maxima) {
    uint32_t size = 1;
    for (uint16_t max : maxima) {
        size *= uint32_t(max) + 1;
        // Checked after each factor, before the product can grow further; a refused shape leaves
        // the previous one untouched.
        if (size > kMaxPositions) return TVL_FILE_FMT;
    }
    maxima_ = maxima;
    size_ = uint16_t(size);
    return TVL_NO_ERROR;
}

uint16_t tvlArrayShape::maxIndex(uint16_t dimension) const {
    return dimension < maxima_.size() ? maxima_[dimension] : 0;
}

uint16_t tvlArrayShape::linearIndex(std::span<const uint16_t> indexes) const {
    uint32_t linear = 0;
    // With maxima {2, 3} the extents are 3 and 4, so indexes {1, 2} give 1 * 4 + 2 = 6. The
    // indexes are not range-checked here.
    for (size_t k = 0; k < maxima_.size() && k < indexes.size(); ++k)
        linear = linear * (uint32_t(maxima_[k]) + 1) + indexes[k];
    return uint16_t(linear);
}

TVLStatus tvlArrayShape::setLinearIndex(uint16_t linear, std::span<uint16_t> indexes) const {
    if (linear >= size_) return TVL_INV_INDEX;
    uint32_t rest = linear;
    for (size_t k = maxima_.size(); k-- > 0;) {
        const uint32_t extent = uint32_t(maxima_[k]) + 1;
        // Position 6 with extents 3 and 4 gives 6 % 4 = 2, then 1 % 3 = 1. The division below also
        // runs for dimensions the span lacks, or the earlier indexes would come out wrong.
        if (k < indexes.size()) indexes[k] = uint16_t(rest % extent);
        rest /= extent;
    }
    return TVL_NO_ERROR;
}

TVLStatus tvlArrayShape::setIndex(uint16_t index, uint16_t dimension,
                                  std::span<uint16_t> indexes) const {
    if (dimension >= maxima_.size() || dimension >= indexes.size()) return TVL_INV_DIM;
    if (index > maxima_[dimension]) return TVL_INV_INDEX;
    indexes[dimension] = index;
    return TVL_NO_ERROR;
}

TVLStatus tvlArrayShape::nextIndex(uint16_t dimension, std::span<uint16_t> indexes) const {
    if (dimension >= maxima_.size() || dimension >= indexes.size()) return TVL_INV_DIM;
    if (indexes[dimension] >= maxima_[dimension]) return TVL_INV_INDEX;
    ++indexes[dimension];
    return TVL_NO_ERROR;
}

TVLStatus tvlArrayShape::usedMaxima(const std::function<TVLStatus(uint16_t, bool&)>& used,
                                    std::vector<uint16_t>& maxima) const {
    maxima.assign(maxima_.size(), 0);
    std::vector<uint16_t> indexes(maxima_.size(), 0);
    for (uint32_t linear = 0; linear < size_; ++linear) {
        setLinearIndex(uint16_t(linear), indexes);
        bool inUse = false;
        const TVLStatus s = used(uint16_t(linear), inUse);
        // On a failure the maxima found so far stay in the caller's vector.
        if (s != TVL_NO_ERROR) return s;
        if (!inUse) continue;
        for (size_t k = 0; k < indexes.size(); ++k)
            if (indexes[k] > maxima[k]) maxima[k] = indexes[k];
    }
    return TVL_NO_ERROR;
}

TVLStatus tvlArrayShape::nextUsedPosition(std::span<const uint16_t> usedMaxima,
                                          std::span<uint16_t> indexes) {
    if (indexes.empty() || usedMaxima.size() < indexes.size()) return TVL_INV_INDEX;
    size_t k = indexes.size() - 1;
    for (; k > 0; --k) {
        // Counts like an odometer: with used maxima {1, 2}, {0, 2} becomes {1, 0}. At the end, {1,
        // 2}, the call fails but has already reset the trailing indexes to 0.
        if (indexes[k] != usedMaxima[k]) break;
        indexes[k] = 0;
    }
    if (indexes[k] >= usedMaxima[k]) return TVL_INV_INDEX;
    ++indexes[k];
    return TVL_NO_ERROR;
}
