// The message identifiers the transfer service and its engines post with originator
// MSG_ORIG_YORL (tagYorlMsgEnum). Only the identifiers some part of the service posts are
// named here; the numbers are what the service's clients map to their texts and percentages.
#pragma once

#include <cstdint>

namespace transfer {

enum tagYorlMsgEnum : int32_t {
    MSG_DIAG_NOT_COMPATIBLE_NAME = 15,
    MSG_DIAG_NOT_COMPATIBLE_BL = 21,
    MSG_DIAG_NOT_COMPATIBLE_PPRO_ID = 22,
    MSG_DIAG_HARNESS_KEY_INPUT_NOT_COMPATIBLE = 30,
    MSG_DIAG_HARNESS_KEY_MASK_ERROR = 32,
    MSG_DIAG_HARNESS_KEY_COMPATIBILITY_LIST_ERROR = 33,
    MSG_DIAG_AT_FAILED = 34,
    MSG_DIAG_FAILED_SECURE_MODULE = 36,
    MSG_DIAG_FAILED_RESET_AT = 37,
    MSG_PROG_QUERY_RUNLOCATION = 52,
    MSG_PROG_START_CC_PROCESS = 66,
    MSG_PROG_END_CC_PROCESS = 67,
    MSG_PROG_RUNFROMBL = 74,
    MSG_PROG_ERASEDEFCAL = 75,
    MSG_PROG_TRANSFERDATA = 78,
    MSG_PROG_TRANSFERDATAUPD = 79,
    MSG_PROG_START_AT_POSTPROCESS = 105,
    MSG_PROG_END_AT_POSTPROCESS = 106,
    MSG_PROG_START_CLEAR_AT = 109,
    MSG_PROG_START_SECUR_MODULE = 110,
    MSG_PROG_END_CLEAR_AT = 111,
    MSG_PROG_END_SECUR_MODULE = 112,
    MSG_DIAG_XFER_CANNOT_DM = 253,
    MSG_DIAG_ECM_ROM_BOOT = 261,
    MSG_DIAG_INSUFFICIENT_DISK_SPACE = 262,
    MSG_DIAG_WRITE_ERROR = 263,
};

}  // namespace transfer
