// The enumerations that every sender and receiver of messages shares (type library
// QzLMessage, "Halvard Message Services 1.0").
//
// They are plain 32-bit values: a message stores whatever number it is given, and nothing
// compares a value with its enumeration when it is set. The value -1 of the "any" and
// "unspecified" members tells a filter not to compare that property.
#pragma once

#include <cstdint>

#include "com/guid.h"

enum tagMessageOriginatorConstants : int32_t {
    MSG_ORIG_DATADEF = 1,
    MSG_ORIG_BRASTLE = 2,
    MSG_ORIG_AMBREL = 5,
    MSG_ORIG_SUBFILE = 8,
    MSG_ORIG_YORL = 10,
    MSG_ORIG_CONFIGFILE = 11,
    MSG_ORIG_CALBINIMAGE = 12,
    MSG_ORIG_UNITSOFMEASURE = 14,
    MSG_ORIG_SETSOFREQUESTS = 15,
    MSG_ORIG_FAULTCODEACQ = 16,
    MSG_ORIG_DATAMONITOR = 17,
    MSG_ORIG_ASSEMBLER = 18,
    MSG_ORIG_AUDITTRAIL = 19,
    MSG_ORIG_SCRYDEN = 20,
    MSG_ORIG_COMPRESSION = 100,
    MSG_ORIG_METADATA = 24,
};
using MessageOriginatorConstants = tagMessageOriginatorConstants;

enum tagMessageConstants : int32_t {
    UNSPECIFIED_MSG_IDENTIFIER = -1,
    UNSPECIFIED_ORIGINATOR = -1,
    NO_GROUP = 0,
    UNSPECIFIED_GROUP = -1,
};
using MessageConstants = tagMessageConstants;

enum tagMsgTypeEnum : int32_t {
    MTYPE_REQUEST = 1,
    MTYPE_DIAGNOSTIC = 2,
    MTYPE_PERFORMANCE = 4,
    MTYPE_PROGRESS = 8,
    MTYPE_USERDEFINED = 16,
    MTYPE_ALL = -1,
};
using MsgTypeEnum = tagMsgTypeEnum;

enum tagMsgReturnTypeEnum : int32_t {
    MSGRT_OK = 1,
    MSGRT_CANCEL = 2,
    MSGRT_YES = 4,
    MSGRT_NO = 8,
    MSGRT_RETRY = 16,
    MSGRT_IGNORE = 32,
    MSGRT_UNSPECIFIED = -1,
};
using MsgReturnTypeEnum = tagMsgReturnTypeEnum;

enum tagMsgRequestTypeEnum : int32_t {
    MSGREQ_YESNO = 1,
    MSGREQ_YESNOCANCEL = 2,
    MSGREQ_RETRYCANCEL = 4,
    MSGREQ_OKCANCEL = 8,
    MSGREQ_IGNORERETRYCANCEL = 16,
    MSGREQ_INFORMATION = 32,
    MSGREQ_ANYREQUEST = -1,
};
using MsgRequestTypeEnum = tagMsgRequestTypeEnum;

enum tagMsgSeverityTypeEnum : int32_t {
    MSGSEV_FATAL = 1,
    MSGSEV_ERROR = 2,
    MSGSEV_WARNING = 4,
    MSGSEV_INFORMATIONAL = 8,
    MSGSEV_ANYSEVERITY = -1,
};
using MsgSeverityTypeEnum = tagMsgSeverityTypeEnum;

enum tagMsgProgressTypeEnum : int32_t {
    MSGPROG_MAJOR = 1,
    MSGPROG_MINOR = 2,
    MSGPROG_INCREMENTAL = 4,
    MSGPROG_ANYPROGRESS = -1,
};
using MsgProgressTypeEnum = tagMsgProgressTypeEnum;

namespace kernel {

// The type library every message-services class registers with.
inline constexpr GUID LIBID_QzLMessage = com::makeGuid("81A103C3-9627-11D4-92BF-0050DAD1BAB1");

}  // namespace kernel
