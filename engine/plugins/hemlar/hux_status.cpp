/*
 * Gives each status code a fixed English text and turns COM results into status codes.
 * mapComResult picks the code, asks statusText for its wording and traces both, so a failed COM
 * call is logged where it is translated. The texts are string literals, so callers never free
 * them.
 */
#include "hux_status.h"

#include "hux_trace.h"

namespace hemlar {

const char* statusText(uint32_t status) {
    switch (status) {
        case HUX_OK:
            return "(No error)";
        case HUX_INITIALIZATION_ERROR:
            return "Initialization error";
        case HUX_ACCESS_DENIED:
            return "Access denied";
        case HUX_SYSTEM_ERROR:
            return "System error";
        case HUX_MEMORY_ERROR:
            return "Memory allocation error";
        case HUX_UNKNOWN_ERROR:
            return "Unknown HUX error";
        case HUX_NOT_SUPPORTED_FUNCTION:
            return "HUX function not supported";
        case HUX_ECM_NOT_SUPPORTED:
            return "Calibration not supported";
        case HUX_BUSY:
            return "(Server is busy)";
        case HUX_INVALID_ARGUMENT:
            return "Invalid argument";
        case HUX_DIALOG_REQUIRED:
            return "(Dialog is required)";
        case HUX_COM_ERROR:
            return "Unknown COM error";
        case HUX_COM_SERVER_NOT_FOUND:
            return "COM server not found";
        case HUX_COM_NO_INTERFACE:
            return "COM interface not supported";
        default:
            return "Unknown error";
    }
}

uint32_t mapComResult(HRESULT result, const char* operation, HuxTrace& trace) {
    if (result >= 0) return HUX_OK;
    uint32_t status = HUX_COM_ERROR;
    // Only these three results keep a status of their own; E_FAIL (0x80004005), for one, stays at
    // 200.
    if (result == E_NOINTERFACE)
        status = HUX_COM_NO_INTERFACE;
    else if (result == REGDB_E_CLASSNOTREG)
        status = HUX_COM_SERVER_NOT_FOUND;
    else if (result == E_INVALIDARG)
        status = HUX_INVALID_ARGUMENT;
    // The cast prints the signed result as its bit pattern, and a null operation shows as "?"
    // instead of reaching %s.
    trace.write(kLevelComError, "%s: ERROR %s (HRESULT 0x%x)\n", operation ? operation : "?",
                statusText(status), static_cast<uint32_t>(result));
    return status;
}

}  // namespace hemlar
