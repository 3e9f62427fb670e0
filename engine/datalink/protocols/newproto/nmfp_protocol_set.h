// NMfp_ProtocolSet: the protocol set of the engine maker's new ECU protocol, instruction
// protocol 3 (J1939 and USB, where the link carries long messages) and 4 (J1708, where the
// reads, writes and commands are packed into few messages). It keeps the built requests in one
// container per kind, checks, splits, sorts and merges them, packs them on J1708, and owns the
// set's restricted-access state.
//
// The option word's bit 0x800 (packing disabled) is forced: always set on J1939 and USB, always
// clear on J1708.
//
// Every operation runs under the lock of the set's protocol part; the built requests then run
// on the device's process on the service pass.
#pragma once

#include <cstdint>

#include "protocols/generic_proto_set.h"
#include "protocols/newproto/request_containers.h"
#include "protocols/newproto/transport_sessions.h"

namespace datalink {

class NMfp_SessionState;

class NMfp_ProtocolSet : public GenericProtoSet {
  public:
    NMfp_ProtocolSet(uint32_t options, int32_t processIndex, uint32_t forcedOn,
                     uint32_t forcedOff);
    ~NMfp_ProtocolSet() override;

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

    NMfp_ReadReqCont& reads() { return reads_; }
    NMfp_WriteReqCont& writes() { return writes_; }
    NMfp_CmdReqCont& commands() { return commands_; }
    NMfp_MonReqCont& monitors() { return monitors_; }
    NMfp_RequestContainer& packed() { return packed_; }
    NMfp_SessionState* accessState() const { return access_; }
    MfpT_SessionRegistry& sessions() { return registry_; }
    int32_t processIndex() const { return processIndex_; }

  private:
    uint32_t effective(uint32_t options) const { return (options & ~forcedOff_) | forcedOn_; }
    template <class F>
    void forEachInstr(F f) const {
        for (SListNode* n = requests_; n && slistGet(n); n = slistNext(n))
            f(static_cast<INSTR_STRUCT*>(slistGet(n)));
    }
    wnxStatus pack(GenericDevice* device);
    wnxStatus offer(NMfp_RequestContainer& container, class NMfp_Packed_Request* packed);

    // Before the containers: their streamed requests give their session numbers back to it.
    MfpT_SessionRegistry registry_;
    NMfp_ReadReqCont reads_;
    NMfp_WriteReqCont writes_;
    NMfp_CmdReqCont commands_;
    NMfp_MonReqCont monitors_;
    NMfp_RequestContainer packed_;
    NMfp_SessionState* access_ = nullptr;
    int32_t processIndex_;
    uint32_t forcedOn_;
    uint32_t forcedOff_;
    int16_t changed_ = 1;
};

// The rows of the protocol-set operations table: 3 on J1939 and USB, 4 on J1708.
template <int32_t Process, uint32_t ForcedOn, uint32_t ForcedOff>
class NMfp_ProtocolSetRow : public NMfp_ProtocolSet {
  public:
    explicit NMfp_ProtocolSetRow(uint32_t options)
        : NMfp_ProtocolSet(options, Process, ForcedOn, ForcedOff) {}
};
using NMfp_LongLinkSet = NMfp_ProtocolSetRow<3, kOptNoPackedRequests, 0>;
using NMfp_J1708Set = NMfp_ProtocolSetRow<4, 0, kOptNoPackedRequests>;

}  // namespace datalink
