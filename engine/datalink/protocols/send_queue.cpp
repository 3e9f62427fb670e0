#include "protocols/send_queue.h"

#include <algorithm>
#include <vector>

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
    // Only the requests that could hear when the message came get it, each once: a request may
    // go again from inside its answer and be sent further down this same list.
    std::vector<const GenericRequest*> hearing;
    for (ListNode* n = first; n != stop && !listIsSentinel(n); n = n->next)
        if (mayHear(static_cast<GenericRequest*>(n->data)))
            hearing.push_back(static_cast<GenericRequest*>(n->data));
    for (ListNode* n = first; n != stop && !listIsSentinel(n) && !hearing.empty();) {
        ListNode* following = n->next;
        auto* request = static_cast<GenericRequest*>(n->data);
        const auto at = std::find(hearing.begin(), hearing.end(), request);
        if (at != hearing.end()) {
            hearing.erase(at);
            request->offerMessage(data, length);
        }
        n = following;
    }
}

}  // namespace datalink
