/*
 * Builds read and write requests for raw data and returns them without processing them. Both
 * create methods check their arguments, let prepare decide whether a device is addressed with Vorn
 * requests, and pass the values to the image, Vorn or Mfp builder. The image and Mfp builders take
 * the location as one number, while the Vorn builder takes the VARIANT itself because it can hold
 * a list of parameter ids. The message group is assigned last, in the same way for all three.
 */
#include "raw_data_request_factory.h"

#include <cstdlib>
#include <limits>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/safearray.h"
#include "device/mfp_request.h"
#include "device/vorn_request.h"
#include "image/harnix.h"
#include "kernel/assign_msg_group.h"
#include "kernel/error_report.h"
#include "request_bytes.h"

namespace image {

namespace {

const IID& factoryIid() { return iidOf<IQzRawDataRequestFactory>(); }

[[noreturn]] void refuse(const char* text) {
    kernel::raiseError(E_INVALIDARG, factoryIid(), "%s", text);
}

// Data that is no byte array counts as 0 elements.
uint32_t elementsOf(const VARIANT& data) {
    SAFEARRAY* array = byteArrayOf(data);
    return array ? com::elementCount(array) : 0;
}

// A new byte array of `size` zero bytes.
com::Variant zeroBytes(int32_t size) {
    // Without the test a negative size would turn into a huge size_t. It gives an empty array
    // instead.
    return byteVariant(std::vector<uint8_t>(size > 0 ? size_t(size) : 0, 0));
}

// The ids of a parameter-id location: one VT_I4, or a VT_ARRAY | VT_I4 list.
std::vector<uint32_t> parameterIds(const VARIANT& location) {
    const VARIANT* v = &location;
    // One level of reference to another VARIANT is followed, as automation callers may pass their
    // variables that way.
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
    if (v->vt == VT_I4) return {uint32_t(v->lVal)};
    if (v->vt == (VT_I4 | VT_BYREF) && v->plVal) return {uint32_t(*v->plVal)};
    SAFEARRAY* array = nullptr;
    if (v->vt == (VT_ARRAY | VT_I4)) array = v->parray;
    if (v->vt == (VT_ARRAY | VT_I4 | VT_BYREF) && v->pparray) array = *v->pparray;
    // Reached with a null array for every other type, and for lists of more than one dimension.
    if (!array || SafeArrayGetDim(array) != 1)
        refuse("Expecting location and size to both be of type long or of type safearray of "
               "long");
    const uint32_t count = com::elementCount(array);
    // The list's count travels in one byte: more ids than it can count are refused rather
    // than sent as a wrong, shorter list.
    if (count > 255)
        kernel::raiseError(E_INVALIDARG, factoryIid(),
                           "Too many parameter ids for one request (%u; at most 255).", count);
    std::vector<uint32_t> ids(count);
    // A list need not start at index 0. With lower bound 1 and three ids, the indexes 1, 2 and 3
    // are read into ids[0] to ids[2].
    int32_t lower = 0;
    SafeArrayGetLBound(array, 1, &lower);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t index = lower + int32_t(i);
        int32_t id = 0;
        com::check(SafeArrayGetElement(array, &index, &id));
        ids[i] = uint32_t(id);
    }
    return ids;
}

// The Vorn parameter list: the count, the ids most significant byte first, then the data.
com::Variant parameterList(const std::vector<uint32_t>& ids, const std::vector<uint8_t>& data) {
    // The id 0x1234 with the single data byte AA gives 01 00 00 12 34 AA. For a read the data is
    // empty and the list ends after the ids. The count fits its byte because parameterIds refuses
    // more than 255 ids.
    std::vector<uint8_t> list;
    list.reserve(1 + 4 * ids.size() + data.size());
    list.push_back(uint8_t(ids.size()));
    for (uint32_t id : ids) {
        list.push_back(uint8_t(id >> 24));
        list.push_back(uint8_t(id >> 16));
        list.push_back(uint8_t(id >> 8));
        list.push_back(uint8_t(id));
    }
    list.insert(list.end(), data.begin(), data.end());
    return byteVariant(list);
}

// A negative size arrives here as a very large unsigned number and is refused by the same limit.
int16_t vornLength(uint32_t length) {
    // The length field is 16 bits wide: a longer transfer is refused, not cut short.
    if (length > std::numeric_limits<uint16_t>::max())
        kernel::raiseError(E_INVALIDARG, factoryIid(),
                           "Length %u is too long for one Vorn request (at most 65535).",
                           length);
    // The 16 bits are kept and only their sign reading changes: 40000 (0x9C40) is returned as
    // -25536.
    return int16_t(uint16_t(length));
}

}  // namespace

// Takes the integer types listed, by value or by reference, and decimal text. Other types are
// refused, lists of ids among them, so such a list cannot reach the image or Mfp builder.
int32_t locationNumber(const VARIANT& location) {
    const VARIANT* v = &location;
    if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
    const bool byRef = (v->vt & VT_BYREF) != 0;
    // The by-reference bit is masked off so that both forms share a case, and byRef then picks the
    // pointer or the value.
    switch (v->vt & ~VT_BYREF) {
    case VT_I2: return byRef ? *v->piVal : v->iVal;
    case VT_I4:
    case VT_INT: return byRef ? *v->plVal : v->lVal;
    case VT_UI1: return byRef ? *v->pbVal : v->bVal;
    case VT_UI2: return byRef ? *v->puiVal : v->uiVal;
    case VT_UI4:
    // Numbers above 0x7FFFFFFF keep their bits and come back negative.
    case VT_UINT: return int32_t(byRef ? *v->pulVal : v->ulVal);
    case VT_BSTR: {
        BSTR text = byRef ? *v->pbstrVal : v->bstrVal;
        if (!text) return 0;
        // Reads in base 10 up to the first character that is no digit: "12ab" gives 12, and text
        // that does not start with a number gives 0.
        return int32_t(std::strtol(com::Bstr::copyOf(text).ansi().c_str(), nullptr, 10));
    }
    default:
        kernel::raiseError(E_INVALIDARG, factoryIid(), "Unexpected VARIANT type");
    }
}

// Returns true when the request must be a Vorn request: the source is a device and the level is
// Wend45. The level is taken from this call's ambrel before it is compared. An image source gives
// false whatever the level, so callers must test for the image themselves.
bool CRawDataRequestFactory::prepare(SourceKind kind, IQzAmbrel* ambrel) {
    if (!ambrel) refuse("ambrel parameter was NULL");
    if (kind == SOURCE_NONE) refuse("sourceType parameter was invalid");
    wendLevel_.follow(ambrel);
    return kind != SOURCE_IMAGE && wendLevel_.text() == "Wend45";
}

namespace {
// The request's Group, when it has one.
void assignGroup(const com::Ptr<IQzRequest>& request, int32_t msgGroup) {
    // A request without this interface is left without a group, and that is no error.
    if (auto group = request.as<IQzAssignMsgGroup>()) com::check(group->put_Group(msgGroup));
}
}  // namespace

com::Ptr<IQzRequest> CRawDataRequestFactory::createReadRequest(
    SourceKind kind, tagQzAddressingMode mode, const VARIANT& location, int32_t offset,
    int32_t size, int16_t timeout, int16_t retry, int32_t msgGroup, IQzAmbrel* ambrel) {
    return kernel::guardRoutine("CRawDataRequestFactory::createReadRequest", [&] {
        const bool vorn = prepare(kind, ambrel);
        // The image is tested first, since vorn is false for it as well as for a device that takes
        // Mfp requests. Timeout and retry have no place in an image request and are dropped.
        com::Ptr<IQzRequest> request =
            kind == SOURCE_IMAGE
                ? imageRequest(false, mode, locationNumber(location), offset, size, nullptr, ambrel)
            : vorn ? vornRequest(false, mode, location, offset, size, timeout, retry, nullptr)
                   : mfpRequest(false, mode, locationNumber(location), offset, size, timeout,
                                retry, WRITE_AUTOMATIC, nullptr);
        assignGroup(request, msgGroup);
        return request;
    });
}

com::Ptr<IQzRequest> CRawDataRequestFactory::createWriteRequest(
    SourceKind kind, tagQzAddressingMode mode, const VARIANT& location, int32_t offset,
    int16_t timeout, int16_t retry, tagQzWriteMethod writeMethod, const VARIANT& data,
    int32_t msgGroup, IQzAmbrel* ambrel) {
    return kernel::guardRoutine("CRawDataRequestFactory::createWriteRequest", [&] {
        // prepare makes the same two checks. They stand here as well so that a null ambrel or a
        // missing source is reported ahead of unsuitable data.
        if (!ambrel) refuse("ambrel parameter was NULL");
        if (kind == SOURCE_NONE) refuse("sourceType parameter was invalid");
        // The builders rely on this: they take the bytes and their count from data without
        // checking its type again.
        if (!byteArrayOf(data)) refuse("Expecting data to be of type safearray of byte");
        const bool vorn = prepare(kind, ambrel);
        // Size is passed as 0 because the builders take a write's length from the data. The write
        // method reaches only the Mfp request.
        com::Ptr<IQzRequest> request =
            kind == SOURCE_IMAGE
                ? imageRequest(true, mode, locationNumber(location), offset, 0, &data, ambrel)
            : vorn ? vornRequest(true, mode, location, offset, 0, timeout, retry, &data)
                   : mfpRequest(true, mode, locationNumber(location), offset, 0, timeout, retry,
                                writeMethod, &data);
        assignGroup(request, msgGroup);
        return request;
    });
}

com::Ptr<IQzRequest> CRawDataRequestFactory::imageRequest(bool write, tagQzAddressingMode mode,
                                                          int32_t location, int32_t offset,
                                                          int32_t size, const VARIANT* data,
                                                          IQzAmbrel* ambrel) {
    com::Ptr<IQzBinImageRequest> request;
    com::check(com::createInstance("Halvard.QzBinImageRequest", request));
    auto asRequest = request.as<IQzRequest>();
    com::check(asRequest->put_ReqType(write ? BRASTLE_WRITE : BRASTLE_READ));
    com::check(request->put_addressMode(mode));
    com::check(request->put_location(location));
    com::check(request->put_offset(offset));
    com::check(request->put_ambrel(ambrel));
    if (write) {
        com::Variant copy;
        // VariantCopyInd follows references, so the request is given a by-value copy and not a
        // pointer into the caller's variable.
        com::check(VariantCopyInd(copy.ptr(), data));
        com::check(asRequest->put_ReqData(copy.get()));
        com::check(asRequest->put_ReqDataLength(int32_t(elementsOf(*data))));
    } else {
        // A read carries the length as given together with a zeroed buffer of that many bytes.
        com::check(asRequest->put_ReqDataLength(size));
        com::check(asRequest->put_ReqData(zeroBytes(size).get()));
    }
    return asRequest;
}

com::Ptr<IQzRequest> CRawDataRequestFactory::mfpRequest(bool write, tagQzAddressingMode mode,
                                                        int32_t location, int32_t offset,
                                                        int32_t size, int16_t timeout,
                                                        int16_t retry,
                                                        tagQzWriteMethod writeMethod,
                                                        const VARIANT* data) {
    com::Ptr<IQzRequest> request;
    // Checked before a request is created; index table numbers and parameter ids are refused for
    // Mfp.
    if (mode != address && mode != nameTableName) refuse("Invalid address mode");
    if (!write) {
        com::Ptr<IQzMfpReadRequest> read;
        const HRESULT hr = com::createInstance("Halvard.MfpReadRequest", read);
        if (FAILED(hr))
            kernel::raiseError(hr, factoryIid(), "Create MfpReadRequest failed");
        com::check(read->put_ReadOffset(offset));
        if (mode == address) {
            com::check(read->put_Address(location));
            com::check(read->put_ReadType(MFP_GET_DATA_BY_ADDR));
        } else {
            com::check(read->put_ReadName(location));
            // Offsets of 0 and below select the type without an offset, although put_ReadOffset
            // has already stored the value. The write branch chooses in the same way.
            com::check(read->put_ReadType(offset < 1 ? MFP_GET_DATA_BY_NTN
                                                     : MFP_GET_DATA_BY_NTN_OFFSET));
        }
        com::check(read->put_ReadLength(size));
        com::check(read->put_ReqDataLength(size));
        com::check(read->put_ReqData(zeroBytes(size).get()));
        request = read;
    } else {
        com::Ptr<IQzMfpWriteRequest> writeRequest;
        const HRESULT hr = com::createInstance("Halvard.MfpWriteRequest", writeRequest);
        if (FAILED(hr))
            kernel::raiseError(hr, factoryIid(), "Create MfpWriteRequest failed");
        com::check(writeRequest->put_WriteOffset(offset));
        if (mode == address) {
            com::check(writeRequest->put_Address(location));
            com::check(writeRequest->put_WriteType(MFP_WRITE_DATA_BY_ADDR));
        } else {
            com::check(writeRequest->put_WriteName(location));
            com::check(writeRequest->put_WriteType(offset < 1 ? MFP_WRITE_DATA_BY_NTN
                                                              : MFP_WRITE_BY_NTN_OFFSET));
        }
        // Methods that are not listed, WRITE_AUTOMATIC among them, stay automatic.
        tagMfpWriteMethodEnum method = MFP_WRITE_AUTOMATIC;
        switch (writeMethod) {
        case WRITE_SECURE_DATA: method = MFP_WRITE_SECURE_DATA; break;
        case WRITE_DEVELOP_MEM: method = MFP_WRITE_DEVELOP_MEM; break;
        case WRITE_SCRATCH_MEM: method = MFP_WRITE_SCRATCH_MEM; break;
        case WRITE_SCRATCH_CRC_SWAP: method = MFP_WRITE_SCRATCH_CRC_SWAP; break;
        default: break;
        }
        com::check(writeRequest->put_WriteMethod(method));
        com::Variant copy;
        com::check(VariantCopyInd(copy.ptr(), data));
        com::check(writeRequest->put_ReqData(copy.get()));
        com::check(writeRequest->put_ReqDataLength(int32_t(elementsOf(*data))));
        request = writeRequest;
    }
    // Widened before the multiplication: 40 becomes 40000, which no longer fits 16 bits, and even
    // 32767 gives 32767000, well within 32 bits.
    com::check(request->put_Timeout(int32_t(timeout) * 1000));
    com::check(request->put_Retries(retry));
    return request;
}

// Supports two modes, plain address and parameter id, and refuses the rest. In parameter id mode
// the offset and size are not used, since the list alone says what is asked for.
com::Ptr<IQzRequest> CRawDataRequestFactory::vornRequest(bool write, tagQzAddressingMode mode,
                                                         const VARIANT& location, int32_t offset,
                                                         int32_t size, int16_t timeout,
                                                         int16_t retry, const VARIANT* data) {
    com::Ptr<IQzVornRequest> request;
    const HRESULT hr = com::createInstance("Halvard.VornRequest", request);
    if (FAILED(hr))
        kernel::raiseError(hr, factoryIid(), "CreateInstance( Halvard.VornRequest ) failed");
    std::vector<uint8_t> bytes;
    // For a read bytes stays empty, so parameterList then holds the count and the ids only.
    if (write) bytesOf(*data, bytes);
    int32_t dataLength = 0;
    if (mode == address) {
        const VARIANT* v = &location;
        // Stricter than locationNumber: by-reference values, 16-bit numbers and text are refused
        // here.
        if (v->vt != VT_I4 && v->vt != VT_UI4)
            refuse("Expecting location to be of type long or unsigned long");
        // lVal can be read for VT_UI4 too, as both members share the same 32 bits. The unsigned
        // sum wraps instead of overflowing.
        const int32_t at = int32_t(uint32_t(v->lVal) + uint32_t(offset));
        if (write) {
            dataLength = int32_t(bytes.size());
            com::Variant copy = byteVariant(bytes);
            com::check(request->SetDataByAddress(at, vornLength(uint32_t(bytes.size())),
                                                 copy.ptr()));
        } else {
            com::check(request->GetDataByAddress(at, vornLength(uint32_t(size))));
        }
    } else if (mode == parameterID) {
        const std::vector<uint32_t> ids = parameterIds(location);
        com::Variant list = parameterList(ids, bytes);
        if (write) {
            // Counts the data bytes alone. One id with 4 data bytes makes a list of 9 bytes, but
            // the length is 4.
            dataLength = int32_t(bytes.size());
            com::check(request->SetParametersByID(list.ptr()));
        } else {
            com::check(request->GetParametersByID(list.ptr()));
        }
    } else {
        refuse("Invalid address mode");
    }
    if (write) {
        // ReqData is given the bare data bytes, without the count and ids that lead the list
        // passed to SetParametersByID, so that it agrees with dataLength.
        com::check(request->put_ReqData(byteVariant(bytes).get()));
        com::check(request->put_ReqDataLength(dataLength));
    }
    com::check(request->put_Timeout(int32_t(timeout) * 1000));
    com::check(request->put_Retries(retry));
    return request;
}

}  // namespace image
