// COperationEntity: the entity of an operation item (SymOperation), a numbered routine a
// secured module runs on request. Process packs the raw bytes of the caller's input entities
// into one argument, has the data access's device run the operation through a secured-session
// request, and unpacks the answer into new entities, one per child of the item's "Outputs" node:
// an output takes its item's size, a SymArray output that is not last its 16-bit element count
// (most significant byte first) times its element's size plus those 2 bytes, and the last one
// whatever is left.
//
// Synchronous (the default), Process returns the outputs and the module's response code.
// Asynchronous (Asynchronous set; any non-zero value counts as true), Process returns once the
// device has the request; the entity's sinks, advised on the request's event points, decode
// each interim and the final answer and fire them again to the entity's own clients, on the
// device's thread; the final answer unadvises the sinks. While an asynchronous request is under
// way, Process and a change of Asynchronous are refused.
//
// Locks: Process holds the entity lock throughout. The flag is atomic; the request and the
// advise cookies are under their own small lock. Answers are decoded under the entity lock and
// fired without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "caldata/operation_entity.h"
#include "com/connection_point.h"
#include "device/request.h"
#include "entity.h"

namespace caldata {

class COperationEntity
    : public EntityObject<COperationEntity, IQzCalOperationEntity, IQzCalOperationEntity2,
                          com::ConnectionPoints<_IQzCalOperationResponseEvent,
                                                _IQzCalFinalResponseEvent>> {
    using Base = EntityObject<COperationEntity, IQzCalOperationEntity, IQzCalOperationEntity2,
                              com::ConnectionPoints<_IQzCalOperationResponseEvent,
                                                    _IQzCalFinalResponseEvent>>;

  public:
    using dispatchMap = com::CombinedDispatchOf<
        com::Marked<0x10000, IQzCalOperationEntity>, com::Marked<0x20000, IQzCalEntity>,
        com::Marked<0x30000, IQzTreeNode>, com::Marked<0x40000, IQzAssignMsgGroup>,
        com::Marked<0x50000, IQzCalOperationEntity2>>;

    HRESULT Process(VARIANT inputEntities, VARIANT* outputEntities,
                    int32_t* responseCode) override;
    HRESULT get_IsAsynchronous(VARIANT_BOOL* asynchronous) override;
    HRESULT put_Asynchronous(VARIANT_BOOL asynchronous) override;
    HRESULT get_Asynchronous(VARIANT_BOOL* asynchronous) override;

    // A DISPID without an interface mark is a secured-session answer: 1001 the final one, any
    // other an interim one, each with (response code, time stamp, data).
    HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, uint16_t flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excepInfo, uint32_t* argErr) override;

    HRESULT OnInterimResponse(int16_t code, double time, const VARIANT& data);
    HRESULT OnFinalResponse(int16_t code, double time, const VARIANT& data);

  protected:
    ~COperationEntity() override = default;

  private:
    bool processingAsynchronously();
    com::Ptr<IQzRequest> currentRequest();
    com::Variant encodeInputs(const VARIANT& inputs);
    com::Variant decodeOutputs(const VARIANT& answer);
    void adviseSinks(IQzRequest* request);
    void unadviseSinks();

    std::atomic<VARIANT_BOOL> asynchronous_{VARIANT_FALSE};
    std::mutex requestLock_;  // the request and the cookies
    com::Ptr<IQzRequest> request_;
    uint32_t interimCookie_ = 0;
    uint32_t finalCookie_ = 0;
};

}  // namespace caldata
