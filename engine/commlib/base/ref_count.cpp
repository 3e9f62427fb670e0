// Counted objects and the counted byte buffer. The count saturates instead of wrapping: an
// object whose count reached the maximum is never freed, which is safe where freeing it under
// a holder would not be.
#include "commlib/ref_count.h"

#include <cstring>
#include <limits>
#include <new>

namespace {
// Counts references with compare-and-swap loops, and lets holders of a shared byte buffer get a
// private copy through unshare. The buffer's storage changes under its own lock, while the count
// needs none.
constexpr uint32_t kPinned = std::numeric_limits<uint32_t>::max();
}

uint32_t tvlRefCount::addRef() {
    uint32_t c = count_.load(std::memory_order_relaxed);
    while (c != kPinned && !count_.compare_exchange_weak(c, c + 1, std::memory_order_relaxed)) {
    }
    return c == kPinned ? kPinned : c + 1;
}

uint32_t tvlRefCount::release(short keep) {
    uint32_t c = count_.load(std::memory_order_relaxed);
    do {
        // Taking one from 0 would wrap to kPinned, so a zero count stays as it is.
        if (c == 0 || c == kPinned) return c;
    } while (!count_.compare_exchange_weak(c, c - 1, std::memory_order_acq_rel,
                                           std::memory_order_relaxed));
    // Only the call that moves the count from 1 to 0 gets here. The return below uses the local c,
    // as the object may be gone.
    if (c - 1 == 0 && selfDelete_ && !keep) delete this;
    return c - 1;
}

tvlAllocRef::tvlAllocRef(uint16_t size) : tvlRefCount(1) {
    reserve(size);
}

tvlAllocRef::tvlAllocRef(const tvlAllocRef& other) : tvlRefCount(1), tvlSynchronous() {
    if (reserve(other.capacity_) && capacity_ == other.capacity_ && capacity_ > 0)
        std::memcpy(data_, other.data_, capacity_);
}

tvlAllocRef::~tvlAllocRef() {
    tvlLock lock(*this);
    delete[] data_;
    data_ = nullptr;
    capacity_ = 0;
}

short tvlAllocRef::reserve(uint16_t n) {
    tvlLock lock(*this);
    if (capacity_ >= n) return 1;
    auto* bytes = new (std::nothrow) uint8_t[n];
    if (bytes == nullptr) return 0;
    if (capacity_ > 0) std::memcpy(bytes, data_, capacity_);
    // Bytes beyond the old capacity start as zero.
    std::memset(bytes + capacity_, 0, size_t(n - capacity_));
    delete[] data_;
    data_ = bytes;
    capacity_ = n;
    return 1;
}

tvlAllocRef* tvlAllocRef::unshare(tvlAllocRef* buffer) {
    if (buffer->count() <= 1) return buffer;
    tvlAllocRef* copy;
    {
        // The copy constructor does not lock its source, so the lock is taken here to keep data_
        // and capacity_ matched.
        tvlLock lock(*buffer);
        copy = new (std::nothrow) tvlAllocRef(*buffer);
    }
    // A smaller capacity reveals that the copy's own allocation failed; the caller then keeps its
    // reference to the old buffer.
    if (copy == nullptr || copy->capacity() != buffer->capacity()) {
        delete copy;
        return nullptr;
    }
    copy->addRef();
    buffer->release(0);
    return copy;
}
