// The classes of the configuration-file component library (libquenfold, type library
// QzLQuenfold), for callers in other deliverables that create them by CLSID or ProgID. Each is
// registered under "Halvard.<class>" and "Halvard.<class>.1", threading model Both.
//
// ConfigFile ("Halvard.ConfigFile"): reads an engine configuration file of format 2.0, 3.8 or
// 4.5, plain or gzip-compressed, and hangs its items into a symbolic tree; turns type
// descriptors into tree nodes (IQzSymbolicInit::TransformDescriptor) and attaches a product's
// data structures for a software phase (IQzSymbolicInit2::AttachStructures, with the products
// selector "@name='ABC' and @phase='P1'" and the group node's name, "DataStructures" when
// empty). Default interface IQzFile
// (config/file_interface.h); also IQzSymbolicInit and IQzSymbolicInit2
// (config/symbolic_init.h), IQzAssignMsgGroup (kernel/assign_msg_group.h) and
// ISupportErrorInfo (S_OK for those four). One IDispatch serves IQzFile (DISPID | 0x10000),
// IQzSymbolicInit (| 0x20000) and IQzAssignMsgGroup (| 0x30000), names looked up in that
// order; IQzSymbolicInit2 is reached through its vtable only. Messages: originator 11, the
// identifiers of config/quenfold_messages.h, under the group put through IQzAssignMsgGroup
// (-1 until set).
//
// ConfigItemWend ("Halvard.ConfigItemWend"): one configuration item, default interface
// IQzSymbolicData (symtree/symbolic_data.h), also answering IQzDictionary (kernel/dictionary.h)
// for its named extras and ISupportErrorInfo (S_OK for IQzSymbolicData only). One IDispatch
// serves both dual interfaces: names are looked up in IQzSymbolicData first (DISPID |
// 0x10000), then in IQzDictionary (DISPID | 0x20000); Invoke routes by that mark and answers
// DISP_E_MEMBERNOTFOUND for any other.
#pragma once

#include "com/guid.h"

namespace config {

inline constexpr GUID LIBID_QzLQuenfold = com::makeGuid("479177E8-C4BE-11D5-A0F2-0004AC9631B0");
inline constexpr CLSID CLSID_ConfigFile = com::makeGuid("E7390AEF-C3E5-11D5-A0F1-0004AC9631B0");
inline constexpr CLSID CLSID_ConfigItemWend = com::makeGuid("44B6869A-C6EF-11D5-A0F2-0004AC9631B0");
// The format 4.5 parse's SAX content and error handlers ("Halvard.Quenfold.<class>"); the
// reader makes its own instances, the registration lets others name them.
inline constexpr CLSID CLSID_ConfigFileContentSaxHandler =
    com::makeGuid("EECB9CE5-CE34-11D6-9FE8-0010A47618E7");
inline constexpr CLSID CLSID_SAXErrorHandlerImpl =
    com::makeGuid("FB3A3C36-CEF7-11D6-8ADE-0004AC965C2E");

}  // namespace config
