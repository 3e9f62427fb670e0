/*
 * Implements both list kinds with plain pointer relinking. In the circular list the sentinel
 * closes the ring, so inserting and unlinking need no special case for the first or last node. In
 * the singly linked list each operation works on the node after the cursor, so the head needs no
 * special case either.
 */
#include "kernel/list.h"

#include <new>

namespace datalink {

ListNode* listCreate() {
    auto* sentinel = new (std::nothrow) ListNode;
    if (!sentinel) return nullptr;
    sentinel->next = sentinel->prev = sentinel;
    return sentinel;
}

void listClear(ListNode* list) {
    if (!list) return;
    ListNode* node = list->next;
    while (node != list) {
        // The successor is read before the node is freed.
        ListNode* next = node->next;
        delete node;
        node = next;
    }
    list->next = list->prev = list;
}

void listDestroy(ListNode** list) {
    if (!list || !*list) return;
    listClear(*list);
    delete *list;
    *list = nullptr;
}

int16_t listAppend(ListNode* node, void* data, ListNode** newNode) {
    if (!node || !data) return 0;
    auto* added = new (std::nothrow) ListNode;
    if (!added) return 0;
    added->data = data;
    // Given the sentinel S of a list holding A, node->prev is A, so the new node lands between A
    // and S, at the end.
    added->next = node;
    added->prev = node->prev;
    node->prev->next = added;
    node->prev = added;
    if (newNode) *newNode = added;
    return 1;
}

int16_t listUnlink(ListNode* node) {
    if (!node || listIsSentinel(node)) return 0;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    delete node;
    return 1;
}

int16_t listSetData(ListNode* node, void* data) {
    if (!node || listIsSentinel(node) || !data) return 0;
    node->data = data;
    return 1;
}

void listMoveBefore(ListNode* node, ListNode* target) {
    if (!node || !target || node == target) return;
    if (listIsSentinel(node)) {
        // Without this return the sentinel itself would count as first and last node and be linked
        // into the target's list.
        if (listIsEmpty(node)) return;
        ListNode* first = node->next;
        ListNode* last = node->prev;
        // The sentinel is closed on itself only after both ends are saved. Moving a list A, B
        // before X in P, X gives P, A, B, X; the target must belong to another list.
        node->next = node->prev = node;
        first->prev = target->prev;
        target->prev->next = first;
        last->next = target;
        target->prev = last;
        return;
    }
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->next = target;
    // target->prev is read after the unlinking, which may have changed it: in A, N, T, moving N
    // before T first makes A the predecessor of T, and N then returns between them.
    node->prev = target->prev;
    target->prev->next = node;
    target->prev = node;
}

SListNode* slistCreate() {
    return new (std::nothrow) SListNode;
}

void slistClear(SListNode* head) {
    if (!head) return;
    while (slistRemove(head)) {
    }
}

void slistDestroy(SListNode** head) {
    if (!head || !*head) return;
    slistClear(*head);
    delete *head;
    *head = nullptr;
}

void* slistGet(const SListNode* cursor) {
    // A stored null item looks the same as the end here, because slistInsert accepts null.
    return cursor && cursor->next ? cursor->next->data : nullptr;
}

int16_t slistInsert(SListNode* cursor, void* item) {
    if (!cursor) return 0;
    auto* node = new (std::nothrow) SListNode;
    if (!node) return 0;
    node->data = item;
    // The new item becomes the one at the cursor, ahead of the item that was there.
    node->next = cursor->next;
    cursor->next = node;
    return 1;
}

int16_t slistRemove(SListNode* cursor) {
    if (!cursor || !cursor->next) return 0;
    SListNode* gone = cursor->next;
    // The cursor stays valid and now stands for the following item, so a loop that removes must
    // not also advance.
    cursor->next = gone->next;
    delete gone;
    return 1;
}

SListNode* slistNext(SListNode* cursor) {
    // The result at the end is the same cursor, not null, so a walk must test slistGet or next to
    // stop.
    return cursor && cursor->next ? cursor->next : cursor;
}

int16_t slistSetData(SListNode* cursor, void* item) {
    if (!cursor || !cursor->next) return 0;
    cursor->next->data = item;
    return 1;
}

SListNode* slistDetach(SListNode* head) {
    if (!head) return nullptr;
    auto* detached = new (std::nothrow) SListNode;
    if (!detached) return nullptr;
    detached->next = head->next;
    head->next = nullptr;
    return detached;
}

int16_t slistSplice(SListNode* node, SListNode* detached) {
    if (!node || !detached) return 0;
    // Splicing a chain into itself would make a loop and free a head still in use, so the whole
    // chain, its head included, is searched first.
    for (SListNode* n = detached; n; n = n->next)
        if (n == node) return 0;
    SListNode* last = detached;
    while (last->next) last = last->next;
    // With node N followed by Z and a detached chain A, B, the result is N, A, B, Z. For an empty
    // chain last is the detached head itself, and the two assignments leave N followed by Z.
    last->next = node->next;
    node->next = detached->next;
    delete detached;
    return 1;
}

}  // namespace datalink
