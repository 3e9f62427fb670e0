// The marks a process keeps on a send queue (a circular list of request nodes): the requests
// before `confirmed` were sent and wait for their answers, those from `confirmed` up to `next`
// are on the way (their transmit confirmation is outstanding), those from `next` on wait to be
// sent. A mark at the sentinel means none.
#pragma once

#include <cstdint>

#include "kernel/list.h"

namespace datalink {

class GenericRequest;

// Behind the queue's requests (the marks at the end take the node), or, first, as the next to
// send (and as the first on the way when nothing is).
void placeInSendQueue(ListNode* queue, ListNode*& next, ListNode*& confirmed, ListNode* node,
                      bool first);

// The marks on the node move to the following one, before the node leaves the queue.
inline void stepPastMarks(const ListNode* node, ListNode*& next, ListNode*& confirmed) {
    if (next == node) next = node->next;
    if (confirmed == node) confirmed = node->next;
}

// A request may hear received messages once it was sent, or when it only listens.
bool mayHear(const GenericRequest* request);

// Offers a received message to each request from `first` up to `stop` (or the list's end) that
// was sent or only listens, whatever the others answer. A request that ends moves to its
// process's idle list, so the walk takes the following node first. Each request that could hear
// when the walk began gets the message once, even if it goes again during the walk.
void offerToEach(ListNode* first, const ListNode* stop, const uint8_t* data, uint16_t length);

}  // namespace datalink
