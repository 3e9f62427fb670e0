// BufferMap: the caller buffers of one request container, per request id one chain ordered by
// offset. Reads register where their answers go (several reads of one item may overlap; an
// answer is scattered into every buffer it covers); writes register their data, which the
// write requests gather. Once a request took a position in a chain, the chain is busy and
// takes no more buffers (the positions would move). The caller buffers are never freed here.
//
// Locks nothing: filled under the set lock, read and written on the service pass.
#pragma once

#include <cstdint>

#include "kernel/list.h"
#include "protocols/message_chain.h"

namespace datalink {

// Where a request's data lie: the chain of its id and a position in it.
struct DataPosition {
    MessageChain* chain = nullptr;
    ChainPosition at;
};

class BufferMap {
  public:
    BufferMap();
    ~BufferMap();
    BufferMap(const BufferMap&) = delete;
    BufferMap& operator=(const BufferMap&) = delete;

    int16_t valid() const { return list_ ? 1 : 0; }
    // The chain of the id, made on first use; none without memory.
    MessageChain* chain(uint32_t id);
    // The offset's position in the id's chain; the chain is busy from now on. False without
    // memory.
    bool position(uint32_t id, uint32_t offset, DataPosition* out);
    // Adds a caller buffer (its bytes first copied into the buffers already there that it
    // overlaps); false when the chain is busy or memory is short.
    bool registerBuffer(uint32_t id, uint32_t offset, uint8_t* buffer, uint32_t length);
    void clearAll();

  private:
    struct Entry;
    Entry* find(uint32_t id) const;
    ListNode* list_ = nullptr;
};

}  // namespace datalink
