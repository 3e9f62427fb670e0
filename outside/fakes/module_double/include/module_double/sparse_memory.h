// SparseMemory: the module double's memory, bytes at 32-bit addresses that exist only where a
// test or the module's own commands put them. Kept in pages, so that a calibration of hundreds
// of kilobytes costs no allocation per byte. Addresses wrap at 2^32. Not thread-safe: the double
// holds its lock around every call.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace moduledouble {

class SparseMemory {
  public:
    // The bytes at `address` on, which exist from now on.
    void set(uint32_t address, const uint8_t* bytes, std::size_t length);
    // `length` bytes of `value` at `address` on, which exist from now on.
    void fill(uint32_t address, uint32_t length, uint8_t value);
    // The bytes at `address` on that exist take the new values; the others stay absent.
    void overwrite(uint32_t address, const uint8_t* bytes, std::size_t length);
    // `length` bytes from `address`, `absent` where none exists.
    std::vector<uint8_t> read(uint32_t address, uint32_t length, uint8_t absent) const;

  private:
    static constexpr uint32_t kPageBits = 12;
    static constexpr uint32_t kPageSize = uint32_t(1) << kPageBits;
    struct Page {
        std::array<uint8_t, kPageSize> bytes{};
        std::bitset<kPageSize> present;
    };
    // Calls `f(page key, offset in page, count, offset in the run)` for each piece of the run
    // of `length` bytes from `address` that lies in one page.
    template <class F>
    static void eachPiece(uint32_t address, std::size_t length, F&& f);

    std::map<uint32_t, Page> pages_;
};

}  // namespace moduledouble
