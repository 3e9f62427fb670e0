// SparseMemory; see module_double/sparse_memory.h.
#include "module_double/sparse_memory.h"

#include <algorithm>

namespace moduledouble {

// Cuts a range into pieces that each lie within one page and calls f with the page's key, the
// offset in it, the piece's size and its position in the caller's buffer. Four bytes starting two
// before a page's end give sizes 2 and 2 at positions 0 and 2. A length of 0 calls nothing.
template <class F>
void SparseMemory::eachPiece(uint32_t address, std::size_t length, F&& f) {
    std::size_t done = 0;
    while (done < length) {
        // The cast wraps at 32 bits: two bytes from 0xFFFFFFFF continue at address 0.
        const uint32_t at = uint32_t(address + done);
        const uint32_t offset = at & (kPageSize - 1);
        const std::size_t count = std::min<std::size_t>(kPageSize - offset, length - done);
        f(at >> kPageBits, offset, count, done);
        done += count;
    }
}

void SparseMemory::set(uint32_t address, const uint8_t* bytes, std::size_t length) {
    eachPiece(address, length,
              [&](uint32_t key, uint32_t offset, std::size_t count, std::size_t from) {
                  // Indexing creates the page on first use; only the bytes marked present below
                  // count as existing.
                  Page& page = pages_[key];
                  std::copy_n(bytes + from, count, page.bytes.begin() + offset);
                  for (std::size_t i = 0; i < count; ++i) page.present.set(offset + i);
              });
}

void SparseMemory::fill(uint32_t address, uint32_t length, uint8_t value) {
    eachPiece(address, length, [&](uint32_t key, uint32_t offset, std::size_t count, std::size_t) {
        Page& page = pages_[key];
        std::fill_n(page.bytes.begin() + offset, count, value);
        for (std::size_t i = 0; i < count; ++i) page.present.set(offset + i);
    });
}

// Changes present bytes only. It looks pages up with find, because indexing would create empty
// ones.
void SparseMemory::overwrite(uint32_t address, const uint8_t* bytes, std::size_t length) {
    eachPiece(address, length,
              [&](uint32_t key, uint32_t offset, std::size_t count, std::size_t from) {
                  const auto found = pages_.find(key);
                  if (found == pages_.end()) return;
                  Page& page = found->second;
                  for (std::size_t i = 0; i < count; ++i)
                      if (page.present.test(offset + i)) page.bytes[offset + i] = bytes[from + i];
              });
}

// Starts with every byte as the absent value and replaces those that are present, so gaps inside a
// page read the same as missing pages.
std::vector<uint8_t> SparseMemory::read(uint32_t address, uint32_t length, uint8_t absent) const {
    std::vector<uint8_t> out(length, absent);
    eachPiece(address, length,
              [&](uint32_t key, uint32_t offset, std::size_t count, std::size_t from) {
                  const auto found = pages_.find(key);
                  if (found == pages_.end()) return;
                  const Page& page = found->second;
                  for (std::size_t i = 0; i < count; ++i)
                      if (page.present.test(offset + i)) out[from + i] = page.bytes[offset + i];
              });
    return out;
}

}  // namespace moduledouble
