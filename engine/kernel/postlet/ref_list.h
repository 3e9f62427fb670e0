// What the two collections of the library share: an ordered list of object references behind a
// small lock, and the snapshot enumerator their `_NewEnum` hands out.
//
// The lock only guards the list itself: walks that call the elements work on a snapshot, so
// no lock is held while another object runs.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "com/enum_variant.h"
#include "com/ptr.h"
#include "com/variant.h"

namespace postlet {

template <class I>
class RefList {
  public:
    std::vector<com::Ptr<I>> snapshot() const {
        std::lock_guard guard(lock_);
        return items_;
    }
    int32_t count() const {
        std::lock_guard guard(lock_);
        return static_cast<int32_t>(items_.size());
    }
    // The element at a 1-based index; false when the index is outside 1..count.
    bool at(int32_t index, com::Ptr<I>& out) const {
        std::lock_guard guard(lock_);
        if (index < 1 || static_cast<std::size_t>(index) > items_.size()) return false;
        out = items_[static_cast<std::size_t>(index) - 1];
        return true;
    }
    void append(com::Ptr<I> item) {
        std::lock_guard guard(lock_);
        items_.push_back(std::move(item));
    }
    // The elements are released after the lock is left.
    void clear() {
        std::vector<com::Ptr<I>> old;
        {
            std::lock_guard guard(lock_);
            old.swap(items_);
        }
    }

  private:
    mutable std::mutex lock_;
    std::vector<com::Ptr<I>> items_;
};

// The IDispatch of each item, in order, as VT_DISPATCH values (each with its own reference);
// false when an item gives no IDispatch.
template <class I>
bool dispatchValues(const std::vector<com::Ptr<I>>& items, std::vector<com::Variant>& values) {
    values.clear();
    values.reserve(items.size());
    for (const com::Ptr<I>& item : items) {
        com::Ptr<IDispatch> dispatch;
        if (!item || FAILED(item->QueryInterface(iidOf<IDispatch>(), dispatch.putVoid())) ||
            !dispatch)
            return false;
        values.emplace_back(dispatch.get());
    }
    return true;
}

// A snapshot enumerator over `values`, handed out as IUnknown with one reference for the
// caller; E_OUTOFMEMORY is raised with `iid` when it cannot be made.
IUnknown* newEnumerator(std::vector<com::Variant> values, REFIID iid);

}  // namespace postlet
