// CQzWnxSet: the library set built for one set request and kept by it (IQzManageSetRequest
// WnxSet) for reuse. Not registered; made by the Mfp set processor.
//
// Initialize queues one library request per set item, in the order of the items: a read into a
// zeroed buffer of ReqDataLength bytes, a write of ReqDataLength bytes taken from ReqData (the
// first ReqDataLength bytes of a longer array; zeros past a shorter one, and for data that is
// no byte array), a command without data. An item that fails to queue gets the error's HRESULT
// and chain as its result and the whole initialisation fails with it; items before it get no
// result. In optimized mode the set request's configuration decides how many replies may be
// outstanding at once (1 when multiple pending replies are disabled).
//
// Process runs the queued requests as one library set and writes back the set request's
// WnxStatus, each request's WnxStatus, ReqStatus and (reads) ReqData, and each item's Result and
// ResultText. A run that fails posts the set-processing diagnostic with the library status and
// fails 0x800402F3: at once for a status other than 87, after writing every item's result for
// 87 (a request of the set failed). Changes to the set's items after Initialize are not seen.
//
// The set request is not counted (it holds this object); it must outlive the object's use.
// Destroying the object deletes the library set, then the queued requests' records.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "caldata/sets_of_requests.h"
#include "com/object.h"
#include "datalink/wnx.h"
#include "device/configuration.h"
#include "sets/set_device.h"
#include "sets/set_process.h"
#include "wnx_request.h"

// What the Mfp set processor asks of a set it finds kept in a set request. Not registered.
struct IWnxSetBinding : IUnknown {
    virtual uint16_t BoundDevice() = 0;
    virtual void SetOptions(const wnxProcessOptions& options) = 0;

  protected:
    ~IWnxSetBinding() = default;
};
KAVO_DECLARE_IID(IWnxSetBinding, "8F21D6C4-0B3A-4E57-9C18-2A7E5D90B4F3");

namespace brastle {

class CQzWnxSet
    : public com::Object<CQzWnxSet, IQzWnxSet, IWnxSetBinding, com::SupportErrorInfo<IQzWnxSet>> {
  public:
    // Throws com::ComError; the caller drops the object then.
    void Initialize(uint16_t device, IQzSetRequest* set, int32_t group,
                    IQzConfiguration* configuration);

    // IQzWnxSet
    HRESULT Process() override;
    // IWnxSetBinding
    uint16_t BoundDevice() override { return device_; }
    void SetOptions(const wnxProcessOptions& options) override;

  protected:
    ~CQzWnxSet();

  private:
    struct Item {
        explicit Item(IQzRequest* request, uint16_t device) : record(request, device) {}
        com::Ptr<IQzSetItem> setItem;
        CWnxRequest record;
        std::vector<uint8_t> buffer;
        uint32_t length = 0;  // a read's count of bytes read, written by the library
    };

    void addRequests(IQzConfiguration* configuration);
    void addRequest(IQzCollection* items, int32_t location, IWnxSetDevice* device);
    void applyConfiguration(IQzConfiguration* configuration);
    void runLocked();
    void distributeResultsLocked();

    std::mutex lock_;
    SetMessagePoster poster_;
    IQzSetRequest* set_ = nullptr;
    uint16_t device_ = 0;
    WNX_SET handle_ = 0;
    wnxProcessOptions options_{};
    std::map<WNX_TAG, std::unique_ptr<Item>> items_;
};

}  // namespace brastle
