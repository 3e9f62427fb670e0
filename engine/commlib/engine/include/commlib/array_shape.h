// The dimensions of a module array and the arithmetic of its positions. Dimension k has the
// indexes 0 to max(k); linear positions number the last dimension fastest:
//   linear = sum over k of index(k) * product over j > k of (max(j) + 1).
// The current indexes are the caller's (an array keeps them in its dimension variables, which
// the token expressions read); this class only computes with them.
//
// The number of positions is a 16-bit count everywhere the library passes it on, so an array
// of more than 65535 positions is refused rather than wrapping and addressing wrong elements.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "commlib/status.h"

class tvlArrayShape {
  public:
    static constexpr uint16_t kNoDimension = 0xFFFF;
    static constexpr uint32_t kMaxPositions = 0xFFFF;

    // TVL_FILE_FMT when the array would have more than kMaxPositions positions; the shape is
    // left unchanged then.
    TVLStatus assign(const std::vector<uint16_t>& maxima);

    uint16_t dimensions() const { return uint16_t(maxima_.size()); }
    // The highest dimension number; kNoDimension for an array without dimensions.
    uint16_t maxDimension() const { return uint16_t(maxima_.size() - 1); }
    // 0 for a dimension beyond maxDimension.
    uint16_t maxIndex(uint16_t dimension) const;
    // 1 for an array without dimensions (its one element).
    uint16_t size() const { return size_; }

    uint16_t linearIndex(std::span<const uint16_t> indexes) const;
    // TVL_INV_INDEX when `linear` is not below size(); the indexes are untouched then.
    TVLStatus setLinearIndex(uint16_t linear, std::span<uint16_t> indexes) const;
    // TVL_INV_DIM beyond the highest dimension, TVL_INV_INDEX above its maximum.
    TVLStatus setIndex(uint16_t index, uint16_t dimension, std::span<uint16_t> indexes) const;
    // One step along one dimension, with no carry into another: TVL_INV_INDEX at its maximum.
    TVLStatus nextIndex(uint16_t dimension, std::span<uint16_t> indexes) const;

    // The read plan: the highest index of every dimension at which `used` answers non-zero
    // for some position; all 0 when no position is used. `used` (linear position, answer) may
    // fail, which ends the walk with its status.
    TVLStatus usedMaxima(const std::function<TVLStatus(uint16_t, bool&)>& used,
                         std::vector<uint16_t>& maxima) const;
    // The next position of the box from 0 to `usedMaxima` in every dimension, last dimension
    // fastest (unused positions inside the box included): TVL_INV_INDEX once the box is
    // walked.
    static TVLStatus nextUsedPosition(std::span<const uint16_t> usedMaxima,
                                      std::span<uint16_t> indexes);

  private:
    std::vector<uint16_t> maxima_;
    uint16_t size_ = 1;
};
