// The shared connection table's byte layout: which process holds which interface, in named
// shared memory that every process loading the same library maps. Read and written field by
// field (little-endian), never as a struct:
//
//   0  u32 version (1)      4  u32 entry count
//   8 + 24*i  entry i:  0 u16 type, 2 padding, 4 u32 address, 8 u32 owner pid,
//                       12 u32 requester pid, 16 u32 request state, 20 u32 request number
//
// A free entry is {0, 0xFFFFFFFF, 0, 0, 10, 0}. An entry counts as taken while it has an
// owner, so a key with type code 0 ("any model") can be held like any other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace layers {

inline constexpr uint32_t kSharedTableVersion = 1;
inline constexpr size_t kSharedHeaderSize = 8;
inline constexpr size_t kSharedEntrySize = 24;
inline constexpr uint32_t kRequestIdle = 10;
inline constexpr uint32_t kRequestRelease = 12;

inline constexpr size_t sharedTableSize(uint32_t entries) {
    return kSharedHeaderSize + kSharedEntrySize * entries;
}

struct SharedEntry {
    uint16_t type = 0;
    uint32_t address = 0xFFFFFFFFu;
    uint32_t owner = 0;
    uint32_t requester = 0;
    uint32_t requestState = kRequestIdle;
    uint32_t requestNumber = 0;

    static SharedEntry taken(uint16_t type, uint32_t address, uint32_t owner) {
        return SharedEntry{type, address, owner, 0, kRequestIdle, 0};
    }
    bool free() const { return owner == 0 && type == 0; }
    bool hasKey(uint16_t t, uint32_t a) const { return !free() && type == t && address == a; }
    bool operator==(const SharedEntry&) const = default;
};

// A mapped view of the table. The caller holds the table's mutex for every access.
class SharedTableView {
  public:
    explicit SharedTableView(uint8_t* base) : base_(base) {}

    uint32_t version() const;
    uint32_t count() const;
    // Writes version 1, the count and `count` free entries.
    void initialise(uint32_t count);

    SharedEntry entry(uint32_t index) const;
    void setEntry(uint32_t index, const SharedEntry& e);
    void clearEntry(uint32_t index) { setEntry(index, SharedEntry{}); }
    // Request state idle, no requester, no request number; type, address and owner stay.
    void resetRequest(uint32_t index);

  private:
    uint8_t* at(uint32_t index) const {
        return base_ + kSharedHeaderSize + kSharedEntrySize * index;
    }
    uint8_t* base_;
};

}  // namespace layers
