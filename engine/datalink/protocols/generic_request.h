// The base of every protocol request: one message to send on a link and, usually, one answer to
// wait for. Here the operations the protocol sets and their ordered lists call; the answer
// timer, the retries and the message chain come with the processes.
#pragma once

#include <cstdint>

namespace datalink {

class GenericRequest {
  public:
    virtual ~GenericRequest() = default;
    // Ends the request at once with the status.
    virtual void cancel(int32_t status) = 0;
    // 1 when the transmit message could be built.
    virtual int16_t buildMessage() = 0;
    virtual void resetTries() = 0;
    // Queues the request on its process; urgent requests go first.
    virtual void queue(int16_t urgent) = 0;
    // Takes over the other request when the option word allows it: deletes it and answers 1.
    virtual int16_t absorb(GenericRequest* other, uint32_t options) = 0;
    virtual uint8_t addressByte() const = 0;
    // The byte that orders requests in a list; 255 escapes to the second page of identifiers.
    virtual uint8_t identifierByte() const = 0;
    // The identifier's low byte on the second page (what follows the escape).
    virtual uint8_t pageTwoIdentifier() const { return 0; }
};

}  // namespace datalink
