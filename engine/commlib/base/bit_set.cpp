// The growable bit set.
#include "commlib/bit_set.h"

#include <cstring>
#include <new>

tvlBitSet::tvlBitSet(uint16_t bytes, short defaultSet) : defaultSet_(defaultSet) {
    // The result is dropped; after a failed allocation, test and set try to reserve again.
    reserve(bytes);
}

tvlBitSet::~tvlBitSet() {
    delete[] bytes_;
}

bool tvlBitSet::reserve(uint16_t bytes) {
    if (bytes <= size_) return true;
    // Doubling keeps regrowth rare: from 4 bytes, a request for 9 gives 16. The 32-bit type lets
    // 40000 double to 80000 before the cap at 65535.
    uint32_t grown = size_;
    if (grown == 0)
        grown = bytes;
    else
        while (grown < bytes) grown *= 2;
    if (grown > UINT16_MAX) grown = UINT16_MAX;
    auto* array = new (std::nothrow) uint8_t[grown];
    // Nothing has changed yet, so a failure keeps the old bits.
    if (array == nullptr) return false;
    if (size_ > 0) std::memcpy(array, bytes_, size_);
    std::memset(array + size_, 0, grown - size_);
    delete[] bytes_;
    bytes_ = array;
    size_ = uint16_t(grown);
    return true;
}

// Returns the state before the call. A clear bit is then set if mode is positive, or if mode is
// negative and defaultSet_ is nonzero. Even a pure read may grow the array.
short tvlBitSet::test(uint16_t bit, short mode) {
    const uint16_t byte = bit / 8;
    if (!reserve(uint16_t(byte + 1))) return 0;
    const uint8_t mask = uint8_t(1u << (bit % 8));
    if (bytes_[byte] & mask) return 1;
    if (mode > 0 || (mode < 0 && defaultSet_)) bytes_[byte] |= mask;
    return 0;
}

void tvlBitSet::set(uint16_t bit, short on) {
    const uint16_t byte = bit / 8;
    if (!reserve(uint16_t(byte + 1))) return;
    const uint8_t mask = uint8_t(1u << (bit % 8));
    if (on)
        bytes_[byte] |= mask;
    else
        bytes_[byte] &= uint8_t(~mask);
}

void tvlBitSet::clearAll() {
    if (size_ > 0) std::memset(bytes_, 0, size_);
}
