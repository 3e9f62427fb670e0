// tvlBitSet: a growable array of bits (token numbers, listener kinds, visited operators, read
// requests). Bit n lies in byte n / 8 at position n % 8, least significant first; bit numbers
// are 16-bit, so the array never needs more than 8192 bytes. The array grows on demand: an
// empty set takes exactly what is asked, a set with bytes doubles until it is large enough;
// new bytes are clear.
#pragma once

#include <cstdint>

class tvlBitSet {
  public:
    // `bytes` initial bytes, all clear. With `defaultSet`, a test with a negative mode sets
    // the bit it finds clear.
    tvlBitSet(uint16_t bytes, short defaultSet);
    ~tvlBitSet();
    tvlBitSet(const tvlBitSet&) = delete;
    tvlBitSet& operator=(const tvlBitSet&) = delete;

    // Grows to at least `bytes`; false only when allocation failed (the set is unchanged).
    bool reserve(uint16_t bytes);
    // 1 when the bit was set already, else 0; a clear bit is then set when `mode` is
    // positive, or negative with the default-set flag on (mode 0 only tests). 0 and nothing
    // set when the array cannot grow to the bit.
    short test(uint16_t bit, short mode);
    void set(uint16_t bit, short on);
    // Clears every bit, keeping the size.
    void clearAll();

    uint16_t size() const { return size_; }

  private:
    short defaultSet_;
    uint8_t* bytes_ = nullptr;
    uint16_t size_ = 0;
};
