// The request containers of a new-protocol set: one per kind of library request (read, write,
// command, monitor), each checking, accepting and building that kind, plus the plain container
// of the packed requests. A container owns the protocol requests it holds (clear deletes them)
// and the buffer map of its caller buffers.
//
// Used under the set lock.
#pragma once

#include <cstdint>

#include "protocols/generic_request.h"
#include "protocols/newproto/buffer_map.h"
#include "protocols/newproto/request_container.h"

namespace datalink {

class GenericDevice;
class MfpT_SessionRegistry;
class NMfp_SessionState;
struct INSTR_STRUCT;

// What building a request needs of its set.
struct NMfp_BuildContext {
    GenericDevice* device = nullptr;
    NMfp_SessionState* access = nullptr;
    uint32_t options = 0;
    int32_t processIndex = 0;
    MfpT_SessionRegistry* registry = nullptr;
};

class NMfp_RequestContainer : public Container<GenericRequest> {
  public:
    explicit NMfp_RequestContainer(int32_t processIndex);
    ~NMfp_RequestContainer() override;

    int16_t valid() const { return valid_ && isValid() && buffers_.valid(); }
    // Deletes every request, then every buffer chain.
    void clear() override;
    // Sorts, then lets each request absorb the followers it can: 0.
    int32_t combine(uint32_t options);
    // Each answers whether it took the library request (its kind); status set when taken.
    virtual bool acceptInstr(INSTR_STRUCT*, int32_t*) { return false; }
    virtual bool createRequests(const NMfp_BuildContext&, INSTR_STRUCT*, int32_t*) {
        return false;
    }
    virtual bool checkInstr(INSTR_STRUCT*, int32_t*) { return false; }
    virtual OrderBefore orderBefore() const { return nullptr; }

    BufferMap& buffers() { return buffers_; }
    // Cancels, queues, resets or builds every request (build: false at the first failure).
    void cancelAll(int32_t status);
    void queueAll();
    void resetAll();
    bool buildAll();

  protected:
    // Adds a built request attached to the library request: 0, or 2 (the request is gone).
    int32_t addBuilt(GenericRequest* request, INSTR_STRUCT* instr);
    virtual void afterClear() {}

    BufferMap buffers_;
    int16_t valid_ = 1;
    int32_t processIndex_;
};

class NMfp_ReadReqCont : public NMfp_RequestContainer {
  public:
    explicit NMfp_ReadReqCont(int32_t processIndex);
    bool acceptInstr(INSTR_STRUCT* instr, int32_t* status) override;
    bool createRequests(const NMfp_BuildContext& context, INSTR_STRUCT* instr,
                        int32_t* status) override;
    bool checkInstr(INSTR_STRUCT* instr, int32_t* status) override;
    OrderBefore orderBefore() const override;

  protected:
    void afterClear() override;

  private:
    uint8_t scratch_[4] = {};
};

// Keeps its own copy of every write's data: overlapping writes share their bytes in the
// buffer map, which would otherwise write into the callers' (possibly read-only) data.
class NMfp_WriteReqCont : public NMfp_RequestContainer {
  public:
    explicit NMfp_WriteReqCont(int32_t processIndex);
    ~NMfp_WriteReqCont() override;
    bool acceptInstr(INSTR_STRUCT* instr, int32_t* status) override;
    bool createRequests(const NMfp_BuildContext& context, INSTR_STRUCT* instr,
                        int32_t* status) override;
    bool checkInstr(INSTR_STRUCT* instr, int32_t* status) override;
    OrderBefore orderBefore() const override;

  protected:
    void afterClear() override;

  private:
    ListNode* copies_ = nullptr;
};

class NMfp_CmdReqCont : public NMfp_RequestContainer {
  public:
    using NMfp_RequestContainer::NMfp_RequestContainer;
    bool acceptInstr(INSTR_STRUCT* instr, int32_t* status) override;
    bool createRequests(const NMfp_BuildContext& context, INSTR_STRUCT* instr,
                        int32_t* status) override;
    bool checkInstr(INSTR_STRUCT* instr, int32_t* status) override;
    OrderBefore orderBefore() const override;
};

class NMfp_MonReqCont : public NMfp_RequestContainer {
  public:
    using NMfp_RequestContainer::NMfp_RequestContainer;
    bool acceptInstr(INSTR_STRUCT* instr, int32_t* status) override;
    bool createRequests(const NMfp_BuildContext& context, INSTR_STRUCT* instr,
                        int32_t* status) override;
    bool checkInstr(INSTR_STRUCT* instr, int32_t* status) override;
};

// The id, offset and length under which a read or write descriptor's data are kept.
struct NMfp_ItemKey {
    uint32_t id = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
};
NMfp_ItemKey itemKey(uint32_t type, uint32_t name, uint32_t address, uint32_t length);

}  // namespace datalink
