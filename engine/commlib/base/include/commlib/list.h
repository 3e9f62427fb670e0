// tvlList: an ordered list of untyped pointers (children, listeners, open files, pending
// work), kept as a circular singly linked chain whose tail points at the head. Elements are
// compared by identity and never owned. A list holds at most 65535 elements: a further
// insertion gives TVL_MEM_ERR.
//
// tvlListIterator walks a list forwards. It is not told of changes to its list: a caller
// that removes elements while walking restarts from first().
#pragma once

#include <cstdint>

#include "commlib/status.h"

class tvlList {
  public:
    struct Node {
        void* element;
        Node* next;
    };

    tvlList() = default;
    ~tvlList() { clear(); }
    tvlList(const tvlList&) = delete;
    tvlList& operator=(const tvlList&) = delete;

    TVLStatus append(void* element);
    // After the first node holding `anchor`; at the front when the anchor is null or absent.
    TVLStatus insertAfter(void* element, void* anchor);
    // So that the element ends at `index`; index == count appends, above it TVL_INV_POS.
    TVLStatus insertAt(void* element, uint16_t index);
    // Unlinks the first node holding the element; TVL_NO_VAL when absent.
    TVLStatus remove(void* element);
    // TVL_NO_VAL when the index is not below the count.
    TVLStatus removeAt(uint16_t index);
    short contains(void* element) const;
    // Frees the nodes (not the elements).
    void clear();

    uint16_t count() const { return count_; }
    Node* head() const { return tail_ != nullptr ? tail_->next : nullptr; }
    Node* tail() const { return tail_; }

  private:
    // Links a new node after `prev` (null: at the front of the list).
    TVLStatus linkAfter(Node* prev, void* element);
    // Unlinks prev->next (prev null: the head).
    void unlinkAfter(Node* prev);

    uint16_t count_ = 0;
    Node* tail_ = nullptr;
};

class tvlListIterator {
  public:
    explicit tvlListIterator(const tvlList& list) : list_(&list) {}

    // The head element (index 0), or null (index -1) for an empty list.
    void* first();
    // The tail element (index count - 1), or null.
    void* last();
    // The element after the current one; null and index -1 after the tail or when the
    // iterator stands nowhere.
    void* next();
    // The element at `index`, walking forward from the current position when the index is
    // not behind it; null and index -1 when the index is not below the count.
    void* at(uint16_t index);

    // Index of the current element; -1 when the iterator stands nowhere.
    int32_t index() const { return index_; }

  private:
    void* standNowhere() {
        node_ = nullptr;
        index_ = -1;
        return nullptr;
    }

    const tvlList* list_;
    tvlList::Node* node_ = nullptr;
    int32_t index_ = -1;
};
