// Values that a message-services object hands out as copies or shared references, each with
// its own small lock.
//
// The objects are free-threaded and their properties are not serialised against each other:
// a receiver may read a message while its sender still writes it. Numbers are atomics; a
// string or an object reference is swapped under a lock, so a concurrent put and get never
// frees what the other is copying. No lock is held while another object is called.
#pragma once

#include <atomic>
#include <mutex>

#include "com/bstr.h"
#include "com/guid.h"
#include "com/ptr.h"

namespace postlet {

// The numbers stand alone (no other value is published through them): they are read and
// written relaxed.
inline constexpr auto kRelaxed = std::memory_order_relaxed;

// A string stored up to its first NUL and read back as a new copy of its whole length; null
// stays null.
class StoredText {
  public:
    StoredText() = default;
    explicit StoredText(com::Bstr initial) : text_(std::move(initial)) {}

    // A new copy of the stored string (null when none); E_OUTOFMEMORY, raised with `iid`, when
    // it cannot be made.
    BSTR copy(REFIID iid) const;
    // Stores a copy of `text`; when that cannot be made the property is left null and
    // E_OUTOFMEMORY is raised with `iid`. The very string already stored changes nothing.
    void set(BSTR text, REFIID iid);

  private:
    mutable std::mutex lock_;
    com::Bstr text_;
};

// One reference to another object, or null.
template <class I>
class StoredRef {
  public:
    com::Ptr<I> get() const {
        std::lock_guard guard(lock_);
        return ref_;
    }
    // The previous reference is released after the lock is left.
    void set(com::Ptr<I> ref) {
        {
            std::lock_guard guard(lock_);
            ref_.swap(ref);
        }
    }

  private:
    mutable std::mutex lock_;
    com::Ptr<I> ref_;
};

}  // namespace postlet
