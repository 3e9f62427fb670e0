// The operation entity's interfaces, for the clients that run a secured module's operations
// through the data server: an entity of an operation item answers IQzCalOperationEntity and
// IQzCalOperationEntity2 and sources the two response events.
//
// - Process(inputs, outputs, responseCode): inputs is empty or an array of addressable entities
//   whose raw bytes, in order, are the operation's arguments. Synchronous: outputs receives an
//   array of entities, one per output parameter, each holding its bytes of the answer, and
//   responseCode the module's response code. Asynchronous: Process returns once the device has
//   the request; the answers arrive as the events below, on the device's thread.
// - Asynchronous (IQzCalOperationEntity2): whether Process is asynchronous; it cannot change
//   while an asynchronous operation is under way. IsAsynchronous reads the same flag.
// - _IQzCalOperationResponseEvent InterimResponseReceived(short code, double time stamp,
//   VARIANT* outputs) for each interim answer (outputs by reference: an empty VARIANT when the
//   answer had no data); _IQzCalFinalResponseEvent FinalResponseReceived(short code, double
//   time stamp, VARIANT outputs) for the final one. Both are DISPID 1, called as methods.
#pragma once

#include <cstdint>

#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"

// Dual; Process DISPID 70, IsAsynchronous 71.
struct IQzCalOperationEntity : IDispatch {
    virtual HRESULT Process(VARIANT inputEntities, VARIANT* outputEntities,
                            int32_t* responseCode) = 0;
    virtual HRESULT get_IsAsynchronous(VARIANT_BOOL* asynchronous) = 0;

  protected:
    ~IQzCalOperationEntity() = default;
};
KAVO_DECLARE_IID(IQzCalOperationEntity, "6CB7A4F0-081D-439D-B394-E3195652A128");
KAVO_DISPATCH_TABLE(IQzCalOperationEntity,
                    com::method<&IQzCalOperationEntity::Process>("Process", 70),
                    com::get<&IQzCalOperationEntity::get_IsAsynchronous>("IsAsynchronous", 71,
                                                                         VT_BOOL));

// Dual; Asynchronous DISPID 1.
struct IQzCalOperationEntity2 : IDispatch {
    virtual HRESULT put_Asynchronous(VARIANT_BOOL asynchronous) = 0;
    virtual HRESULT get_Asynchronous(VARIANT_BOOL* asynchronous) = 0;

  protected:
    ~IQzCalOperationEntity2() = default;
};
KAVO_DECLARE_IID(IQzCalOperationEntity2, "7FF8C272-19FF-407A-9BC6-6CF48137B471");
KAVO_DISPATCH_TABLE(IQzCalOperationEntity2,
                    com::put<&IQzCalOperationEntity2::put_Asynchronous>("Asynchronous", 1),
                    com::get<&IQzCalOperationEntity2::get_Asynchronous>("Asynchronous", 1,
                                                                        VT_BOOL));

// The events, pure dispatch interfaces called through IDispatch::Invoke.
struct _IQzCalOperationResponseEvent : IDispatch {
  protected:
    ~_IQzCalOperationResponseEvent() = default;
};
KAVO_DECLARE_IID(_IQzCalOperationResponseEvent, "0B51E73A-9128-4304-874B-27024BB419AA");

struct _IQzCalFinalResponseEvent : IDispatch {
  protected:
    ~_IQzCalFinalResponseEvent() = default;
};
KAVO_DECLARE_IID(_IQzCalFinalResponseEvent, "94A6FDB6-DE8A-4D04-87B4-540E16BBA791");

namespace caldata {
inline constexpr DISPID DISPID_OperationResponseReceived = 1;
}  // namespace caldata
