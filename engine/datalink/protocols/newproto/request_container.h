// Container: the list the new protocol's sets and packed requests keep their protocol requests
// in: a circular list with a cursor, walked first/next, whose items it does not own (clear and
// the destructor free only the nodes). `add` puts an item in front of the cursor and makes it
// the cursor; `removeCurrent` unlinks the cursor's node and moves on to the following one.
// `sort` orders the items by a "may stay in front of" relation (a stable sort: items the
// relation does not tell apart keep their order).
//
// Locks nothing: used under the set lock and on the service pass.
#pragma once

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "kernel/list.h"

namespace datalink {

template <class Item>
class Container {
  public:
    // a may stay in front of b.
    using OrderBefore = bool (*)(const Item* a, const Item* b);

    Container() : list_(listCreate()), cursor_(list_) {}
    virtual ~Container() { listDestroy(&list_); }
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    int16_t isValid() const { return list_ ? 1 : 0; }
    int16_t add(Item* item) {
        if (!item || !list_) return 0;
        ListNode* node = nullptr;
        if (!listAppend(cursor_, item, &node)) return 0;
        cursor_ = node;
        return 1;
    }
    void removeCurrent() {
        if (!list_ || cursor_ == list_) return;
        ListNode* following = cursor_->next;
        listUnlink(cursor_);
        cursor_ = following;
    }
    int16_t first() {
        if (!list_) return 0;
        cursor_ = list_->next;
        return cursor_ != list_;
    }
    int16_t next() {
        if (!list_) return 0;
        cursor_ = cursor_->next;
        return cursor_ != list_;
    }
    int16_t previous() {
        if (!list_) return 0;
        cursor_ = cursor_->prev;
        return cursor_ != list_;
    }
    Item* current() const {
        return list_ && cursor_ != list_ ? static_cast<Item*>(cursor_->data) : nullptr;
    }
    void last() {
        if (list_) cursor_ = list_->prev;
    }
    void toHead() { cursor_ = list_; }
    int16_t atEnd() const { return cursor_ == list_; }
    int16_t isEmpty() const { return !list_ || listIsEmpty(list_); }
    virtual void clear() {
        if (list_) listClear(list_);
        cursor_ = list_;
    }
    // Calls f on every item, front to back; f may not change the list.
    template <class F>
    void forEach(F f) const {
        if (!list_) return;
        for (ListNode* n = list_->next; n != list_; n = n->next) f(static_cast<Item*>(n->data));
    }
    int16_t sort(OrderBefore orderBefore) {
        if (!orderBefore) return 0;
        return sortWith([&](const Item* a, const Item* b) { return !orderBefore(b, a); });
    }
    // The same with a strict "goes in front of" relation.
    template <class Less>
    int16_t sortWith(Less less) {
        if (!list_) return 0;
        std::vector<Item*> items;
        forEach([&](Item* item) { items.push_back(item); });
        std::stable_sort(items.begin(), items.end(), less);
        size_t i = 0;
        for (ListNode* n = list_->next; n != list_; n = n->next) n->data = items[i++];
        first();
        return 1;
    }

  private:
    ListNode* list_;
    ListNode* cursor_;
};

}  // namespace datalink
