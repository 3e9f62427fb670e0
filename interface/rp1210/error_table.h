// The RP1210 result codes this library returns, their texts, and the host's numbering of the
// interface API's errors (the administration error).
#pragma once

#include <cstdint>
#include <string_view>

namespace kestrum {

enum Rp1210Code : int16_t {
    kNoError = 0,
    kInvalidClientId = 129,
    kInvalidDevice = 134,
    kInvalidProtocol = 136,
    kRxQueueCorrupt = 140,
    kMessageTooLong = 141,
    kHardwareNotResponding = 142,
    kCommandNotSupported = 143,
    kInvalidCommand = 144,
    kClientDisconnected = 148,
    kCodeNotFound = 154,
    kWindowHandleRequired = 158,
    kBadParameter = 203,
};

// Interface API errors this library reports by itself (API numbers).
enum ApiErrorOfOwn : int16_t {
    kApiErrorDisconnect = 1,  // XKAVO32 refused the disconnect
    kApiErrorNoXkavo = 39,    // XKAVO32 missing or refused the connect
    kApiErrorTrace = 53,      // the communication trace answered something unusable
    kApiErrorUnbound = 10,    // what an interface API function that is not bound answers
};

// The text of a code, searched from the top of the table (the first row with the code wins);
// nullptr when the code is not in the table.
const char* errorText(int32_t code);
// The text as RP1210_GetErrorMsg gives it: that of 154 for an unknown code.
std::string_view errorTextOrUnknown(int32_t code);

// The host's error number for an interface API error number.
uint16_t hostErrorNumber(int16_t apiError);

}  // namespace kestrum
