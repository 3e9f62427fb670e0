// The classes of device control (libbrastle, type library QzLWnxBrastleLib), for callers in
// other deliverables that create them by CLSID or ProgID. Each is registered under
// "Halvard.<name>" and again with ".1" appended, threading model Both.
//
// - WnxRequest ("Halvard.Request"): the generic request, IQzRequest (default), IQzAssignMsgGroup
//   and IQzRequest2 (device/request.h). One IDispatch serves the three: names are looked up in
//   IQzRequest (DISPID | 0x10000), IQzAssignMsgGroup (| 0x20000), IQzRequest2 (| 0x30000).
// - WnxDevice ("Halvard.WnxDevice"): IQzWnxDevice (device/wnx_device.h), with IQzConfiguration
//   and IQzConfigurationData (device/configuration.h) of its aggregated QzConfiguration.
// - QzConfiguration: a device's optimisation settings as XML; aggregatable.
// - ReceiveMailbox, TransmitMailbox: a link's mailboxes (device/mailboxes.h), made by a
//   device's IQzMailboxManager, with IQzAssignMsgGroup (names looked up in the mailbox's own
//   interface, | 0x10000, then IQzAssignMsgGroup's, | 0x20000).
// - MfpReadRequest, MfpWriteRequest, MfpCommandRequest: the Mfp requests (device/mfp_request.h)
//   with IQzAssignMsgGroup. Names are looked up among the IQzRequest members (| 0x30000), the
//   own members (| 0x10000), then IQzAssignMsgGroup's (| 0x20000).
#pragma once

#include "com/guid.h"

namespace device {

inline constexpr GUID LIBID_QzLWnxBrastleLib =
    com::makeGuid("A8D69B68-CD36-11D5-9FFA-FFFFFF000000");
inline constexpr CLSID CLSID_WnxRequest = com::makeGuid("F710E180-CD64-11D5-9FFA-FFFFFF000000");
inline constexpr CLSID CLSID_MfpReadRequest =
    com::makeGuid("3EE4B82A-CD3C-11D5-9FFA-FFFFFF000000");
inline constexpr CLSID CLSID_MfpWriteRequest =
    com::makeGuid("BAD58355-C7B8-11D5-9FF6-FFFFFF000000");
inline constexpr CLSID CLSID_MfpCommandRequest =
    com::makeGuid("690928FC-CD3C-11D5-9FFA-FFFFFF000000");
inline constexpr CLSID CLSID_WnxDevice = com::makeGuid("BAD58357-C7B8-11D5-9FF6-FFFFFF000000");
inline constexpr CLSID CLSID_QzConfiguration =
    com::makeGuid("EF49BD7E-EBDA-4426-B778-7B18BAA8BAA7");
inline constexpr CLSID CLSID_ReceiveMailbox =
    com::makeGuid("72E209F3-749C-11D6-BE2C-00062930B735");
inline constexpr CLSID CLSID_TransmitMailbox =
    com::makeGuid("9C5B5DE6-6F19-11D6-BE2C-00062930B735");

}  // namespace device
