// The base of the protocol processes: one per device link and instruction protocol, queueing
// the protocol requests of the sets, sending them through the link's mailboxes and offering
// received messages to the requests that wait. Here only what the device layer calls of it.
#pragma once

#include <cstdint>

namespace datalink {

class GenericProcess {
  public:
    virtual ~GenericProcess() = default;
    // The most requests that may wait for their answers at once.
    virtual void setMaxPendingReplies(uint8_t limit) = 0;
};

}  // namespace datalink
