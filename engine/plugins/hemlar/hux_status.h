// The status codes every HUX client operation returns (and the controller pushes to the host),
// their texts, and the one map from a COM result to a status.
#pragma once

#include <cstdint>

#include "com/hresult.h"

namespace hemlar {

class HuxTrace;

enum HuxStatus : uint32_t {
    HUX_OK = 0,
    HUX_INITIALIZATION_ERROR = 1,
    HUX_ACCESS_DENIED = 2,
    HUX_SYSTEM_ERROR = 3,
    HUX_MEMORY_ERROR = 4,
    HUX_UNKNOWN_ERROR = 100,
    HUX_NOT_SUPPORTED_FUNCTION = 101,
    HUX_ECM_NOT_SUPPORTED = 102,
    HUX_BUSY = 103,
    HUX_INVALID_ARGUMENT = 104,
    HUX_DIALOG_REQUIRED = 105,
    HUX_COM_ERROR = 200,
    HUX_COM_SERVER_NOT_FOUND = 201,
    HUX_COM_NO_INTERFACE = 202,
};

// "(No error)" for 0, "Unknown error" for a code not in the table.
const char* statusText(uint32_t status);

// A result >= 0 maps to 0; a failure to 202, 201, 104 or 200, with the line
// "<operation>: ERROR <text> (HRESULT 0x...)" written to the trace at level 256.
uint32_t mapComResult(HRESULT result, const char* operation, HuxTrace& trace);

}  // namespace hemlar
