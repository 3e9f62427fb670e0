// The pointer list and its iterator.
#include "commlib/list.h"

#include <new>

// Keeps element pointers in a circular, singly linked list that stores just its tail, so the head
// is tail_->next and both ends are reached in one step. Insertions end in linkAfter and removals
// in unlinkAfter, which keep tail_ and count_ in step; in both, a null prev stands for the front.
// Nodes are freed here, the elements they point at are not. The iterator holds a node and its
// index.
TVLStatus tvlList::linkAfter(Node* prev, void* element) {
    if (count_ == UINT16_MAX) return TVL_MEM_ERR;  // the 16-bit count is full
    Node* node = new (std::nothrow) Node{element, nullptr};
    if (node == nullptr) return TVL_MEM_ERR;
    if (tail_ == nullptr) {
        node->next = node;
        tail_ = node;
    } else if (prev == nullptr) {
        node->next = tail_->next;
        tail_->next = node;
    } else {
        node->next = prev->next;
        prev->next = node;
        if (prev == tail_) tail_ = node;
    }
    ++count_;
    return TVL_NO_ERROR;
}

void tvlList::unlinkAfter(Node* prev) {
    if (prev == nullptr) prev = tail_;
    Node* node = prev->next;
    // A node that follows itself is the last one left, so the list becomes empty.
    if (node == prev) {
        tail_ = nullptr;
    } else {
        prev->next = node->next;
        if (node == tail_) tail_ = prev;
    }
    delete node;
    --count_;
}

TVLStatus tvlList::append(void* element) {
    return linkAfter(tail_, element);
}

TVLStatus tvlList::insertAfter(void* element, void* anchor) {
    Node* prev = nullptr;
    if (anchor != nullptr && tail_ != nullptr) {
        Node* n = tail_->next;
        do {
            // Compares addresses and stops at the first match from the front. Without a match prev
            // stays null, which puts the element at the front.
            if (n->element == anchor) {
                prev = n;
                break;
            }
            n = n->next;
        } while (n != tail_->next);
    }
    return linkAfter(prev, element);
}

TVLStatus tvlList::insertAt(void* element, uint16_t index) {
    if (index > count_) return TVL_INV_POS;
    if (index == count_) return append(element);
    Node* prev = nullptr;
    if (index > 0) {
        prev = tail_->next;
        // prev starts on node 0, so index 3 takes two steps and stops on node 2.
        for (uint16_t i = 1; i < index; ++i) prev = prev->next;
    }
    return linkAfter(prev, element);
}

TVLStatus tvlList::remove(void* element) {
    if (tail_ == nullptr) return TVL_NO_VAL;
    Node* prev = tail_;
    do {
        if (prev->next->element == element) {
            unlinkAfter(prev);
            return TVL_NO_ERROR;
        }
        prev = prev->next;
    } while (prev != tail_);
    return TVL_NO_VAL;
}

TVLStatus tvlList::removeAt(uint16_t index) {
    if (index >= count_) return TVL_NO_VAL;
    // Starting at the tail, index steps end on the predecessor: none for index 0, because the tail
    // precedes the head.
    Node* prev = tail_;
    for (uint16_t i = 0; i < index; ++i) prev = prev->next;
    unlinkAfter(prev);
    return TVL_NO_ERROR;
}

short tvlList::contains(void* element) const {
    for (Node* n = head(); n != nullptr; n = n == tail_ ? nullptr : n->next)
        if (n->element == element) return 1;
    return 0;
}

void tvlList::clear() {
    while (tail_ != nullptr) unlinkAfter(tail_);
}

void* tvlListIterator::first() {
    node_ = list_->head();
    if (node_ == nullptr) return standNowhere();
    index_ = 0;
    return node_->element;
}

void* tvlListIterator::last() {
    node_ = list_->tail();
    if (node_ == nullptr) return standNowhere();
    index_ = list_->count() - 1;
    return node_->element;
}

void* tvlListIterator::next() {
    if (node_ == nullptr || node_ == list_->tail()) return standNowhere();
    node_ = node_->next;
    ++index_;
    return node_->element;
}

void* tvlListIterator::at(uint16_t index) {
    if (index >= list_->count()) return standNowhere();
    // Links lead forward only, so a lower index restarts at the head; a higher one goes on from
    // the current node.
    if (node_ == nullptr || index_ < 0 || index < index_) {
        node_ = list_->head();
        index_ = 0;
    }
    while (index_ < index) {
        node_ = node_->next;
        ++index_;
    }
    return node_->element;
}
