// WGC_ProtocolSet: the protocol set of WGC (instruction protocol 9, J1708 devices). It turns
// the library reads, writes and commands of a set into WGC requests (wgc_requests.h), kept in
// one container per kind, and runs them on the device's J1587 process, which it enters as the
// device's process entry 9 (record writes run on the J1708 process, entry 0). ABLS writes go
// out through the security handshake, lower items first. No option bit changes what WGC
// requests do.
//
// Every call runs under the lock of the set's protocol part, inside a set call under channel 2.
#pragma once

#include <cstdint>

#include "protocols/generic_proto_set.h"
#include "protocols/wgc/wgc_containers.h"

namespace datalink {

class WGC_ProtocolSet : public GenericProtoSet {
  public:
    explicit WGC_ProtocolSet(uint32_t options, int32_t processIndex = 9, uint32_t forcedOff = 0,
                             uint32_t forcedOn = 0);
    ~WGC_ProtocolSet() override;

    wnxStatus abortAll(Device* device) override;
    wnxStatus prepare(Device* device) override;
    wnxStatus start(Device* device) override;
    wnxStatus addRequest(INSTR_STRUCT* request) override;
    void removeCurrent() override;
    wnxStatus setOptions(uint32_t options, Device* device) override;
    void discardBuilt() override;
    wnxStatus checkRequest(INSTR_STRUCT* request) override;
    void buildMessages() override;
    void resetRequests() override;

    const WGC_ReadReqCont& reads() const { return reads_; }
    const WGC_WriteReqCont& writes() const { return writes_; }
    const WGC_CmdReqCont& commands() const { return commands_; }

  private:
    uint32_t effective(uint32_t options) const { return (options & ~forcedOff_) | forcedOn_; }
    WGC_RequestContainer* kinds(int i) {
        WGC_RequestContainer* all[] = {&reads_, &writes_, &commands_};
        return all[i];
    }

    int16_t changed_ = 1;
    WGC_ReadReqCont reads_;
    WGC_WriteReqCont writes_;
    WGC_CmdReqCont commands_;
    int32_t processIndex_;
    uint32_t forcedOn_;
    uint32_t forcedOff_;
};

}  // namespace datalink
