// A new Mfp request object of device control by ProgID; when none can be made, `failedText`
// is raised (E_FAIL) against the service's interface.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "com/activation.h"
#include "com/ptr.h"
#include "device/mfp_request.h"
#include "device/wnx_device.h"
#include "kernel/error_report.h"
#include "transfer/yorl_ids.h"

namespace transfer {

template <class Request>
com::Ptr<Request> createMfpRequest(const char* progId, const char* failedText) {
    com::Ptr<Request> request;
    if (FAILED(com::createInstance(progId, request)) || !request)
        kernel::raiseError(E_FAIL, IID_IQzYorl, "%s", failedText);
    return request;
}

// Processes the read on the device (a null device raises E_POINTER "Invalid pointer"); `hr` is
// what Process gave. The answer's first `length` bytes (zeros past its end) when the module
// answered with success, none otherwise.
std::optional<std::vector<uint8_t>> ProcessMfpRead(IQzWnxDevice* device, IQzMfpReadRequest* request,
                                                   int32_t length, HRESULT& hr);
// A read request of `length` bytes at `location` (an address or a name-table number, as the
// read type takes it) made and processed on the device; the answer as ProcessMfpRead gives it.
std::optional<std::vector<uint8_t>> ReadMfpBytes(IQzWnxDevice* device, int32_t location,
                                                 int32_t offset, tagMfpReadTypeEnum readType,
                                                 int32_t length, tagMfpInstProtocolEnum protocol,
                                                 int32_t timeout, int16_t retries, HRESULT& hr);

}  // namespace transfer
