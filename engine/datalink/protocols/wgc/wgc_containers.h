// The request containers of a WGC set, one per library request kind (read, write, command).
// Each checks and builds requests of its own kind only, and owns what it holds (clear deletes
// it). The write container also keeps the set's security request, which it makes for the first
// write and which releases the ABLS writes; its queueAll leaves the ABLS writes to it.
//
// Used under the set lock.
#pragma once

#include <cstdint>

#include "protocols/generic_request.h"
#include "protocols/newproto/request_container.h"

namespace datalink {

struct Device;
struct INSTR_STRUCT;
class WGC_Security;

class WGC_RequestContainer : public Container<GenericRequest> {
  public:
    explicit WGC_RequestContainer(int32_t processIndex) : processIndex_(processIndex) {}
    ~WGC_RequestContainer() override;

    int16_t valid() const { return isValid(); }
    // Deletes every request.
    void clear() override;
    // Sorts: WGC requests never absorb one another. 0.
    virtual int32_t combine(uint32_t options);
    // Each answers whether it took the library request (its kind); the status is set when
    // taken.
    virtual bool createRequests(Device*, uint32_t, INSTR_STRUCT*, int32_t*) { return false; }
    virtual bool checkInstr(INSTR_STRUCT*, int32_t*) { return false; }
    virtual OrderBefore orderBefore() const { return nullptr; }

    void cancelAll(int32_t status);
    virtual void queueAll();
    void resetAll();
    // Builds every message; false at the first failure.
    virtual bool buildAll();

  protected:
    // Adds the request attached to its library request and reads the device's MIDs: 0, or 2
    // (the request is gone).
    int32_t addBuilt(GenericRequest* request, INSTR_STRUCT* instr, Device* device);

    int32_t processIndex_;
};

class WGC_ReadReqCont : public WGC_RequestContainer {
  public:
    using WGC_RequestContainer::WGC_RequestContainer;
    bool createRequests(Device* device, uint32_t options, INSTR_STRUCT* instr,
                        int32_t* status) override;
    bool checkInstr(INSTR_STRUCT* instr, int32_t* status) override;
};

class WGC_WriteReqCont : public WGC_RequestContainer {
  public:
    using WGC_RequestContainer::WGC_RequestContainer;
    ~WGC_WriteReqCont() override;
    bool createRequests(Device* device, uint32_t options, INSTR_STRUCT* instr,
                        int32_t* status) override;
    bool checkInstr(INSTR_STRUCT* instr, int32_t* status) override;
    // ABLS writes first, by item, then record writes, by offset (both with their two bytes
    // exchanged).
    OrderBefore orderBefore() const override;
    // Sorts, then lines the ABLS writes up for the handshake in that order.
    int32_t combine(uint32_t options) override;
    void clear() override;
    // Everything armed; everything but the ABLS writes queued.
    void queueAll() override;
    bool buildAll() override;

    WGC_Security* security() const { return security_; }

  private:
    // The security request for `device`, made and added when there is none: false without.
    bool ensureSecurity(Device* device);

    WGC_Security* security_ = nullptr;
    Device* device_ = nullptr;
};

class WGC_CmdReqCont : public WGC_RequestContainer {
  public:
    using WGC_RequestContainer::WGC_RequestContainer;
    bool createRequests(Device* device, uint32_t options, INSTR_STRUCT* instr,
                        int32_t* status) override;
    bool checkInstr(INSTR_STRUCT* instr, int32_t* status) override;
};

}  // namespace datalink
