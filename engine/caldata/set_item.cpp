// CQzSetItem: getters and setters of the item's fields.
#include "set_item.h"

#include "field_access.h"

namespace ambrel {
namespace {

// Stores one request of a set together with its outcome and the links that tie it to a converted
// item. Each accessor passes its field to the shared FieldAccess helper with the object's one
// lock; getters add the member's name, an interface ID and the text for a null out-pointer. A
// client fills in the request and its type, a converter then links a converted item and a slice of
// its reply, and post-processing writes back the result and its text. No accessor touches more
// than one field, so related fields such as position and size are set by separate calls.
constexpr const CLSID& kClsid = caldata::CLSID_QzSetItem;
constexpr const char* kSource = "SetsOfRequests\\QzSetItem";

constexpr FieldAccess kFields{kClsid, kSource};

const IID& itemIid() {
    return iidOf<IQzSetItem>();
}
// Used by the converter-side members, so that their failures name IQzManageSetItem and not the
// client's IQzSetItem.
const IID& manageIid() {
    return iidOf<IQzManageSetItem>();
}

}  // namespace

HRESULT CQzSetItem::get_request(IUnknown** request) {
    // Copying the Ptr takes a reference, and detach hands that one to the caller, who must release
    // it; request_ keeps its own.
    return kFields.get("CQzSetItem::get_Request", lock_, request, itemIid(),
                       "request parameter is NULL", [&] { return com::Ptr(request_).detach(); });
}

HRESULT CQzSetItem::put_request(IUnknown* request) {
    return kFields.put(lock_, request_, com::Ptr<IUnknown>(request));
}

HRESULT CQzSetItem::get_RequestType(tagRequestTypeEnum* requestType) {
    return kFields.get("CQzSetItem::get_RequestType", lock_, requestType, itemIid(),
                       "requestType parameter is NULL", [&] { return requestType_; });
}

HRESULT CQzSetItem::put_RequestType(tagRequestTypeEnum requestType) {
    return kFields.put(lock_, requestType_, requestType);
}

HRESULT CQzSetItem::get_Result(HRESULT* result) {
    return kFields.get("CQzSetItem::get_Result", lock_, result, itemIid(),
                       "result parameter is NULL", [&] { return result_; });
}

HRESULT CQzSetItem::put_Result(HRESULT result) {
    // The text does not follow the result. Whoever stores a new result must also put the matching
    // ResultText, or the old text stays.
    return kFields.put(lock_, result_, result);
}

HRESULT CQzSetItem::get_ResultText(BSTR* resultText) {
    return kFields.get("CQzSetItem::get_ResultText", lock_, resultText, itemIid(),
                       "resultText parameter is NULL", [&] { return resultText_.copy(); });
}

HRESULT CQzSetItem::put_ResultText(BSTR resultText) {
    // The item keeps its own copy, so the caller still owns the string it passed and may free it
    // afterwards.
    return kFields.put(lock_, resultText_, com::Bstr::copyOf(resultText));
}

HRESULT CQzSetItem::get_ProcessSetItem(IQzSetItem** processSetItem) {
    return kFields.get("CQzSetItem::get_ProcessSetItem", lock_, processSetItem, manageIid(),
                       "processSetItem parameter is NULL",
                       [&] { return com::Ptr(processSetItem_).detach(); });
}

HRESULT CQzSetItem::put_ProcessSetItem(IQzSetItem* processSetItem) {
    // The link is a counted reference, so the converted item stays alive for this client item even
    // after the set's ProcessRequests collection is replaced.
    return kFields.put(lock_, processSetItem_, com::Ptr<IQzSetItem>(processSetItem));
}

HRESULT CQzSetItem::get_DataPosition(int32_t* dataPosition) {
    return kFields.get("CQzSetItem::get_DataPosition", lock_, dataPosition, manageIid(),
                       "dataPosition parameter is NULL", [&] { return dataPosition_; });
}

HRESULT CQzSetItem::put_DataPosition(int32_t dataPosition) {
    // Any value is stored, negative ones included; a range check belongs to the code that copies
    // the slice out of a reply.
    return kFields.put(lock_, dataPosition_, dataPosition);
}

HRESULT CQzSetItem::get_DataSize(int32_t* dataSize) {
    return kFields.get("CQzSetItem::get_DataSize", lock_, dataSize, manageIid(),
                       "dataSize parameter is NULL", [&] { return dataSize_; });
}

HRESULT CQzSetItem::put_DataSize(int32_t dataSize) {
    return kFields.put(lock_, dataSize_, dataSize);
}

HRESULT CQzSetItem::get_MappingType(tagQzMappingType* mappingType) {
    return kFields.get("CQzSetItem::get_MappingType", lock_, mappingType, manageIid(),
                       "mappingType parameter is NULL", [&] { return mappingType_; });
}

HRESULT CQzSetItem::put_MappingType(tagQzMappingType mappingType) {
    return kFields.put(lock_, mappingType_, mappingType);
}

HRESULT CQzSetItem::get_Group(int32_t* pVal) {
    return kFields.get("CQzSetItem::get_Group", lock_, pVal, iidOf<IQzAssignMsgGroup>(),
                       "pVal property was NULL", [&] { return group_; });
}

HRESULT CQzSetItem::put_Group(int32_t newVal) {
    return kFields.put(lock_, group_, newVal);
}

}  // namespace ambrel
