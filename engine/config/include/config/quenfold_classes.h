// The classes of the configuration-file component library (libquenfold, type library
// QzLQuenfold), for callers in other deliverables that create them by CLSID or ProgID.
//
// ConfigItemWend ("Halvard.ConfigItemWend", versioned ".1", threading model Both): one
// configuration item, default interface IQzSymbolicData (symtree/symbolic_data.h), also
// answering IQzDictionary (kernel/dictionary.h) for its named extras and ISupportErrorInfo
// (S_OK for IQzSymbolicData only). One IDispatch serves both dual interfaces: names are looked
// up in IQzSymbolicData first (DISPID | 0x10000), then in IQzDictionary (DISPID | 0x20000);
// Invoke routes by that mark and answers DISP_E_MEMBERNOTFOUND for any other.
#pragma once

#include "com/guid.h"

namespace config {

inline constexpr GUID LIBID_QzLQuenfold = com::makeGuid("479177E8-C4BE-11D5-A0F2-0004AC9631B0");
inline constexpr CLSID CLSID_ConfigItemWend = com::makeGuid("44B6869A-C6EF-11D5-A0F2-0004AC9631B0");

}  // namespace config
