// What callers outside the data server need to name it: its class, its type library and the
// identifiers of the diagnostic messages (the type library's identifier is
// in caldata/collection.h) it and its entities post (originator 5).
#pragma once

#include <cstdint>

#include "caldata/collection.h"
#include "com/guid.h"

namespace caldata {

// "Halvard.QzAmbrel" / "Halvard.QzAmbrel.1", threading model Both.
inline constexpr CLSID CLSID_QzAmbrel = com::makeGuid("73E130A9-6756-462B-B552-274C343ED373");
// The entity base class; made only inside the data server, never registered.
inline constexpr CLSID CLSID_QzCalEntity = com::makeGuid("4B4A3C7E-701C-405E-B9FB-1B07367E7034");
// The addressable entity class, likewise never registered.
inline constexpr CLSID CLSID_QzCalAddressableEntity =
    com::makeGuid("5D91467A-B6CB-436A-B0B8-6DEE08E5E742");
// The value and array entity classes, likewise never registered.
inline constexpr CLSID CLSID_QzCalInteger = com::makeGuid("FA9AE906-10BB-40E6-8BF1-787773EDA43F");
inline constexpr CLSID CLSID_QzCalFloat = com::makeGuid("CC8BFC95-CAAD-4A3E-8C98-39E65A211A0D");
inline constexpr CLSID CLSID_QzCalArray = com::makeGuid("8583C661-D866-4A17-9F1C-DC7A26DEACF7");
// The enumeration, constant, date-time, string and operation entity classes, likewise never
// registered.
inline constexpr CLSID CLSID_QzCalEnumeration =
    com::makeGuid("F675504B-399A-422E-BFFD-74059D15961F");
inline constexpr CLSID CLSID_QzCalConstant = com::makeGuid("BE42F4DD-F676-4E4A-93AB-9F73A52A6393");
inline constexpr CLSID CLSID_QzCalDateTime = com::makeGuid("317DD001-8481-408E-AC52-247111343EF1");
inline constexpr CLSID CLSID_QzCalString = com::makeGuid("2A774FA5-093D-494A-B936-23DF1C12FDBE");
inline constexpr CLSID CLSID_QzCalOperation = com::makeGuid("76F00870-30D6-488D-AC79-11CD7B507D86");

}  // namespace caldata

// The server's and its entities' message identifiers; there is no 5.
enum tagAmbrelMsgEnum : int32_t {
    MSG_DIAG_PHYSEXCEEDLOWBOUND = 1,
    MSG_DIAG_PHYSEXCEEDHIBOUND = 2,
    MSG_DIAG_ROUNDED = 3,
    MSG_DIAG_EXCEEDDATASIZE = 4,
    MSG_DIAG_ADDRESSERROR = 6,
    MSG_DIAG_OFFSETERROR = 7,
    MSG_DIAG_SIZEERROR = 8,
    MSG_DIAG_LOWBOUNDERROR = 9,
    MSG_DIAG_INVALIDENUM = 10,
    MSG_DIAG_SCALEEXCEEDLOWBOUND = 11,
    MSG_DIAG_SCALEEXCEEDHIBOUND = 12,
    MSG_DIAG_EXCEEDRAWSIZE = 13,
    MSG_DIAG_UPBOUNDERROR = 14,
    MSG_DIAG_DATASOURCE = 50,
    MSG_DIAG_ENTITYNOTFOUND = 51,
    MSG_DIAG_AUTOCONFIGFAIL = 52,
};
using AmbrelMsgEnum = tagAmbrelMsgEnum;
