#include "protocols/send_queue.h"

#include "protocols/generic_request.h"

namespace datalink {

void placeInSendQueue(ListNode* queue, ListNode*& next, ListNode*& confirmed, ListNode* node,
                      bool first) {
    if (first) {
        const bool together = confirmed == next;
        listMoveBefore(node, next);
        next = node;
        if (together) confirmed = node;
        return;
    }
    const bool nextAtEnd = next == queue;
    const bool confirmedAtEnd = confirmed == queue;
    listMoveBefore(node, queue);
    if (nextAtEnd) next = node;
    if (nextAtEnd && confirmedAtEnd) confirmed = node;
}

bool mayHear(const GenericRequest* request) {
    return !(request->getFlags() & kRequestUnsent) || !request->hasTransmission();
}

void offerToEach(ListNode* first, const ListNode* stop, const uint8_t* data, uint16_t length) {
    for (ListNode* n = first; n != stop && !listIsSentinel(n);) {
        ListNode* following = n->next;
        auto* request = static_cast<GenericRequest*>(n->data);
        if (mayHear(request)) request->offerMessage(data, length);
        n = following;
    }
}

}  // namespace datalink
