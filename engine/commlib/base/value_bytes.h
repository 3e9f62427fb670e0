// Helpers of the value sources: little-endian loads and stores of the data bytes, and the
// guard that holds the shared buffers of one or two values while an operation reads or
// writes them (two buffers are locked in address order, so two threads working on the same
// pair in opposite roles cannot deadlock).
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

#include "commlib/ref_count.h"
#include "commlib/value.h"

namespace commlib_detail {

inline uint32_t loadLe(const unsigned char* p, int width) {
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

inline void storeLe(unsigned char* p, int width, uint32_t v) {
    for (int i = 0; i < width; ++i, v >>= 8) p[i] = uint8_t(v);
}

// Width in bytes of an integer type; 0 for the other types.
inline int integerWidth(TVLDataType t) {
    switch (t) {
        case TVL_ANY8:
        case TVL_UCHAR:
        case TVL_CHAR:
            return 1;
        case TVL_ANY16:
        case TVL_USHORT:
        case TVL_SHORT:
            return 2;
        case TVL_ANY32:
        case TVL_ULONG:
        case TVL_LONG:
            return 4;
        default:
            return 0;
    }
}

class BufferGuard {
  public:
    explicit BufferGuard(const tvlValue& a) : BufferGuard(a.buffer(), nullptr) {}
    BufferGuard(const tvlValue& a, const tvlValue& b) : BufferGuard(a.buffer(), b.buffer()) {}
    ~BufferGuard() {
        if (second_ != nullptr) second_->Unlock();
        if (first_ != nullptr) first_->Unlock();
    }
    BufferGuard(const BufferGuard&) = delete;
    BufferGuard& operator=(const BufferGuard&) = delete;

  private:
    BufferGuard(const tvlAllocRef* a, const tvlAllocRef* b) {
        if (a == b) b = nullptr;
        if (a == nullptr) std::swap(a, b);
        if (b != nullptr && std::less<>()(b, a)) std::swap(a, b);
        if (a != nullptr && a->Lock()) first_ = a;
        if (b != nullptr && b->Lock()) second_ = b;
    }
    const tvlAllocRef* first_ = nullptr;
    const tvlAllocRef* second_ = nullptr;
};

}  // namespace commlib_detail
