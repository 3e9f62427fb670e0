// J73ProtoSet: the protocol set of J1939-73 (instruction protocol 7, J1939 devices only). It
// takes library commands 3 (stop broadcast) and 4 (start broadcast) and nothing else (93),
// turns each into one J73CommandRequest on the device's process entry 7, and keeps the set's
// hold request, which lives from the first built command to the set's end: discarding the
// built commands leaves the hold and its records alone.
//
// Every call runs under the lock of the set's protocol part, inside a set call under channel 2.
#pragma once

#include <cstdint>

#include "protocols/j73/j73_request_list.h"
#include "protocols/listed_proto_set.h"

namespace datalink {

class J73HoldRequest;

// Lists by library request kind: read, write, command (only commands are taken).
class J73ProtoSet : public ListedProtoSet<J73RequestList, 3> {
  public:
    explicit J73ProtoSet(uint32_t options);
    ~J73ProtoSet() override;

    wnxStatus checkRequest(INSTR_STRUCT* request) override;

    J73HoldRequest* holdRequest() const { return holdRequest_; }

  protected:
    wnxStatus build(INSTR_STRUCT* request, Device* device) override;

  private:
    J73HoldRequest* holdRequest_ = nullptr;
};

}  // namespace datalink
