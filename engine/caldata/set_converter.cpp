// The converters' shared part and the generic converter: one converted item per entity item.
#include "set_converter.h"

#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "device/wnx_device.h"
#include "device_configuration_xml.h"
#include "kernel/error_report.h"
#include "symtree/symbolic_data.h"
#include "symtree/symbolic_tree.h"
#include "win/thread.h"

namespace caldata {

namespace {

const IID& setConverterIid() {
    return iidOf<IQzProcessRequest>();
}

// Whether the data access's source is a device on a J1708 link.
bool setConverterOnJ1708(IQzHarnix* harnix) {
    // Looks at the first child of the configuration's root and at that node's own first child,
    // whose name must be exactly "J1708". A source that is not a WNX device, or a configuration
    // without these nodes, gives false; a configuration that cannot be had at all raises.
    com::Ptr<IDispatch> source;
    com::check(harnix->get_DataSource(source.put()));
    auto device = source.as<IQzWnxDevice>();
    if (!device) return false;
    com::Ptr<IXMLDOMElement> root = deviceConfigurationRoot(device.get());
    if (!root)
        kernel::raiseError(E_FAIL, iidOf<IQzHarnix>(), "%s",
                           "Failed to load the Device configurationXML for SOR initialization");
    com::Ptr<IXMLDOMNode> protocol;
    com::Ptr<IXMLDOMNode> link;
    com::Bstr name;
    return SUCCEEDED(root->get_firstChild(protocol.put())) && protocol &&
           SUCCEEDED(protocol->get_firstChild(link.put())) && link &&
           SUCCEEDED(link->get_nodeName(name.out())) && name.ansi() == "J1708";
}

}  // namespace

com::Ptr<IQzSetItem> setItemOf(const VARIANT& element) {
    // Both types can be read through punkVal, since the members share storage and IDispatch
    // derives from IUnknown. The types are compared whole, so an element passed by reference gives
    // null.
    if ((element.vt == VT_UNKNOWN || element.vt == VT_DISPATCH) && element.punkVal)
        return com::Ptr<IUnknown>(element.punkVal).as<IQzSetItem>();
    return nullptr;
}

com::Ptr<IQzSetItem> setItemAt(IQzCollection* collection, int32_t index) {
    com::Variant element;
    // A failed lookup becomes null with its error record cleared, which leaves the caller to
    // choose the error: takeItem refuses the set, postProcessItems raises E_POINTER.
    if (FAILED(collection->get_Item(com::Variant(index).get(), element.out()))) {
        SetErrorInfo(0, nullptr);
        return nullptr;
    }
    return setItemOf(element.get());
}

void putResult(IQzSetItem* item, HRESULT result, const char16_t* text) {
    com::check(item->put_Result(result));
    com::check(item->put_ResultText(com::Bstr(text).get()));
}

void putResult(IQzSetItem* item, HRESULT result) {
    // The temporary string lives until the call returns, and the other overload copies it into a
    // Bstr before that.
    putResult(item, result, std::u16string(sorResultText(result)).c_str());
}

int32_t countOf(IQzCollection* collection) {
    int32_t count = 0;
    com::check(collection->get_Count(&count));
    return count;
}

CSetConverter::CSetConverter(IQzAmbrel* server) : server_(server) {
    if (!server_)
        kernel::raiseError(E_INVALIDARG, setConverterIid(), "%s", "dataSource parameter was NULL");
    if (HRESULT hr = com::createInstance("Halvard.Logger", logger_); FAILED(hr))
        kernel::raiseError(hr, setConverterIid(), "%s", "CreateInstance( Halvard.Logger ) FAILED");
    com::Ptr<IQzHarnix> harnix;
    com::check(server_->get_Harnix(harnix.put()));
    // A missing Harnix leaves factory_ null and so ends in the error below. That is why harnix can
    // be used without a further test when the link is looked up.
    if (harnix) factory_ = harnix.as<IQzRawDataRequestFactory>();
    if (!factory_)
        kernel::raiseError(E_NOINTERFACE, setConverterIid(), "%s",
                           "QueryInterace for IQzRawDataRequestFactory failed");
    // Determined once; a converter does not notice a change of the device's configuration after it
    // was built.
    j1708_ = setConverterOnJ1708(harnix.get());
}

namespace {

// The management side `Managed` of a client's set object `object`, else SOR_E_INVALIDSET.
template <class Managed, class Client>
com::Ptr<Managed> managedSideOf(Client* object, const char* refusal) {
    // A null object and one without the management interface end in the same refusal, so the
    // result is never null.
    auto manage = object ? com::Ptr<Client>(object).template as<Managed>() : nullptr;
    if (!manage) kernel::raiseError(SOR_E_INVALIDSET, setConverterIid(), "%s", refusal);
    return manage;
}

}  // namespace

com::Ptr<IQzManageSetRequest> managedSetOf(IQzSetRequest* set) {
    return managedSideOf<IQzManageSetRequest>(
        set, "The set request does not support IQzManageSetRequest");
}

com::Ptr<IQzManageSetItem> managedItemOf(IQzSetItem* item) {
    return managedSideOf<IQzManageSetItem>(item,
                                           "The set item does not support IQzManageSetItem");
}

// Installs a new, empty collection, so converting a set again does not add to the items of the
// earlier conversion.
void CSetConverter::ConvertSet(IQzSetRequest* set) {
    com::Ptr<IQzManageSetRequest> manage = managedSetOf(set);
    com::Ptr<IQzCollection> converted;
    com::check(com::createInstance("Halvard.QzCollection", converted));
    com::check(manage->put_ProcessRequests(converted.get()));
}

// Logs and then raises, so it does not return; callers go on to use the pointer they have just
// tested without a second check.
void CSetConverter::refuse(const char* text) {
    if (logger_)
        logger_->LogMessage(com::Bstr(text), QzHighLevel, QzLogCalManagement | QzLogError,
                            com::Bstr(__FILE__), __LINE__, int32_t(win::currentThreadId()));
    kernel::raiseError(SOR_E_INVALIDSET, setConverterIid(), "%s", text);
}

void CSetConverter::raiseSetFailed() {
    kernel::raiseError(SOR_E_SETFAILED, setConverterIid(), "%s",
                       "Uncontrolled or optimized set postprocessing failed");
}

// An entity counts as indirect as soon as one of the listed values of its item is a string instead
// of a number: a Size of 4 is direct, a Size held as text is not. An entity without a tree node or
// a symbolic item counts as direct.
bool CSetConverter::IsIndirect(IQzCalAddressableEntity* entity) {
    auto node = com::Ptr<IQzCalAddressableEntity>(entity).as<IQzTreeNode>();
    if (!node) return false;
    com::Ptr<IDispatch> data;
    com::check(node->get_Data(data.put()));
    auto item = data ? data.as<IQzSymbolicData>() : nullptr;
    if (!item) return false;
    using Getter = HRESULT (IQzSymbolicData::*)(VARIANT*);
    static constexpr Getter kValues[] = {&IQzSymbolicData::get_Address,
                                         &IQzSymbolicData::get_AddressingOffset,
                                         &IQzSymbolicData::get_Size,
                                         &IQzSymbolicData::get_ScalarOffset,
                                         &IQzSymbolicData::get_ScalarMultiplier,
                                         &IQzSymbolicData::get_LowerBound,
                                         &IQzSymbolicData::get_UpperBound};
    for (Getter get : kValues) {
        // Declared inside the loop, so each getter fills a fresh variant and a string cannot carry
        // over to the next.
        com::Variant value;
        com::check((item.get()->*get)(value.out()));
        if (value.vt() == VT_BSTR) return true;
    }
    return false;
}

// Builds the request from the entity's present location, timeout and retry count. Types other than
// read and write give null, which takeItem prevents by refusing them first.
com::Ptr<IQzRequest> CSetConverter::CreateRawRequest(IQzCalAddressableEntity* entity,
                                                     tagRequestTypeEnum type) {
    tagQzAddressingMode mode{};
    int32_t location = 0;
    int32_t offset = 0;
    com::check(entity->GetLocation(&mode, &location, &offset));
    // A J1708 module cannot read a name-table entry at an offset in one request: the entity
    // is asked for by its absolute address instead.
    if (j1708_ && mode == nameTableName && offset > 0) {
        auto absolute = com::Ptr<IQzCalAddressableEntity>(entity).as<IQzCalAddressableEntity2>();
        if (!absolute) com::check(E_NOINTERFACE);
        com::check(absolute->get_Address(&location));
        mode = address;
        // The address is that of the entity itself, so keeping the offset would count it twice.
        offset = 0;
    }
    int16_t timeout = 0;
    int16_t retry = 0;
    com::check(entity->get_Timeout(&timeout));
    com::check(entity->get_Retry(&retry));
    com::Ptr<IQzRequest> request;
    if (type == BRASTLE_READ) {
        int32_t size = 0;
        com::check(entity->get_Size(&size));
        com::check(factory_->CreateReadRequest(mode, com::Variant(location).get(), offset, size,
                                               timeout, retry, group_, server_, request.put()));
    } else if (type == BRASTLE_WRITE) {
        com::Variant data;
        tagQzWriteMethod method{};
        // The bytes to be written are taken from the entity now, during conversion, not when the
        // set is run.
        com::check(entity->get_RawData(data.out()));
        com::check(entity->get_WriteMethod(&method));
        com::check(factory_->CreateWriteRequest(mode, com::Variant(location).get(), offset, timeout,
                                                retry, method, data.get(), group_, server_,
                                                request.put()));
    }
    return request;
}

com::Ptr<IQzSetItem> CSetConverter::CreateSetItem(IQzRequest* request, tagRequestTypeEnum type) {
    com::Ptr<IQzSetItem> item;
    com::check(com::createInstance("Halvard.QzSetItem", item));
    com::check(item->put_request(request));
    com::check(item->put_RequestType(type));
    return item;
}

void CSetConverter::StoreReply(IQzRequest* request, IQzCalAddressableEntity* entity) {
    tagRequestTypeEnum type{};
    com::check(request->get_ReqType(&type));
    // Only a read brings data for the entity; after a write the entity keeps its own.
    if (type != BRASTLE_READ) return;
    com::Variant data;
    com::check(request->get_ReqData(data.out()));
    com::check(entity->put_RawData(data.get()));
}

// Gives the entity its part of a reply that may serve several items. Under SOR_MT_REQUEST the
// whole reply belongs to it; otherwise position and size select the part. False means that the
// part does not lie within the reply, and the entity is then left as it was.
bool CSetConverter::CopySlice(IQzSetItem* clientItem, IQzCalAddressableEntity* entity) {
    com::Ptr<IQzManageSetItem> manage = managedItemOf(clientItem);
    com::Ptr<IQzSetItem> converted;
    com::check(manage->get_ProcessSetItem(converted.put()));
    com::Ptr<IUnknown> held;
    com::check(converted->get_request(held.put()));
    auto request = held ? held.as<IQzRequest>() : nullptr;
    if (!request) com::check(E_NOINTERFACE);
    tagQzMappingType mapping{};
    com::check(manage->get_MappingType(&mapping));
    if (mapping == SOR_MT_REQUEST) {
        StoreReply(request.get(), entity);
        return true;
    }
    int32_t position = 0;
    int32_t size = 0;
    com::check(manage->get_DataPosition(&position));
    com::check(manage->get_DataSize(&size));
    com::Variant data;
    com::check(request->get_ReqData(data.out()));
    std::vector<uint8_t> reply;
    // A reply that is not readable as bytes counts as empty, so only a part of size 0 at position
    // 0 still fits.
    if (FAILED(com::variantToBytes(data.get(), reply))) reply.clear();
    // Negative values are tested first because the unsigned sum could wrap: position -4 with size
    // 8 would come out as 4. With a reply of 8 bytes, position 4 and size 4 just fit, while size 5
    // reaches 9 and fails.
    if (position < 0 || size < 0 || std::size_t(position) + std::size_t(size) > reply.size())
        return false;
    const std::vector<uint8_t> slice(reply.begin() + position, reply.begin() + position + size);
    com::Variant part;
    com::check(com::byteArrayVariant(slice, part.out()));
    com::check(entity->put_RawData(part.get()));
    return true;
}

// Checks one client item and returns either its ready-made request or its entity with the request
// type. The item itself comes back through the last parameter, since callers need it for adding or
// linking.
CSetConverter::ItemRequest CSetConverter::takeItem(IQzCollection* requests, int32_t index,
                                                   const char* missingText,
                                                   com::Ptr<IQzSetItem>& item) {
    item = setItemAt(requests, index);
    if (!item) refuse(missingText);
    // Set before the other checks, so an item refused below no longer shows the result of an
    // earlier run.
    putResult(item.get(), SOR_S_UNPROCESSED);
    ItemRequest out;
    com::Ptr<IUnknown> held;
    com::check(item->get_request(held.put()));
    if (!held) refuse("Empty request in set item");
    // Tried first, so the checks below concern entities only. The type is not filled in for a
    // ready-made request.
    if ((out.request = held.as<IQzRequest>())) return out;
    out.entity = held.as<IQzCalAddressableEntity>();
    if (!out.entity) refuse("IQzRequest or Addressable CalEntity expected in set");
    if (IsIndirect(out.entity.get()))
        refuse("Non-Indirect CalEntity expected in uncontrolled or optimized set");
    tagQzCacheMode mode{};
    com::check(out.entity->get_CacheMode(&mode));
    if (mode != readWrite) refuse("readWrite cache mode expected for a CalEntity in a set");
    com::check(item->get_RequestType(&out.type));
    // A converted item without a request would reach device control; refused here instead.
    if (out.type != BRASTLE_READ && out.type != BRASTLE_WRITE)
        refuse("Expecting read or write request type");
    return out;
}

com::Ptr<IQzSetItem> CSetConverter::convertEntity(IQzSetItem* clientItem,
                                                  const ItemRequest& request,
                                                  IQzCollection* converted) {
    com::Ptr<IQzRequest> raw = CreateRawRequest(request.entity.get(), request.type);
    com::Ptr<IQzSetItem> made = CreateSetItem(raw.get(), request.type);
    com::check(converted->Add(com::Variant(static_cast<IUnknown*>(made.get())).get()));
    // The link by which postProcessItems later finds the converted item that belongs to this
    // client item. Without it that step would raise E_POINTER.
    com::check(
        managedItemOf(clientItem)->put_ProcessSetItem(made.get()));
    return made;
}

CSetConverter::Conversion CSetConverter::startConversion(IQzSetRequest* set) {
    // The qualified name calls the base version directly; a virtual call would lead back into the
    // derived ConvertSet that called this method. It must come first, as it installs the
    // collection fetched below.
    CSetConverter::ConvertSet(set);
    Conversion out;
    out.manage = managedSetOf(set);
    com::check(out.manage->get_ProcessRequests(out.converted.put()));
    out.requests = clientItemsOf(set);
    out.count = countOf(out.requests.get());
    return out;
}

// Called after the last item, so a set refused on the way does not have its Dirty mark cleared.
void CSetConverter::finishConversion(const Conversion& conversion) {
    com::check(conversion.manage->put_Dirty(VARIANT_FALSE));
    com::check(conversion.manage->put_WnxSet(nullptr));
}

// The client's own item goes into the converted set, so a result written there is already the
// client's and needs no copying back.
void CSetConverter::addUnchanged(const Conversion& conversion, IQzSetItem* item) {
    com::check(conversion.converted->Add(com::Variant(static_cast<IUnknown*>(item)).get()));
}

com::Ptr<IQzCollection> CSetConverter::clientItemsOf(IQzSetRequest* set) {
    com::Ptr<IQzCollection> requests;
    com::check(set->get_Requests(requests.put()));
    if (!requests) com::check(E_POINTER);
    return requests;
}

// Works through the items before raising the common failure, so a failed item does not keep later
// ones from getting their results and data. Items that cannot be read at all raise at once.
void CSetConverter::postProcessItems(IQzCollection* requests) {
    bool failed = false;
    const int32_t count = countOf(requests);
    for (int32_t i = 0; i < count; ++i) {
        com::Ptr<IQzSetItem> item = setItemAt(requests, i);
        if (!item) com::check(E_POINTER);
        com::Ptr<IUnknown> held;
        com::check(item->get_request(held.put()));
        if (auto request = held ? held.as<IQzRequest>() : nullptr) {
            HRESULT result = S_OK;
            com::check(item->get_Result(&result));
            tagRequestStatusEnum status = REQUEST_SUCCESS;
            // The status is asked for only when the item has no failure of its own, so an earlier,
            // more exact error is not replaced by SOR_E_REQSTATUS.
            if (SUCCEEDED(result)) com::check(request->get_ReqStatus(&status));
            if (SUCCEEDED(result) && status != REQUEST_SUCCESS)
                putResult(item.get(), SOR_E_REQSTATUS);
            failed |= FAILED(result) || status != REQUEST_SUCCESS;
            continue;
        }
        auto entity = held ? held.as<IQzCalAddressableEntity>() : nullptr;
        if (!entity) com::check(E_NOINTERFACE);
        // The converted item's outcome is the client's.
        com::Ptr<IQzSetItem> converted;
        com::check(managedItemOf(item.get())->get_ProcessSetItem(converted.put()));
        if (!converted) com::check(E_POINTER);
        HRESULT result = S_OK;
        com::Bstr text;
        com::check(converted->get_Result(&result));
        com::check(converted->get_ResultText(text.out()));
        com::check(item->put_Result(result));
        com::check(item->put_ResultText(text.get()));
        // The short circuit keeps carryBack from running unless the result is S_OK, so the entity
        // does not receive data from an unsuccessful item. Other success codes count as failure
        // here.
        failed |= result != S_OK || !carryBack(item.get(), converted.get(), entity.get());
    }
    if (failed) raiseSetFailed();
}

// --- generic ----------------------------------------------------------------------------------

void CGenericSetConverter::ConvertSet(IQzSetRequest* set) {
    // Keeps count and order: item i of the converted set stands for item i of the client's, either
    // as the same object or as a new one linked to it.
    const Conversion conversion = startConversion(set);
    for (int32_t i = 0; i < conversion.count; ++i) {
        com::Ptr<IQzSetItem> item;
        const ItemRequest request =
            takeItem(conversion.requests.get(), i, "Empty set item in request set", item);
        if (request.request)
            addUnchanged(conversion, item.get());
        else
            convertEntity(item.get(), request, conversion.converted.get());
    }
    finishConversion(conversion);
}

void CGenericSetConverter::PostProcessSet(IQzSetRequest* set) {
    postProcessItems(clientItemsOf(set).get());
}

// Each entity had a request to itself, so a read reply is stored whole and no part has to be cut
// out. Errors raise, which leaves true as the only return value.
bool CGenericSetConverter::carryBack(IQzSetItem*, IQzSetItem* converted,
                                     IQzCalAddressableEntity* entity) {
    com::Ptr<IUnknown> raw;
    com::check(converted->get_request(raw.put()));
    if (auto request = raw ? raw.as<IQzRequest>() : nullptr) StoreReply(request.get(), entity);
    return true;
}

}  // namespace caldata
