/*
 * Maps 16-bit handles to pointers, with the free entries chained by index through the same word
 * that holds a used entry's handle. hdlAdd takes the entry at the head of the chain and hdlRemove
 * puts it back there, so the entry freed last is reused first. The chain is built by the first
 * hdlAdd or hdlIsFull; until then each word is 0 and no handle matches.
 */
#include "kernel/handle_table.h"

#include <new>

#include "base/clock.h"
#include "kernel/os_lock.h"
#include "kernel/random.h"

namespace datalink {
namespace {

// The remainder is 0 to 65534, so the seed is 1 to 65535 and never the 0 that marks a table as not
// initialised.
uint16_t drawSeed() {
    return uint16_t(uint32_t(osRandom()) % 65535u + 1u);
}

void initialiseLocked(HandleTable& table) {
    if (table.seed != 0) return;
    osSeedRandom(base::tickCount() & 0xFFFFu);
    table.seed = drawSeed();
    table.freeHead = 0;
    // The last entry's word equals the size, which ends the chain: with 256 entries, entry 255
    // holds 256.
    for (uint16_t i = 0; i < table.size; ++i) table.entries[i] = {nullptr, uint16_t(i + 1)};
}

uint16_t makeHandleLocked(HandleTable& table, uint16_t index) {
    for (;;) {
        uint16_t seed = table.seed;
        table.seed = drawSeed();
        // With size 256, seed 3 and index 5 the handle is 773, and 773 % 256 gives 5 again. Seed
        // 256 with index 0 makes 65536, which truncates to 0 and is drawn again.
        auto handle = uint16_t(uint32_t(table.size) * seed + index);
        if (handle != 0) return handle;
    }
}

}  // namespace

HandleTable::HandleTable(uint16_t tableSize, int32_t lockChannel)
    : entries(tableSize), size(tableSize), channel(lockChannel) {}

std::unique_ptr<HandleTable> hdlCreate(uint16_t size, int32_t channel) {
    try {
        return std::make_unique<HandleTable>(size, channel);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

uint16_t hdlAdd(HandleTable& table, void* pointer) {
    ChannelLock lock(table.channel);
    if (!lock.taken()) return 0;
    initialiseLocked(table);
    if (table.freeHead >= table.size || !pointer) return 0;
    uint16_t index = table.freeHead;
    uint16_t handle = makeHandleLocked(table, index);
    // The head must move on before the entry is overwritten, because the word still holds the next
    // free index.
    table.freeHead = table.entries[index].word;
    table.entries[index] = {pointer, handle};
    return handle;
}

int16_t hdlRemove(HandleTable& table, uint16_t handle) {
    ChannelLock lock(table.channel);
    if (!lock.taken() || handle == 0) return 0;
    HandleTable::Entry& entry = table.entries[handle % table.size];
    // The pointer test matters for a free entry whose word happens to equal the handle: in a table
    // of 256, entry 0 at the end of the chain holds 256, and handle 256 leads to entry 0.
    if (entry.word != handle || !entry.pointer) return 0;
    entry = {nullptr, table.freeHead};
    table.freeHead = uint16_t(handle % table.size);
    return 1;
}

void* hdlLookup(HandleTable& table, uint16_t handle) {
    ChannelLock lock(table.channel);
    if (!lock.taken() || handle == 0) return nullptr;
    const HandleTable::Entry& entry = table.entries[handle % table.size];
    return entry.word == handle ? entry.pointer : nullptr;
}

int16_t hdlIsFull(HandleTable& table) {
    ChannelLock lock(table.channel);
    // A lock that cannot be had answers full, just as hdlAdd would then answer 0.
    if (!lock.taken()) return 1;
    initialiseLocked(table);
    return table.freeHead >= table.size ? 1 : 0;
}

std::vector<uint16_t> hdlLiveHandles(HandleTable& table) {
    std::vector<uint16_t> handles;
    ChannelLock lock(table.channel);
    if (!lock.taken()) return handles;
    for (const HandleTable::Entry& entry : table.entries)
        if (entry.pointer) handles.push_back(entry.word);
    return handles;
}

}  // namespace datalink
