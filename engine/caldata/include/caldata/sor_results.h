// The result codes that the processing of a set of requests writes into each set item's
// Result, and the one text of each that goes into its ResultText.
//
// SOR_S_UNPROCESSED is a success code: an item the processing did not reach is no error by
// itself. The data-size codes of the parameter-identifier post-processing have no text of
// their own; like every other value they read "No result text".
#pragma once

#include <string_view>

#include "com/hresult.h"

inline constexpr HRESULT SOR_S_SUCCESS = S_OK;
inline constexpr HRESULT SOR_S_UNPROCESSED = hresultFromCode(0x000402F0);
inline constexpr HRESULT SOR_E_INVALIDSET = hresultFromCode(0x800402F0);
inline constexpr HRESULT SOR_E_INVALIDENTITY = hresultFromCode(0x800402F1);
inline constexpr HRESULT SOR_E_INVALIDREQUEST = hresultFromCode(0x800402F2);
inline constexpr HRESULT SOR_E_SETFAILED = hresultFromCode(0x800402F3);
inline constexpr HRESULT SOR_E_WNXERROR = hresultFromCode(0x800402F4);
inline constexpr HRESULT SOR_E_REQSTATUS = hresultFromCode(0x800402F6);
inline constexpr HRESULT SOR_E_DATAOVERFLOW = hresultFromCode(0x800402F7);
inline constexpr HRESULT SOR_E_DATAUNDERFLOW = hresultFromCode(0x800402F8);

namespace caldata {

constexpr std::u16string_view sorResultText(HRESULT code) {
    switch (code) {
        case SOR_S_SUCCESS:
            return u"Success";
        case SOR_S_UNPROCESSED:
            return u"Unprocessed";
        case SOR_E_INVALIDSET:
            return u"Structure of the set is invalid";
        case SOR_E_INVALIDENTITY:
            return u"Invalid entity";
        case SOR_E_INVALIDREQUEST:
            return u"Invalid request";
        case SOR_E_SETFAILED:
            return u"Set processing failed";
        case SOR_E_WNXERROR:
            return u"WNX Error";
        case SOR_E_REQSTATUS:
            return u"Unsuccessful ReqStatus";
        default:
            return u"No result text";
    }
}

}  // namespace caldata
