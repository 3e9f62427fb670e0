// Sets of requests: a client has many reads and writes done in one call by putting one set
// item per request into the Requests collection of a set request (coclasses `QzSetItem` and
// `QzSetRequest`, ProgIDs "Halvard.QzSetItem" and "Halvard.QzSetRequest") and handing the set
// request to a processor. Processing writes a result code and text (caldata/sor_results.h)
// into every item; the set request itself succeeds or fails through the processing call.
//
// Set item
// - request: an IQzRequest of device control, or an addressable calibration entity whose
//   access RequestType says (BRASTLE_READ or BRASTLE_WRITE). New items read: request null,
//   RequestType BRASTLE_READ, Result SOR_S_UNPROCESSED, ResultText "Unprocessed",
//   ProcessSetItem null, DataPosition 0, DataSize 0, MappingType SOR_MT_NA, Group 15.
// - The management part (IQzManageSetItem) is written by the set processing: the converted
//   item that carries this item's request, and where the item's bytes lie in a reply shared
//   with other items.
// - Every setter stores its argument unchecked; none marks anything dirty.
//
// Set request
// - It is itself an IQzRequest of type BRASTLE_SET: Timeout, ReqDataLength and WnxStatus are
//   stored; put ReqType and the other request properties fail E_NOTIMPL.
// - Dirty says the converted form (ProcessRequests, and the device set WnxSet built from it)
//   is stale: true after put Requests, a changed SetProcessingMode, an accepted Configuration,
//   or any change of the Requests collection's items; cleared only by put Dirty
//   VARIANT_FALSE, which also cleans the collection. Only VARIANT_TRUE (-1) counts as dirty.
//   A Requests object without IQzManageCollection makes get Dirty fail E_POINTER.
// - Configuration (IQzConfiguration) is the optimisations XML that device control reads:
//   <Configuration><Optimizations><SOR><MultiplePendingRequests> with MaxPendingReplies
//   (1 to 50) and Enable ("true"/"false", any case). A text holding neither element is
//   accepted and not kept; one that does not parse or holds a bad value is refused.
//
// Both classes are free-threaded; every call holds the object's lock, and a set request calls
// its Requests collection under its own lock (set request first, then collection). Failures
// come back with the thread's error information holding the error chain.
//
// One IDispatch serves, for a set item, IQzSetItem (0x10000 in the upper bits of the DISPID),
// IQzAssignMsgGroup (0x20000) and IQzManageSetItem (0x30000); for a set request IQzRequest
// (0x10000), IQzSetRequest (0x20000), IQzAssignMsgGroup (0x30000) and IQzManageSetRequest
// (0x40000). IQzConfiguration is not reached by name.
#pragma once

#include <cstdint>

#include "caldata/collection.h"
#include "com/automation.h"
#include "com/dispatch.h"
#include "com/guid.h"
#include "device/request.h"

// How a set of requests is processed: one item after the other, stopping at the first failure
// (controlled), or converted into one set for device control (uncontrolled, optimized).
enum tagQzSetProcessingMode : int32_t {
    SOR_SPM_CONTROLLED = 1,
    SOR_SPM_UNCONTROLLED = 2,
    SOR_SPM_OPTIMIZED = 3,
};

// How a set item travels in the converted set: not converted, with a converted item of its
// own, or as a slice of a request addressed by parameter identifiers.
enum tagQzMappingType : int32_t {
    SOR_MT_NA = 1,
    SOR_MT_REQUEST = 2,
    SOR_MT_PARAMETER_ID = 3,
};

// Dual.
struct IQzSetItem : IDispatch {
    virtual HRESULT get_request(IUnknown** request) = 0;
    virtual HRESULT put_request(IUnknown* request) = 0;
    virtual HRESULT get_RequestType(tagRequestTypeEnum* requestType) = 0;
    virtual HRESULT put_RequestType(tagRequestTypeEnum requestType) = 0;
    virtual HRESULT get_Result(HRESULT* result) = 0;
    virtual HRESULT put_Result(HRESULT result) = 0;
    virtual HRESULT get_ResultText(BSTR* resultText) = 0;
    virtual HRESULT put_ResultText(BSTR resultText) = 0;

  protected:
    ~IQzSetItem() = default;
};
KAVO_DECLARE_IID(IQzSetItem, "93519BDA-AFE4-472D-8B0F-7D4D37EED11C");
KAVO_DISPATCH_TABLE(IQzSetItem, com::get<&IQzSetItem::get_request>("request", 1),
                    com::put<&IQzSetItem::put_request>("request", 1),
                    com::get<&IQzSetItem::get_RequestType>("RequestType", 2),
                    com::put<&IQzSetItem::put_RequestType>("RequestType", 2),
                    com::get<&IQzSetItem::get_Result>("Result", 3),
                    com::put<&IQzSetItem::put_Result>("Result", 3),
                    com::get<&IQzSetItem::get_ResultText>("ResultText", 4),
                    com::put<&IQzSetItem::put_ResultText>("ResultText", 4));

// Dual.
struct IQzManageSetItem : IDispatch {
    virtual HRESULT get_ProcessSetItem(IQzSetItem** processSetItem) = 0;
    virtual HRESULT put_ProcessSetItem(IQzSetItem* processSetItem) = 0;
    virtual HRESULT get_DataPosition(int32_t* dataPosition) = 0;
    virtual HRESULT put_DataPosition(int32_t dataPosition) = 0;
    virtual HRESULT get_DataSize(int32_t* dataSize) = 0;
    virtual HRESULT put_DataSize(int32_t dataSize) = 0;
    virtual HRESULT get_MappingType(tagQzMappingType* mappingType) = 0;
    virtual HRESULT put_MappingType(tagQzMappingType mappingType) = 0;

  protected:
    ~IQzManageSetItem() = default;
};
KAVO_DECLARE_IID(IQzManageSetItem, "EA7BD40E-1911-4FC4-A0C4-3F712540FF59");
KAVO_DISPATCH_TABLE(IQzManageSetItem,
                    com::get<&IQzManageSetItem::get_ProcessSetItem>("ProcessSetItem", 1),
                    com::put<&IQzManageSetItem::put_ProcessSetItem>("ProcessSetItem", 1),
                    com::get<&IQzManageSetItem::get_DataPosition>("DataPosition", 2),
                    com::put<&IQzManageSetItem::put_DataPosition>("DataPosition", 2),
                    com::get<&IQzManageSetItem::get_DataSize>("DataSize", 3),
                    com::put<&IQzManageSetItem::put_DataSize>("DataSize", 3),
                    com::get<&IQzManageSetItem::get_MappingType>("MappingType", 4),
                    com::put<&IQzManageSetItem::put_MappingType>("MappingType", 4));

// Dual.
struct IQzSetRequest : IDispatch {
    virtual HRESULT get_Requests(IQzCollection** requests) = 0;
    // Marks the set request dirty.
    virtual HRESULT put_Requests(IQzCollection* requests) = 0;
    virtual HRESULT get_SetProcessingMode(tagQzSetProcessingMode* setProcessingMode) = 0;
    // A value other than the current one is stored and marks the set request dirty.
    virtual HRESULT put_SetProcessingMode(tagQzSetProcessingMode setProcessingMode) = 0;

  protected:
    ~IQzSetRequest() = default;
};
KAVO_DECLARE_IID(IQzSetRequest, "83F46E81-A8BA-4A70-B38B-D82E68C25F51");
KAVO_DISPATCH_TABLE(IQzSetRequest, com::get<&IQzSetRequest::get_Requests>("Requests", 1),
                    com::put<&IQzSetRequest::put_Requests>("Requests", 1),
                    com::get<&IQzSetRequest::get_SetProcessingMode>("SetProcessingMode", 2),
                    com::put<&IQzSetRequest::put_SetProcessingMode>("SetProcessingMode", 2));

// The device set that device control builds from a set request's converted items and keeps
// in it between processings. Dual; Process DISPID 1 runs the whole set as one library set.
struct IQzWnxSet : IDispatch {
    virtual HRESULT Process() = 0;

  protected:
    ~IQzWnxSet() = default;
};
KAVO_DECLARE_IID(IQzWnxSet, "0BDE3064-7456-4BC7-ACAD-B28F35B14ABF");
KAVO_DISPATCH_TABLE(IQzWnxSet, com::method<&IQzWnxSet::Process>("Process", 1));

// Dual; ProcessRequests and WnxSet are stored as given and mark nothing dirty.
struct IQzManageSetRequest : IDispatch {
    virtual HRESULT get_Dirty(VARIANT_BOOL* dirty) = 0;
    virtual HRESULT put_Dirty(VARIANT_BOOL dirty) = 0;
    virtual HRESULT get_ProcessRequests(IQzCollection** processRequests) = 0;
    virtual HRESULT put_ProcessRequests(IQzCollection* processRequests) = 0;
    virtual HRESULT get_WnxSet(IQzWnxSet** wnxSet) = 0;
    virtual HRESULT put_WnxSet(IQzWnxSet* wnxSet) = 0;

  protected:
    ~IQzManageSetRequest() = default;
};
KAVO_DECLARE_IID(IQzManageSetRequest, "F3F9BFA0-2A61-48D9-A8BE-1388ED664A26");
KAVO_DISPATCH_TABLE(IQzManageSetRequest,
                    com::get<&IQzManageSetRequest::get_Dirty>("Dirty", 1, VT_BOOL),
                    com::put<&IQzManageSetRequest::put_Dirty>("Dirty", 1),
                    com::get<&IQzManageSetRequest::get_ProcessRequests>("ProcessRequests", 2),
                    com::put<&IQzManageSetRequest::put_ProcessRequests>("ProcessRequests", 2),
                    com::get<&IQzManageSetRequest::get_WnxSet>("WnxSet", 3),
                    com::put<&IQzManageSetRequest::put_WnxSet>("WnxSet", 3));

namespace caldata {

// "Halvard.QzSetItem.1" ("Halvard.QzSetItem") and "Halvard.QzSetRequest.1"
// ("Halvard.QzSetRequest"), threading model Free, type library QzLAMBRELLib.
inline constexpr CLSID CLSID_QzSetItem = com::makeGuid("17868303-0E3E-4222-B170-800A47297D24");
inline constexpr CLSID CLSID_QzSetRequest = com::makeGuid("E6E285A6-C3C5-4D66-9217-20BD943A2497");

}  // namespace caldata
