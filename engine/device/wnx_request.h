// CWnxRequest: one request object turned into what the data-link library's request calls take:
// the request address (WNX_DATA_LINK), the read or write descriptor, or the command number.
// Built once per processing, it keeps the request alive until it is destroyed.
//
// Built from (request, device handle), with the request's instruction protocol already
// resolved by the device:
// - link: device handle, Timeout, Retries; the instruction protocol from MfpInstProtocol
//   (1 -> 0, 2 -> 1, 3 -> 2, anything else -> 3);
// - only a REQUEST_MFP request is read further: its ReqType goes into `type` and its ReqStatus
//   becomes REQUEST_NEED_PROCESS. A read or write fills the descriptor (length, type mapped,
//   name, address: Address + offset without a name, else the offset), a write also its method
//   (1..5 kept, else 5); a command gives its library number (1..23 one less, 25..27 one less,
//   28..31 -> 41..44, 32 -> 27, anything else the ping 11) and its data length.
// - `type` reads BRASTLE_UNKNOWN for a request of another protocol, and for one whose ReqType
//   says read, write or command without offering the matching Mfp interface, so that callers
//   reject it as unknown.
// Property reads are not checked: a property that cannot be read leaves its part zero.
#pragma once

#include <cstdint>

#include "com/ptr.h"
#include "datalink/wnx.h"
#include "device/mfp_request.h"

namespace brastle {

class CWnxRequest {
  public:
    CWnxRequest(IQzRequest* request, uint16_t device);
    virtual ~CWnxRequest() = default;
    CWnxRequest(const CWnxRequest&) = delete;
    CWnxRequest& operator=(const CWnxRequest&) = delete;

    com::Ptr<IQzRequest> request;
    // The descriptor of a read or a write; the first word of a command is its number.
    union Params {
        WNX_READ_PARAMS read;
        WNX_WRITE_PARAMS write;
        int32_t command;
        uint8_t bytes[32];
    } params{};
    tagReqProtocolEnum protocol{};
    tagRequestTypeEnum type = BRASTLE_UNKNOWN;
    WNX_DATA_LINK link{};
    int32_t commandDataLength = 0;
};

// The library's numbers for the COM enumerations.
uint32_t libraryAccessType(int32_t comType);
uint32_t libraryWriteMethod(int32_t comMethod);
int32_t libraryInstructionProtocol(int32_t comProtocol);
int32_t libraryCommand(int32_t comCommand);

}  // namespace brastle
