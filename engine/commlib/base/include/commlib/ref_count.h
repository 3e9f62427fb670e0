// Reference counting of the library's shared objects.
//
// tvlRefCount counts the holders of an object; an object made with the self-delete flag
// deletes itself when release brings the count to 0, unless the caller asks to keep it
// (the token elements and the item value cache delete such objects themselves). Counts are
// atomic and never wrap: a count that reached its maximum stays there, and the object is
// then kept for the life of the process instead of being freed under a holder.
//
// tvlAllocRef is the lockable, counted byte buffer behind long texts and byte strings of
// values and behind every tvlString. It is made with count 0; the creator takes the first
// reference. reserve is its only allocation path: it grows to exactly what is asked, never
// shrinks, and zero-fills the new bytes. Whoever changes bytes of a buffer that has more
// than one holder first takes a private copy (the copy constructor).
#pragma once

#include <atomic>
#include <cstdint>

#include "commlib/sync.h"

class tvlRefCount {
  public:
    explicit tvlRefCount(short selfDelete) : selfDelete_(selfDelete) {}
    virtual ~tvlRefCount() = default;

    // The new count.
    virtual uint32_t addRef();
    // A count of 0 returns 0 and changes nothing. Otherwise the count drops by one; at 0,
    // with the self-delete flag set and `keep` 0, the object deletes itself. The new count.
    virtual uint32_t release(short keep);

    uint32_t count() const { return count_.load(std::memory_order_acquire); }

  protected:
    tvlRefCount(const tvlRefCount&) = delete;
    tvlRefCount& operator=(const tvlRefCount&) = delete;

  private:
    std::atomic<uint32_t> count_{0};
    short selfDelete_;
};

class tvlAllocRef : public tvlRefCount, public tvlSynchronous {
  public:
    explicit tvlAllocRef(uint16_t size);
    // A new buffer of the other's capacity holding its bytes (empty when that allocation
    // failed). The caller holds the other's lock.
    tvlAllocRef(const tvlAllocRef& other);
    ~tvlAllocRef() override;
    tvlAllocRef& operator=(const tvlAllocRef&) = delete;

    // Grows the capacity to at least `n` bytes under the buffer's lock; 0 (and the buffer
    // unchanged) when the bytes cannot be allocated.
    short reserve(uint16_t n);

    // The buffer to write for a holder of `buffer`: the buffer itself while it has no other
    // holder, else a private copy holding the caller's reference instead (the caller's
    // reference on the shared buffer is released). Null, and nothing changed, when the copy
    // cannot be made.
    static tvlAllocRef* unshare(tvlAllocRef* buffer);

    uint8_t* data() const { return data_; }
    uint16_t capacity() const { return capacity_; }

  private:
    uint8_t* data_ = nullptr;
    uint16_t capacity_ = 0;
};
