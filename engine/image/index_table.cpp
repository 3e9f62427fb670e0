// The index table an image stores and the module addresses of locations (IQzHarnix2).
//
// The table is found through the data server's entities, under the first of four names; it is
// flat (entries of address and size, or of the address only) or sectioned (section headers of
// first number and entry count, then the sections' entries). The whole table is read from the
// image once and kept until another image or block list becomes the data source.
#include <string>
#include <vector>

#include "caldata/sets_of_requests.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/variant.h"
#include "device/vorn_request.h"
#include "kernel/error_report.h"
#include "kernel/msg.h"
#include "kernel/msg_constants.h"
#include "kernel/msg_manager.h"
#include "request_bytes.h"
#include "symtree/symbolic_data.h"
#include "symtree/symbolic_tree.h"
#include "util/byte_order.h"
#include "zvel_harnix.h"

namespace image {

namespace {

// The text goes through "%s" because it can be built at run time: GetAddress passes one that holds
// the module's response description, and a percent sign in it must not be read as a format.
[[noreturn]] void invalid(const char* text) {
    kernel::raiseError(E_INVALIDARG, harnixIid(), "%s", text);
}

// The `width` bytes at `at` as a number taken in the data server's byte order.
uint32_t numberAt(const std::vector<uint8_t>& bytes, size_t at, uint32_t width, uint32_t order) {
    // Also catches a read that returned fewer bytes than asked for, such as an empty count when
    // fillIndexTable reads the head of the table.
    if (at + width > bytes.size()) invalid("Invalid index table number entry.");
    uint32_t raw = 0;  // the bytes as they lie, least significant first
    // The cast to uint32_t comes before the shift, since a byte of 0x80 or more shifted by 24
    // would not fit a signed int. Width must be at most 4 for the shift to stay within 32 bits.
    // The bytes 12 34 at width 2 make raw 0x3412, which the conversion below turns into 0x1234
    // when the order is most significant first.
    for (uint32_t i = 0; i < width; ++i) raw |= uint32_t(bytes[at + i]) << (8 * i);
    return util::ConvertByteOrder(raw, width, order, 0, util::kOrderLsb);
}

// Negative signed values do not fit VT_UI4, so a second try converts to VT_I4 and ulVal reads the
// same 32 bits unsigned: -1 comes back as 0xFFFFFFFF. A value that fits neither type is refused.
uint32_t variantNumber(const VARIANT& v) {
    com::Variant number;
    if (FAILED(VariantChangeType(number.ptr(), &v, 0, VT_UI4))) {
        if (FAILED(VariantChangeType(number.ptr(), &v, 0, VT_I4)))
            invalid("Error getting index table properties.");
    }
    return number.get().ulVal;
}

}  // namespace

uint32_t CZvelHarnix::byteOrderOf(IQzAmbrel* ambrel) const {
    tagQzByteOrder order = tagQzByteOrder::MSB;
    com::check(ambrel->get_ByteOrder(&order));
    return uint32_t(order);
}

// Asks for the names in order and stops at the first that gives an entity. It lets no exception
// out; the result tells the outcome instead. With found false no name matched, and with found true
// but data null the entity has no symbolic data. fillIndexTable reports the two cases with
// different texts.
CZvelHarnix::IndexTableSource CZvelHarnix::findIndexTableSource(IQzAmbrel* ambrel) {
    // The order matters when a data server knows more than one of these names. The name that
    // matches also decides in fillIndexTable how the address is obtained and whether the table is
    // flat or sectioned.
    static constexpr const char* kNames[] = {"CalHeaders.index_table_address",
                                             "ConfigFile.Index_Table", "ConfigFile.INDEXTBL",
                                             "ConfigFile.CAL_E2"};
    IndexTableSource source;
    try {
        com::Ptr<IQzCalEntity> entity;
        for (const char* name : kNames) {
            com::Ptr<IQzCalEntity> candidate;
            // Success with a null entity counts as not found, and the next name is tried.
            if (SUCCEEDED(ambrel->GetEntityByName(nullptr, com::Bstr(name), candidate.put())) &&
                candidate) {
                entity = candidate;
                source.name = name;
                break;
            }
        }
        // Names that were not found may have left error information on the thread. It is cleared
        // so that a later, unrelated failure is not reported with it.
        SetErrorInfo(0, nullptr);
        if (!entity) return source;
        source.found = true;
        // A failure from here on leaves data null while found stays true.
        if (auto node = entity.as<IQzTreeNode>()) {
            com::Ptr<IDispatch> item;
            if (SUCCEEDED(node->get_Data(item.put())) && item)
                source.data = item.as<IQzSymbolicData>();
        }
    } catch (...) {
        // What could not be found is reported when the table is read.
    }
    SetErrorInfo(0, nullptr);
    return source;
}

// Does the lookup GetAddress needs before GetAddress takes lock_ for its own work, so the calls
// into the data server are made without a lock taken here. An empty source means that no lookup
// was needed.
CZvelHarnix::IndexTableSource CZvelHarnix::indexTableSourceFor(tagQzAddressingMode mode,
                                                               IQzAmbrel* ambrel) {
    if (mode != indexTableNumber || !ambrel) return {};
    {
        // The block ends the hold before findIndexTableSource runs. In a read nested in Process
        // the thread already holds lock_, so the lock must allow being taken again by its owner.
        std::lock_guard hold(lock_);
        // The table is already kept, and GetIndexTableEntry uses the source only to fill an empty
        // one.
        if (!indexTable_.bytes.empty()) return {};
        // A read nested in Process runs on the thread that holds the lock; another thread gets
        // here only once Process has ended.
        if (processing_ > 0) return processSource_;
    }
    return findIndexTableSource(ambrel);
}

// Gathers the binary-image requests of a single request or of a set, then looks up the table for
// the first that uses index table numbers and has an ambrel. One source serves the whole request,
// as the table is read once. A null request, or one of another kind, gives an empty source.
CZvelHarnix::IndexTableSource CZvelHarnix::indexTableSourceOfRequest(IQzRequest* request) {
    // What cannot be asked here fails again in the processing, which reports it.
    try {
        std::vector<com::Ptr<IQzBinImageRequest>> images;
        com::Ptr<IQzRequest> held(request);
        if (auto one = held ? held.as<IQzBinImageRequest>() : nullptr) {
            images.push_back(one);
        } else if (auto set = held ? held.as<IQzSetRequest>() : nullptr) {
            com::Ptr<IQzCollection> requests;
            com::check(set->get_Requests(requests.put()));
            int32_t count = 0;
            if (requests) com::check(requests->get_Count(&count));
            for (int32_t i = 0; i < count; ++i) {
                com::Variant value;
                com::check(requests->get_Item(com::Variant(i).get(), value.out()));
                com::Ptr<IQzSetItem> item;
                // Both types can be read through punkVal: the two pointers share one place in the
                // VARIANT, and IDispatch derives from IUnknown.
                if ((value.vt() == VT_DISPATCH || value.vt() == VT_UNKNOWN) && value.get().punkVal)
                    item = com::Ptr<IUnknown>(value.get().punkVal).as<IQzSetItem>();
                com::Ptr<IUnknown> inner;
                // Missing items, empty items and requests of other kinds are passed over here
                // without an error.
                if (item) com::check(item->get_request(inner.put()));
                if (auto image = inner ? inner.as<IQzBinImageRequest>() : nullptr)
                    images.push_back(image);
            }
        }
        for (const com::Ptr<IQzBinImageRequest>& image : images) {
            tagQzAddressingMode mode{};
            com::Ptr<IQzAmbrel> ambrel;
            com::check(image->get_addressMode(&mode));
            com::check(image->get_ambrel(ambrel.put()));
            if (mode == indexTableNumber && ambrel) return indexTableSourceFor(mode, ambrel.get());
        }
    } catch (const com::ComError&) {
    }
    SetErrorInfo(0, nullptr);
    return {};
}

// Reads the table in steps, because each length depends on what came before: first the count, then
// for a sectioned table the headers, then the whole table. Everything is collected in a local
// table and moved to indexTable_ at the end, so a failure on the way leaves the kept table
// unfilled and the next call tries again.
void CZvelHarnix::fillIndexTable(const IndexTableSource& source, uint32_t order) {
    if (!source.found) invalid("Error getting index table entity.");
    const std::string& found = source.name;
    const com::Ptr<IQzSymbolicData>& data = source.data;
    IndexTable table;
    // The layout follows the table found by this lookup. A flag kept from an earlier data
    // source, once set, would read a sectioned table found later as a flat one.
    table.flat = found == "ConfigFile.INDEXTBL" || found == "ConfigFile.CAL_E2";
    if (!data) invalid("Error getting index table properties.");
    // Under this name the address is the entity's value, written as hexadecimal text, and not the
    // place where the entity lies. "1F00" gives 0x1F00. The "0" put in front keeps std::stoul from
    // throwing on an empty text, which gives address 0.
    if (found == "CalHeaders.index_table_address") {
        com::Variant text;
        com::check(data->get_NonAddressableData(text.out()));
        if (FAILED(text.changeType(VT_BSTR))) invalid("Error getting index table properties.");
        table.address =
            uint32_t(std::stoul("0" + com::Bstr::copyOf(text.get().bstrVal).ansi(), nullptr, 16));
    } else {
        com::Variant at;
        com::check(data->get_Address(at.out()));
        table.address = variantNumber(at.get());
        // CAL_E2 gets this layout whatever its address. An address that matches neither test keeps
        // the width and values per entry that IndexTable starts with.
        if (table.address == 0xD050 || found == "ConfigFile.CAL_E2") {
            table.width = 2;
            table.valuesPerEntry = 1;
        } else if (table.address == 0xD040) {
            table.width = 2;
            table.valuesPerEntry = 2;
        }
    }
    const uint32_t w = table.width;
    std::vector<uint8_t> head;
    try {
        bytesOf(GetBinaryDataByAddress(int32_t(table.address), 0, int32_t(w)).get(), head);
    } catch (const com::ComError&) {
        invalid("Error getting size of index table.");
    }
    // The leading number counts entries in a flat table and sections in a sectioned one.
    table.count = numberAt(head, 0, w, order);
    uint32_t size = 0;
    if (table.flat) {
        // The last w is the count itself. With w 2, two values per entry and 10 entries the table
        // takes 2 * 2 * 10 + 2 = 42 bytes.
        size = w * table.valuesPerEntry * table.count + w;
    } else {
        std::vector<uint8_t> headers;
        try {
            // The read starts at the table's address again and takes the count along, so offsets
            // into headers equal the offsets later used in table.bytes.
            bytesOf(
                GetBinaryDataByAddress(int32_t(table.address), 0, int32_t(w + table.count * 2 * w))
                    .get(),
                headers);
        } catch (const com::ComError&) {
            invalid("Error getting index table section headers.");
        }
        size = w + table.count * 2 * w;
        // Each header is two numbers, and the second holds the section's entry count. An entry is
        // two numbers as well; valuesPerEntry plays no part in a sectioned table. With w 4 and
        // sections of 3 and 5 entries the size is 4 + 16 + 24 + 40 = 84 bytes.
        for (uint32_t s = 0; s < table.count; ++s)
            size += numberAt(headers, w + s * 2 * w + w, w, order) * 2 * w;
    }
    try {
        bytesOf(GetBinaryDataByAddress(int32_t(table.address), 0, int32_t(size)).get(),
                table.bytes);
    } catch (const com::ComError&) {
        invalid("Error getting index table data.");
    }
    // A table cut short is not kept, since it would go on answering for entries that it lacks.
    if (table.bytes.size() != size) invalid("Error getting index table data.");
    indexTable_ = std::move(table);
}

// Numbers start at 1. With which 1 the number after the entry's address is returned, and with 0
// the address itself. The table is filled on first use, so the caller must hold lock_, as
// GetAddress does.
uint32_t CZvelHarnix::GetIndexTableEntry(IQzAmbrel* ambrel, const IndexTableSource& source,
                                         int32_t number, int32_t which) {
    return kernel::guardRoutine("CZvelHarnix::GetIndexTableEntry", [&] {
        if (number < 1) invalid("Invalid index table number entry.");
        if (!ambrel) invalid("Invalid Ambrel");
        const uint32_t order = byteOrderOf(ambrel);
        if (indexTable_.bytes.empty()) fillIndexTable(source, order);
        const IndexTable& table = indexTable_;
        const uint32_t w = table.width;
        const uint32_t n = uint32_t(number);
        // Offset 0 holds the count and is never an entry, so 0 can stand for "not found" below.
        size_t at = 0;
        if (table.flat) {
            // With w 2 and two values per entry, number 3 lies at 2 * 2 * 2 + 2 = 10, after the
            // count and two entries of 4 bytes.
            if (n <= table.count) at = w * table.valuesPerEntry * (n - 1) + w;
        } else {
            // Base leaves out the leading count, which is added as w once the section is found.
            // With w 4, a first section of 3 entries from number 1 and a second of 5 from number
            // 100, number 101 moves base from 16 to 40 and lies at 40 + 8 + 4 = 52.
            uint32_t base = table.count * 2 * w;
            for (uint32_t s = 0; s < table.count; ++s) {
                const uint32_t first = numberAt(table.bytes, w + s * 2 * w, w, order);
                const uint32_t entries = numberAt(table.bytes, w + s * 2 * w + w, w, order);
                // A section covers first up to, but not including, first + entries. If sections
                // overlap, the earlier one wins.
                if (first <= n && n < first + entries) {
                    at = base + (n - first) * 2 * w + w;
                    break;
                }
                base += entries * 2 * w;
            }
        }
        if (at == 0) invalid("Invalid index table number entry.");
        if (which == 1) at += w;
        // An entry that lies beyond the table read from the image is refused, not read from
        // outside it.
        if (at + w > table.bytes.size()) invalid("Invalid index table number entry.");
        return numberAt(table.bytes, at, w, order);
    });
}

// The message carries GetAddress as its method whoever calls. A failure to create or process the
// message is raised itself, so the caller's own refusal after it is then not reached.
void CZvelHarnix::PostDiagnosticMessage(tagHarnixMsgEnum identifier, const char* text,
                                        int32_t line) {
    com::Ptr<IQzMsgFactory> factory;
    com::check(com::createInstance("Halvard.MsgManager", factory));
    com::Ptr<IQzDiagnosticMsg> message;
    com::check(factory->CreateDiagnosticMsg(identifier, group_, MSG_ORIG_AMBREL, MSGREQ_INFORMATION,
                                            com::Bstr(text), com::Bstr(__FILE__), line,
                                            com::Bstr("HRESULT CZvelHarnix::GetAddress()"),
                                            MSGSEV_ERROR, message.put()));
    auto manager = factory.as<IQzMsgManager>();
    com::check(manager->ProcessMessage(message.as<IQzMsg>().get()));
}

HRESULT CZvelHarnix::GetAddress(tagQzAddressingMode addressMode, int32_t location, int32_t offset,
                                IQzAmbrel* ambrel, int32_t* address) {
    // Must stay ahead of the lock below, because indexTableSourceFor is built to run its lookup
    // without it.
    const IndexTableSource indexSource = indexTableSourceFor(addressMode, ambrel);
    std::lock_guard hold(lock_);
    traceEntry("STDMETHODIMP ZvelHarnix::GetAddress");
    return kernel::guardMethod("CZvelHarnix::GetAddress", CLSID_QzHarnix, [&]() -> HRESULT {
        if (!address || !ambrel) return E_POINTER;
        ReadWendLevel(ambrel);
        const uint32_t order = byteOrderOf(ambrel);
        // The message is posted first, since invalid does not return.
        auto refuse = [&](tagHarnixMsgEnum identifier, const char* text) {
            PostDiagnosticMessage(identifier, text, __LINE__);
            invalid(text);
        };
        constexpr const char* kNotSupported =
            "Address mode is not supported for the current data source.";
        // An image source without an image is refused for every mode, even for a plain address,
        // which needs no access to the image.
        if (kind_ == SOURCE_IMAGE && !image_)
            refuse(MSG_DIAG_DATASOURCE_NOT_SUPPORTED,
                   "This method is not supported for the current data source.");
        const bool device = (kind_ == SOURCE_DEVICE || kind_ == SOURCE_J1708_DEVICE) && device_;
        switch (addressMode) {
            // The sum is made unsigned so that it wraps instead of overflowing: 0x7FFFFFFF plus 1
            // gives 0x80000000. The other modes add the offset in the same way.
            case tagQzAddressingMode::address:
                *address = int32_t(uint32_t(location) + uint32_t(offset));
                return S_OK;
            case indexTableNumber:
                if (!image_) refuse(MSG_DIAG_ADDRESS_MODE_NOT_SUPPORTED, kNotSupported);
                *address = int32_t(GetIndexTableEntry(ambrel, indexSource, location, 0) +
                                   uint32_t(offset));
                return S_OK;
            case nameTableName:
                // Name tables need a device that is not at level 45. Parameter ids need one that
                // is, and accept SOURCE_DEVICE only.
                if (!device || levelIs45())
                    refuse(MSG_DIAG_ADDRESS_MODE_NOT_SUPPORTED,
                           "Address mode is not supported for the current data source");
                *address =
                    int32_t(GetNameTableAddress(location, 1000, 0, ambrel) + uint32_t(offset));
                return S_OK;
            case parameterID: {
                if (kind_ != SOURCE_DEVICE || !device_ || !levelIs45())
                    refuse(MSG_DIAG_ADDRESS_MODE_NOT_SUPPORTED, kNotSupported);
                com::Ptr<IQzVornRequest> request;
                if (FAILED(com::createInstance("Halvard.VornRequest", request)))
                    kernel::raiseError(E_FAIL, harnixIid(),
                                       "Failed to create the VornReadRequest component.");
                com::check(request->GetAddressByParameterID(location));
                // The result is kept and not checked at once, so that the response code and its
                // description can still be read from the request and put into the error.
                const HRESULT hr = device_->Process(request.get());
                // Starting from REQUEST_FAIL makes a status that cannot be read count as a
                // failure.
                tagRequestStatusEnum status = REQUEST_FAIL;
                request->get_ReqStatus(&status);
                // A parameter whose address the module did not give has no address: the request
                // failing or ending without success is an error, not address 0.
                if (FAILED(hr) || status != REQUEST_SUCCESS) {
                    int16_t code = 0;
                    request->get_ResponseCode(&code);
                    com::Bstr description;
                    request->get_ResponseCodeDescription(description.out());
                    const std::string text =
                        "Unable to get the address of the parameter.Failed with responce code " +
                        std::to_string(code) + "." + (description.get() ? description.ansi() : "");
                    PostDiagnosticMessage(MSG_DIAG_INTERFACE_PARAMETER_NOT_SUPPORTED, text.c_str(),
                                          __LINE__);
                    invalid(text.c_str());
                }
                com::Variant data;
                com::check(request->get_ReqData(data.out()));
                std::vector<uint8_t> bytes;
                bytesOf(data.get(), bytes);
                uint32_t raw = 0;
                // At most four bytes are used, gathered least significant first as in numberAt and
                // then converted. 00 01 20 00 makes raw 0x00200100, and 0x00012000 when the order
                // is most significant first.
                for (size_t i = 0; i < bytes.size() && i < 4; ++i)
                    raw |= uint32_t(bytes[i]) << (8 * i);
                *address = int32_t(util::ConvertByteOrder(raw, 4, order, 0, util::kOrderLsb) +
                                   uint32_t(offset));
                return S_OK;
            }
            default:
                invalid("Invalid address mode");
        }
    });
}

}  // namespace image
