// 16-bit handle tables: the checked handles by which callers name devices, sets, link entries,
// attachments, mailboxes and events.
//
// A table has a power-of-two number of entries; a handle is (size × seed + index) truncated to
// 16 bits, so that the handle modulo the size gives back its entry, and the seed is redrawn for
// every handle made. Seeds come from the process's random generator (kernel/random.h), seeded
// with the tick count when a table is first used; a seed is never 0 and a handle is never 0
// (a draw that would make 0 is drawn again). A removed handle does not resolve again until its
// entry is reused under the same seed, which makes an immediate repeat unlikely but possible.
//
// Every operation takes the table's lock channel (35 for a table that its owner locks).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace datalink {

struct HandleTable {
    struct Entry {
        void* pointer = nullptr;
        uint16_t word = 0;  // the live handle while used, the next free index while free
    };

    HandleTable(uint16_t size, int32_t channel);

    std::vector<Entry> entries;
    uint16_t seed = 0;      // 0: not yet initialised
    uint16_t freeHead = 0;  // equal to size when full
    const uint16_t size;
    const int32_t channel;
};

// A table of its own for an owner (a link entry's attachments); none without memory.
std::unique_ptr<HandleTable> hdlCreate(uint16_t size, int32_t channel);

// A new handle, or 0 when the table is full or the pointer is none.
uint16_t hdlAdd(HandleTable& table, void* pointer);
// 1 removed; 0 when the handle is not live.
int16_t hdlRemove(HandleTable& table, uint16_t handle);
// The pointer of a live handle, or none.
void* hdlLookup(HandleTable& table, uint16_t handle);
// 1 when no entry is free.
int16_t hdlIsFull(HandleTable& table);
// Every live handle, in slot order.
std::vector<uint16_t> hdlLiveHandles(HandleTable& table);

template <class T>
T* hdlLookupAs(HandleTable& table, uint16_t handle) {
    return static_cast<T*>(hdlLookup(table, handle));
}

}  // namespace datalink
