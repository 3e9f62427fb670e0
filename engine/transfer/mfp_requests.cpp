// The single Mfp requests; see transfer/yorl_helper.h.
#include <algorithm>
#include <cstring>
#include <vector>

#include "com/activation.h"
#include "com/com_error.h"
#include "com/safearray.h"
#include "com/variant.h"
#include "kernel/error_report.h"
#include "mfp_request_creation.h"
#include "transfer/yorl_helper.h"
#include "transfer/yorl_ids.h"
#include "util/byte_order.h"

namespace transfer {
namespace {

constexpr uint8_t kStopBroadcastByte = 0xFE;

// Copies the bytes into a byte-array variant and sets it as the request's data. A failure in
// either step is raised through com::check, so a request is not processed with half-set data.
void putBytes(IQzRequest* request, const std::vector<uint8_t>& bytes) {
    com::Variant data;
    com::check(com::byteArrayVariant(bytes, data.out()));
    com::check(request->put_ReqData(data.get()));
}

// Two kinds of failure leave here by different routes. A failed Process call is raised as a COM
// error, while a request that was processed but not answered with success comes back as the
// returned status. Callers have to look at that status themselves.
tagRequestStatusEnum processOn(IQzWnxDevice* device, IQzRequest* request) {
    if (!device) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid pointer");
    com::check(device->Process(request), device, iidOf<IQzWnxDevice>());
    // Starts as a failure so that the value can't read as success unless get_ReqStatus writes it.
    tagRequestStatusEnum status = REQUEST_FAIL;
    com::check(request->get_ReqStatus(&status));
    return status;
}

// Runs `body`; a COM error goes on with `record` appended, any other exception gives
// `otherwise`.
template <class Result, class Body>
Result withRecord(const char* record, Result otherwise, Body&& body) {
    try {
        return body();
    } catch (const com::ComError& error) {
        // The first error is reported before the chained one is raised, and its HRESULT is carried
        // on, so the caller still sees the code of the original failure. The handler returns no
        // value and so relies on raiseChainedError not returning.
        error.report();
        kernel::raiseChainedError(kernel::kChainAppend, error.hr(), IID_IQzYorl, "%s", record);
    } catch (...) {
        // Exceptions that aren't COM errors, such as a failed vector allocation, end here and
        // leave no record. The read then gives E_FAIL, the command and the write give
        // REQUEST_FAIL.
        return otherwise;
    }
}

}  // namespace

// The outcome has two parts: `hr` says how Process went, and an empty optional says the module did
// not answer with success. `hr` can hold a success code while there is no answer. When Process
// fails the exception leaves first and `hr` keeps its earlier value.
std::optional<std::vector<uint8_t>> ProcessMfpRead(IQzWnxDevice* device, IQzMfpReadRequest* request,
                                                   int32_t length, HRESULT& hr) {
    if (!device) kernel::raiseError(E_POINTER, IID_IQzYorl, "Invalid pointer");
    hr = com::check(device->Process(request), device, iidOf<IQzWnxDevice>());
    tagRequestStatusEnum status = REQUEST_FAIL;
    com::check(request->get_ReqStatus(&status));
    if (status != REQUEST_SUCCESS) return std::nullopt;
    com::Variant data;
    com::check(request->get_ReqData(data.out()));
    std::vector<uint8_t> bytes;
    com::variantToBytes(data.get(), bytes);
    // Callers can count on exactly `length` bytes. With length 4 and an answer of 1D 0A the result
    // is 1D 0A 00 00, and a longer answer is cut. A negative length becomes 0, as converting it to
    // size_t would ask for an enormous vector.
    bytes.resize(std::size_t(std::max(length, 0)), 0);
    return bytes;
}

std::optional<std::vector<uint8_t>> ReadMfpBytes(IQzWnxDevice* device, int32_t location,
                                                 int32_t offset, tagMfpReadTypeEnum readType,
                                                 int32_t length, tagMfpInstProtocolEnum protocol,
                                                 int32_t timeout, int16_t retries, HRESULT& hr) {
    auto request = createMfpRequest<IQzMfpReadRequest>("Halvard.MfpReadRequest",
                                                       "Can not create the MfpReadRequest object.");
    // `location` has two meanings, so it goes to the address or to the name depending on the read
    // type. For a read type outside these three it is not passed on at all.
    if (readType == MFP_GET_DATA_BY_ADDR) com::check(request->put_Address(location));
    if (readType == MFP_GET_DATA_BY_NTN || readType == MFP_GET_ADDR_AT_NTN)
        com::check(request->put_ReadName(location));
    com::check(request->put_ReadOffset(offset));
    com::check(request->put_ReadType(readType));
    com::check(request->put_ReadLength(length));
    com::check(request->put_ReqDataLength(length));
    com::check(request->put_MfpInstProtocol(protocol));
    com::check(request->put_Timeout(timeout));
    com::check(request->put_Retries(retries));
    // The request carries a zero-filled buffer of the same size as the data length set above.
    putBytes(request.get(), std::vector<uint8_t>(std::size_t(std::max(length, 0)), 0));
    return ProcessMfpRead(device, request.get(), length, hr);
}

// `value` is written only when the module answered with success. Otherwise it keeps what the
// caller put there, and the HRESULT is still the one Process gave, so initialise the variant
// before the call.
HRESULT ExecuteMfpReadRequest(IQzWnxDevice* device, int32_t location, int32_t offset,
                              tagMfpReadTypeEnum readType, int32_t length,
                              tagMfpInstProtocolEnum protocol, uint32_t valueSize, int32_t timeout,
                              int16_t retries, uint32_t byteOrder, VARIANT* value) {
    return withRecord("Unable to read the Mfp data.", HRESULT(E_FAIL), [&] {
        HRESULT hr = S_OK;
        const auto answer = ReadMfpBytes(device, location, offset, readType, length, protocol,
                                         timeout, retries, hr);
        if (!answer || !value) return hr;
        const std::vector<uint8_t>& bytes = *answer;
        // The first byte lands in the lowest eight bits, so 1D 0A gives a raw value of 0x0A1D.
        // ConvertByteOrder then turns this from the module's `byteOrder` into a normal number.
        // Bytes after the fourth are ignored, and a shorter answer leaves the upper bits zero.
        uint32_t raw = 0;
        for (std::size_t i = 0; i < std::min<std::size_t>(bytes.size(), 4); ++i)
            raw |= uint32_t(bytes[i]) << (8 * i);
        const uint32_t converted =
            util::ConvertByteOrder(raw, valueSize, byteOrder, 0, util::kOrderLsb);
        // Releases what the variant held before its type is overwritten, which would otherwise
        // leak. The caller must therefore pass an initialised VARIANT.
        VariantClear(value);
        value->vt = VT_I4;
        value->lVal = int32_t(converted);
        return hr;
    });
}

tagRequestStatusEnum ExecuteMfpCommandRequest(IQzWnxDevice* device, tagMfpCommandEnum command,
                                              tagMfpInstProtocolEnum protocol, int32_t timeout,
                                              int16_t retries) {
    return withRecord("Unable to execute the command.", REQUEST_FAIL, [&] {
        auto request = createMfpRequest<IQzMfpCommandRequest>(
            "Halvard.MfpCommandRequest", "Can not create the MfpCommandRequest object.");
        com::check(request->put_Command(command));
        com::check(request->put_MfpInstProtocol(protocol));
        com::check(request->put_Retries(retries));
        com::check(request->put_Timeout(timeout));
        // A stop broadcast names the broadcasts to stop: all of them.
        std::vector<uint8_t> data;
        if (command == MFP_STOP_BROADCAST) data = {kStopBroadcastByte, kStopBroadcastByte};
        // Commands without data get no ReqData, but their length is still set, to 0. A stop
        // broadcast sends two bytes and a length of 2.
        if (!data.empty()) putBytes(request.get(), data);
        com::check(request->put_ReqDataLength(int32_t(data.size())));
        return processOn(device, request.get());
    });
}

tagRequestStatusEnum ExecuteMfpWriteRequest(IQzWnxDevice* device, int32_t name, int32_t offset,
                                            tagMfpWriteTypeEnum writeType,
                                            tagMfpWriteMethodEnum writeMethod, int32_t length,
                                            int32_t timeout, int16_t retries, const VARIANT& data) {
    return withRecord("Unable to write the Mfp data.", REQUEST_FAIL, [&] {
        auto request = createMfpRequest<IQzMfpWriteRequest>(
            "Halvard.MfpWriteRequest", "Can not create the MfpWriteRequest object.");
        com::check(request->put_WriteName(name));
        com::check(request->put_WriteOffset(offset));
        com::check(request->put_WriteType(writeType));
        com::check(request->put_WriteMethod(writeMethod));
        com::check(request->put_ReqDataLength(length));
        com::check(request->put_Timeout(timeout));
        com::check(request->put_Retries(retries));
        std::vector<uint8_t> bytes;
        com::variantToBytes(data, bytes);
        // Makes the data match the length already set on the request. Given four bytes and length
        // 2, the first two are sent; given two bytes and length 4, two zeros are added and become
        // part of the write.
        bytes.resize(std::size_t(std::max(length, 0)), 0);
        putBytes(request.get(), bytes);
        return processOn(device, request.get());
    });
}

}  // namespace transfer
