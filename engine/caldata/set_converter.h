// Set converters: an uncontrolled or optimized set of requests is not worked item by item; a
// converter turns the client's items into one converted set (the set request's
// ProcessRequests, a collection of set items each carrying one device-level request), which
// the data access processes in one call, and afterwards carries the results back into the
// client's items and the bytes read into their entities.
//
// - Items whose request is already a device request (IQzRequest) travel unchanged.
// - An entity item must name an addressable entity whose location and size are fixed (no
//   item value naming another item), in readWrite cache mode, to be read or written.
// - CGenericSetConverter makes one raw request per entity item; CVornSetConverter packs the
//   entities addressed by parameter identifier into multi-parameter requests
//   (vorn_set_converter.h).
// - Conversion stops at the first bad item with SOR_E_INVALIDSET; post-processing visits
//   every item, writes its result and fails once at the end with SOR_E_SETFAILED.
//
// Runs on the caller's thread under the data server's object lock; no lock of its own.
// Failures are thrown as com::ComError with their error information.
#pragma once

#include <cstdint>

#include "caldata/ambrel.h"
#include "caldata/sets_of_requests.h"
#include "caldata/sor_results.h"
#include "com/ptr.h"
#include "image/harnix.h"
#include "kernel/logger.h"

namespace caldata {

// The set request's management side; a client's own set request object that lacks it cannot
// be converted, and is refused with SOR_E_INVALIDSET.
com::Ptr<IQzManageSetRequest> managedSetOf(IQzSetRequest* set);
// The same for a client's set item.
com::Ptr<IQzManageSetItem> managedItemOf(IQzSetItem* item);

class CSetConverter {
  public:
    virtual ~CSetConverter() = default;
    CSetConverter(const CSetConverter&) = delete;
    CSetConverter& operator=(const CSetConverter&) = delete;

    // Replaces the set request's ProcessRequests with a new, empty collection.
    virtual void ConvertSet(IQzSetRequest* set);
    virtual void PostProcessSet(IQzSetRequest* set) = 0;
    void SetGroup(int32_t group) { group_ = group; }

  protected:
    // `server` is not counted: the server owns the processor that owns the converter.
    explicit CSetConverter(IQzAmbrel* server);

    // The request an entity item becomes; null for a type other than read or write.
    com::Ptr<IQzRequest> CreateRawRequest(IQzCalAddressableEntity* entity, tagRequestTypeEnum type);
    static bool IsIndirect(IQzCalAddressableEntity* entity);
    static com::Ptr<IQzSetItem> CreateSetItem(IQzRequest* request, tagRequestTypeEnum type);
    static void StoreReply(IQzRequest* request, IQzCalAddressableEntity* entity);
    // The client item's part of its converted request's reply into the entity. A part that
    // lies beyond the reply is not copied: false.
    static bool CopySlice(IQzSetItem* clientItem, IQzCalAddressableEntity* entity);

    // What a client item asks for: a device request, or an entity (checked) with its access.
    struct ItemRequest {
        com::Ptr<IQzRequest> request;
        com::Ptr<IQzCalAddressableEntity> entity;
        tagRequestTypeEnum type = BRASTLE_READ;
    };
    // Item `index` of the client's collection, marked unprocessed, and its checked request.
    ItemRequest takeItem(IQzCollection* requests, int32_t index, const char* missingText,
                         com::Ptr<IQzSetItem>& item);
    // One converted item of its own for an entity: added to `converted`, linked as the
    // client item's ProcessSetItem; returns it.
    com::Ptr<IQzSetItem> convertEntity(IQzSetItem* clientItem, const ItemRequest& request,
                                       IQzCollection* converted);
    // What a conversion works on: the new converted collection and the client's items.
    struct Conversion {
        com::Ptr<IQzManageSetRequest> manage;
        com::Ptr<IQzCollection> converted;
        com::Ptr<IQzCollection> requests;
        int32_t count = 0;
    };
    // The base conversion, then what the set holds.
    Conversion startConversion(IQzSetRequest* set);
    // The set is clean, and device control builds a new device set from the new converted
    // items instead of processing the one built from the previous ones.
    static void finishConversion(const Conversion& conversion);
    static void addUnchanged(const Conversion& conversion, IQzSetItem* item);

    static com::Ptr<IQzCollection> clientItemsOf(IQzSetRequest* set);
    // Every client item in index order: device requests by their ReqStatus, entities by their
    // converted item's result and carryBack; fails the set once at the end.
    void postProcessItems(IQzCollection* requests);
    // An entity item whose converted item succeeded: its reply into the entity; false when the
    // item failed after all.
    virtual bool carryBack(IQzSetItem* clientItem, IQzSetItem* converted,
                           IQzCalAddressableEntity* entity) = 0;
    // Logs the text and raises SOR_E_INVALIDSET with it.
    [[noreturn]] void refuse(const char* text);
    [[noreturn]] static void raiseSetFailed();

    IQzAmbrel* server_;
    com::Ptr<IQzRawDataRequestFactory> factory_;
    com::Ptr<IQzLog> logger_;
    int32_t group_ = -1;
    bool j1708_ = false;
};

// One converted request per entity item.
class CGenericSetConverter : public CSetConverter {
  public:
    explicit CGenericSetConverter(IQzAmbrel* server) : CSetConverter(server) {}
    void ConvertSet(IQzSetRequest* set) override;
    void PostProcessSet(IQzSetRequest* set) override;

  private:
    bool carryBack(IQzSetItem* clientItem, IQzSetItem* converted,
                   IQzCalAddressableEntity* entity) override;
};

// Helpers the set processing shares.
// The set item an element of a collection holds; null for anything else.
com::Ptr<IQzSetItem> setItemOf(const VARIANT& element);
com::Ptr<IQzSetItem> setItemAt(IQzCollection* collection, int32_t index);
// Result and the text of the code (sorResultText) into a set item.
void putResult(IQzSetItem* item, HRESULT result);
void putResult(IQzSetItem* item, HRESULT result, const char16_t* text);
int32_t countOf(IQzCollection* collection);

}  // namespace caldata
