// The secured module's converter: parameters packed into multi-parameter requests.
#include "vorn_set_converter.h"

#include <set>
#include <utility>

#include "com/safearray.h"
#include "com/variant.h"
#include "device/vorn_request.h"
#include "kernel/error_report.h"

namespace caldata {

namespace {

// Identifier and data of one write parameter must leave room for the message's count byte.
constexpr int32_t kVornLargestWriteData = CVornSetConverter::kMaxMessageSize - 1 - 4;

[[noreturn]] void raiseVornSafeArray(HRESULT hr, const char* text) {
    kernel::raiseError(hr, iidOf<IQzProcessRequest>(), "%s", text);
}

// Counts the bytes a converted request holds after processing. A missing request counts as 0 as
// well, so checkReadLengths sees it as data that did not arrive.
int32_t vornReplyLength(IQzSetItem* converted) {
    com::Ptr<IUnknown> held;
    com::check(converted->get_request(held.put()));
    auto request = held ? held.as<IQzRequest>() : nullptr;
    if (!request) return 0;
    com::Variant data;
    com::check(request->get_ReqData(data.out()));
    std::vector<uint8_t> bytes;
    // A request that carries no byte array counts as no data.
    if (FAILED(com::variantToBytes(data.get(), bytes))) return 0;
    return int32_t(bytes.size());
}

}  // namespace

// Refuses a server whose data source has no IQzVornSession, so the failure comes at construction
// and not in the middle of a set. The session is only tested for here, not kept.
CVornSetConverter::CVornSetConverter(IQzAmbrel* server) : CSetConverter(server) {
    com::Ptr<IQzHarnix> harnix;
    com::check(server_->get_Harnix(harnix.put()));
    com::Ptr<IDispatch> source;
    com::check(harnix->get_DataSource(source.put()));
    if (!source || !source.as<IQzVornSession>())
        kernel::raiseError(E_NOINTERFACE, iidOf<IQzProcessRequest>(), "%s",
                           "QueryInterface( IID_IQzVornSession ) failed");
}

// Sorts the client's items three ways: ready requests pass unchanged, entities not addressed by
// parameter identifier become a request each, and the rest are gathered and packed after the loop.
// The converted collection therefore holds the first two kinds in client order, then the packed
// reads, then the packed writes.
void CVornSetConverter::ConvertSet(IQzSetRequest* set) {
    const Conversion conversion = startConversion(set);
    IQzCollection* converted = conversion.converted.get();
    ParameterMap reads;
    ParameterMap writes;
    for (int32_t i = 0; i < conversion.count; ++i) {
        com::Ptr<IQzSetItem> item;
        const ItemRequest request =
            takeItem(conversion.requests.get(), i, "Empty set item in client request set", item);
        if (request.request) {
            addUnchanged(conversion, item.get());
            continue;
        }
        tagQzAddressingMode mode{};
        int32_t location = 0;
        int32_t offset = 0;
        com::check(request.entity->GetLocation(&mode, &location, &offset));
        if (mode != parameterID) {
            convertEntity(item.get(), request, converted);
            // This mapping type makes checkReadLengths pass over the item, whose reply is not part
            // of a packed read.
            com::check(managedItemOf(item.get())->put_MappingType(SOR_MT_REQUEST));
            continue;
        }
        ParameterEntry entry{item, 0, 0, {}};
        com::check(request.entity->get_Size(&entry.size));
        if (request.type == BRASTLE_WRITE) {
            // With this limit a single write fits a request of its own, 1 count byte + 4
            // identifier bytes + data, so the packing loop never has to split a parameter. Reads
            // send no data and are not limited here.
            if (entry.size > kVornLargestWriteData)
                refuse("Parameter data exceeds the maximum message size");
            com::Variant data;
            com::check(request.entity->get_RawData(data.out()));
            // Longer data is accepted; only the first size bytes are packed. Shorter data must be
            // refused, since the copy in BuildParameterRequest runs to size without a further
            // check.
            if (FAILED(com::variantToBytes(data.get(), entry.data)) ||
                entry.data.size() < std::size_t(entry.size))
                refuse("RawData of a CalEntity in a set is shorter than its size");
        }
        (request.type == BRASTLE_READ ? reads : writes)
            .emplace(uint32_t(location), std::move(entry));
    }
    int32_t timeout = 0;
    com::check(com::Ptr<IQzSetRequest>(set).as<IQzRequest>()->get_Timeout(&timeout));
    BuildParameterRequests(BRASTLE_READ, reads, int16_t(timeout), converted, set);
    BuildParameterRequests(BRASTLE_WRITE, writes, int16_t(timeout), converted, set);
    finishConversion(conversion);
}

// Fills requests greedily in identifier order and starts a new one when the next parameter would
// break the count or the size limit. Writes of 2 and 3 bytes use 1 + 6 + 7 = 14 bytes of message
// and give a dataSize of 5; as reads they use 1 + 4 + 4 = 9 with the same dataSize.
void CVornSetConverter::BuildParameterRequests(tagRequestTypeEnum type, ParameterMap& map,
                                               int16_t timeout, IQzCollection* converted,
                                               IQzSetRequest* set) {
    if (map.empty()) return;
    auto chunk = map.begin();
    int32_t parameters = 0;
    int32_t used = 1;  // the count byte
    int32_t dataSize = 0;
    int32_t total = 0;
    // upper_bound jumps over further items with the same identifier, so a parameter asked for
    // twice takes room once. It also keeps chunk borders between identifiers, never inside a
    // group.
    for (auto it = map.begin(); it != map.end(); it = map.upper_bound(it->first)) {
        const int32_t size = it->second.size;
        const int32_t need = 4 + (type == BRASTLE_WRITE ? size : 0);
        // Tested before the parameter is counted: the finished request covers chunk up to but not
        // including it, and it opens the next one.
        if (parameters >= kMaxParameters || used + need > kMaxMessageSize) {
            BuildParameterRequest(type, chunk, it, dataSize, timeout, converted);
            chunk = it;
            parameters = 0;
            used = 1;
            dataSize = 0;
        }
        ++parameters;
        used += need;
        dataSize += size;
        total += size;
    }
    com::check(com::Ptr<IQzSetRequest>(set).as<IQzRequest>()->put_ReqDataLength(total));
    // The loop builds a request only when a further parameter does not fit, so the last one is
    // still open here.
    if (parameters > 0) BuildParameterRequest(type, chunk, map.end(), dataSize, timeout, converted);
}

// Builds one request for the items from first up to last and ties each client item to it. For
// identifiers 5, 5 and 9 with sizes 2, 2 and 4, the list is {5, 9} and the data positions are 0, 0
// and 2.
void CVornSetConverter::BuildParameterRequest(tagRequestTypeEnum type, ParameterMap::iterator first,
                                              ParameterMap::iterator last, int32_t dataSize,
                                              int16_t timeout, IQzCollection* converted) {
    std::vector<int32_t> ids;
    std::vector<uint8_t> data;
    for (auto it = first; it != last;) {
        const uint32_t id = it->first;
        const int32_t position = int32_t(data.size());
        ids.push_back(int32_t(id));
        // For a read the buffer is never sent; it grows only so that its size gives the next
        // parameter's position.
        if (type == BRASTLE_WRITE)
            data.insert(data.end(), it->second.data.begin(),
                        it->second.data.begin() + it->second.size);
        else
            data.resize(data.size() + std::size_t(it->second.size));
        // This loop also advances the outer one, which has no step of its own. Items sharing an
        // identifier get the same position and so the same slice of the reply.
        for (; it != last && it->first == id; ++it) it->second.dataPosition = position;
    }
    SAFEARRAY* list = SafeArrayCreateVector(VT_I4, 0, uint32_t(ids.size()));
    if (!list) raiseVornSafeArray(E_FAIL, "SafeArrayCreate failed");
    // The variant holds the array itself, not a copy: the identifiers are written through list
    // afterwards and have to appear in location.
    com::Variant location = com::Variant::fromArray(list);
    void* at = nullptr;
    if (HRESULT hr = SafeArrayAccessData(list, &at); FAILED(hr))
        raiseVornSafeArray(hr, "SafeArrayAccessData failed");
    std::copy(ids.begin(), ids.end(), static_cast<int32_t*>(at));
    // The access lock must be released before the variant lets go of the array, because a locked
    // SAFEARRAY cannot be destroyed.
    SafeArrayUnaccessData(list);
    com::Ptr<IQzRequest> request;
    if (type == BRASTLE_READ) {
        com::check(factory_->CreateReadRequest(parameterID, location.get(), 0, dataSize, timeout, 0,
                                               group_, server_, request.put()));
    } else {
        com::Variant bytes;
        com::check(com::byteArrayVariant(data, bytes.out()));
        com::check(factory_->CreateWriteRequest(parameterID, location.get(), 0, timeout, 0,
                                                WRITE_AUTOMATIC, bytes.get(), group_, server_,
                                                request.put()));
    }
    com::Ptr<IQzSetItem> made = CreateSetItem(request.get(), type);
    com::check(converted->Add(com::Variant(static_cast<IUnknown*>(made.get())).get()));
    // Records for each client item, repeated ones included, which request serves it and which
    // bytes are its own; checkReadLengths reads these links back after processing.
    for (auto it = first; it != last; ++it) {
        com::Ptr<IQzManageSetItem> manage = managedItemOf(it->second.clientItem.get());
        com::check(manage->put_MappingType(SOR_MT_PARAMETER_ID));
        com::check(manage->put_ProcessSetItem(made.get()));
        com::check(manage->put_DataPosition(it->second.dataPosition));
        com::check(manage->put_DataSize(it->second.size));
    }
}

// Raises when the packed reads together returned more or fewer bytes than their parameters need.
// With two items on one 2-byte parameter and a third on a 4-byte one, 6 bytes are expected, not 8.
void CVornSetConverter::checkReadLengths(IQzCollection* requests) {
    // The packed reads' own data, one count per parameter of each converted request, against
    // what their replies hold; other requests of the set carry data of their own.
    std::set<std::pair<IQzSetItem*, int32_t>> parameters;
    std::set<IQzSetItem*> packed;
    // Keeps a reference to each converted item, so that the bare pointers in the two sets stay
    // valid and no address is used again for another item during the count.
    std::vector<com::Ptr<IQzSetItem>> held;
    int64_t expected = 0;
    const int32_t count = countOf(requests);
    for (int32_t i = 0; i < count; ++i) {
        com::Ptr<IQzSetItem> item = setItemAt(requests, i);
        if (!item) com::check(E_POINTER);
        com::Ptr<IQzManageSetItem> manage = managedItemOf(item.get());
        tagQzMappingType mapping{};
        tagRequestTypeEnum type{};
        com::check(manage->get_MappingType(&mapping));
        com::check(item->get_RequestType(&type));
        if (mapping != SOR_MT_PARAMETER_ID || type != BRASTLE_READ) continue;
        com::Ptr<IQzSetItem> converted;
        int32_t position = 0;
        int32_t size = 0;
        com::check(manage->get_ProcessSetItem(converted.put()));
        com::check(manage->get_DataPosition(&position));
        com::check(manage->get_DataSize(&size));
        if (!converted) continue;
        // Items on the same parameter share request and position, so only the first of them adds
        // its size.
        if (parameters.emplace(converted.get(), position).second) expected += size;
        if (packed.insert(converted.get()).second) held.push_back(converted);
    }
    int64_t replied = 0;
    for (const com::Ptr<IQzSetItem>& converted : held) replied += vornReplyLength(converted.get());
    if (replied > expected)
        kernel::raiseError(SOR_E_DATAOVERFLOW, iidOf<IQzProcessRequest>(), "%s",
                           "Set postprocessing failed, dataSize Overflow");
    if (replied < expected)
        kernel::raiseError(SOR_E_DATAUNDERFLOW, iidOf<IQzProcessRequest>(), "%s",
                           "Set postprocessing failed, dataSize Underflow");
}

// The lengths are checked first because a mismatch raises: no entity is then given data from a set
// whose replies do not add up.
void CVornSetConverter::PostProcessSet(IQzSetRequest* set) {
    com::Ptr<IQzCollection> requests = clientItemsOf(set);
    checkReadLengths(requests.get());
    postProcessItems(requests.get());
}

// Returns true when nothing is left to do for the item: it is no read, or its slice was copied
// into the entity. CopySlice runs for reads only.
bool CVornSetConverter::carryBack(IQzSetItem* clientItem, IQzSetItem*,
                                  IQzCalAddressableEntity* entity) {
    tagRequestTypeEnum type{};
    com::check(clientItem->get_RequestType(&type));
    if (type != BRASTLE_READ || CopySlice(clientItem, entity)) return true;
    // A failed slice is recorded as this item's own result and does not raise, unlike the mismatch
    // of totals in checkReadLengths.
    putResult(clientItem, SOR_E_DATAUNDERFLOW, u"Set postprocessing failed, dataSize Underflow");
    return false;
}

}  // namespace caldata
