// The XML classes the platform registers, by the identifiers the components create them
// with. Every DOM document class is the same free-threaded document; they differ only in
// the identifiers they are found by.
#pragma once

#include "com/guid.h"

namespace xml {

// "Msxml2.DOMDocument" (also reached as "MSXML2.DOMDocument": ProgIDs ignore case).
inline constexpr CLSID CLSID_DOMDocument = com::makeGuid("F6D90F11-9C73-11D3-B32E-00C04F990BB4");
// "Msxml2.DOMDocument.3.0".
inline constexpr CLSID CLSID_DOMDocument30 = com::makeGuid("F5078F32-C551-11D3-89B9-0000F81FE221");
// "Microsoft.FreeThreadedXMLDOM".
inline constexpr CLSID CLSID_FreeThreadedDOMDocument =
    com::makeGuid("2933BF91-7B36-11D2-B20E-00C04F983E60");
// "Msxml2.SAXXMLReader".
inline constexpr CLSID CLSID_SAXXMLReader = com::makeGuid("079AA557-4A18-424A-8EEE-E39F0A8D41B9");

}  // namespace xml
