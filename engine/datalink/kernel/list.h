// The data-link library's two list kinds: a circular doubly linked list with a sentinel, and a
// singly linked list with a head node walked by cursor. Both hold untyped data pointers that
// they never own; the C-style library core keeps its records (lock objects, worker threads,
// timers, sets, protocol parts, library requests) in them.
//
// Circular list: the sentinel's data is none, and no node may hold none as data, because a node
// without data is taken for a sentinel. `listCreate` returns the sentinel, which stands for the
// list; the first node is `sentinel->next` (the sentinel itself when the list is empty).
//
// Singly linked list: a node pointer is a cursor, and the item at a cursor is the data of the node
// after it, so the head itself is the cursor of the first item and the last node is the end.
//
// Neither kind locks: the owner guards its list. Allocation failures answer 0 or none and change
// nothing.
#pragma once

#include <cstdint>

namespace datalink {

struct ListNode {
    void* data = nullptr;
    ListNode* next = nullptr;
    ListNode* prev = nullptr;
};

// A new empty list (its sentinel); none without memory.
ListNode* listCreate();
// Frees every node and the sentinel and clears the caller's pointer.
void listDestroy(ListNode** list);
// Frees every node and keeps the sentinel.
void listClear(ListNode* list);
// Inserts a new node holding `data` before `node` (given the sentinel: at the end). 1 and the
// node in `newNode` (when asked for); 0 without memory or for none as data.
int16_t listAppend(ListNode* node, void* data, ListNode** newNode = nullptr);
// Unlinks and frees a node; 0 for a sentinel.
int16_t listUnlink(ListNode* node);
// Replaces a node's data; 0 for a sentinel or none as data.
int16_t listSetData(ListNode* node, void* data);
// Moves `node` before `target`. Given a sentinel it moves all of that list's nodes, in order,
// before the target and leaves the list empty.
void listMoveBefore(ListNode* node, ListNode* target);
inline bool listIsSentinel(const ListNode* node) {
    return node->data == nullptr;
}
inline bool listIsEmpty(const ListNode* list) {
    return list->next == list;
}

struct SListNode {
    void* data = nullptr;
    SListNode* next = nullptr;
};

// A new empty list (its head); none without memory.
SListNode* slistCreate();
// Frees every node and the head and clears the caller's pointer.
void slistDestroy(SListNode** head);
// The item after the cursor; none at the end.
void* slistGet(const SListNode* cursor);
// Inserts `item` after the cursor; 0 without memory.
int16_t slistInsert(SListNode* cursor, void* item);
// Removes (frees) the node after the cursor; 0 at the end.
int16_t slistRemove(SListNode* cursor);
// The cursor one item on; the last node stays where it is.
SListNode* slistNext(SListNode* cursor);
// Replaces the item after the cursor; 0 at the end.
int16_t slistSetData(SListNode* cursor, void* item);
// Frees every node and keeps the head.
void slistClear(SListNode* head);
// Moves every node to a new head and leaves `head` empty; none without memory.
SListNode* slistDetach(SListNode* head);
// Puts the chain of a detached head back after `node` (of another list) and frees the detached
// head; 0 (nothing changed) when `node` belongs to the detached chain.
int16_t slistSplice(SListNode* node, SListNode* detached);

}  // namespace datalink
