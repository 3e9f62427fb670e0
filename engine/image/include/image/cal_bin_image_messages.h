// The message identifiers of the calibration image and its file-format objects
// (CalBinImageMsgEnum). Every message carries originator MSG_ORIG_CALBINIMAGE (12) and the
// posting object's message group. The diagnostic values (1..20) travel as diagnostic messages
// of request type MSGREQ_INFORMATION, severity MSGSEV_ERROR; the progress values (50..61) as
// major progress messages with their text. Not every value is posted: the list is what
// receivers may filter on.
#pragma once

#include <cstdint>

enum tagCalBinImageMsgEnum : int32_t {
    MSG_DIAG_FILE_READ_ERR = 1,
    MSG_DIAG_FILE_READ_START = 2,
    MSG_DIAG_FILE_READ_END = 3,
    MSG_DIAG_FILE_PROGRESS = 4,
    MSG_DIAG_FILE_WRITE_ERR = 5,
    MSG_DIAG_OVERLAP_BLOCK = 6,
    MSG_DIAG_CREATION_ERROR = 7,
    MSG_DIAG_FILE_FORMAT = 8,
    MSG_DIAG_ISTREAM_FAIL = 9,
    MSG_DIAG_FILE_OPEN_ERROR = 10,
    MSG_DIAG_FILE_NOT_FOUND = 11,
    MSG_DIAG_WRITE_CAL_ERROR = 12,
    MSG_DIAG_WRITE_PERM_ERROR = 13,
    MSG_DIAG_OVERWRITE_ERROR = 14,
    MSG_DIAG_LOC_VERS_OLDER = 15,
    MSG_DIAG_LOC_VERS_NEWER = 16,
    MSG_DIAG_INCOMPLETE_FILE = 17,
    MSG_DIAG_BAD_CHKSUM = 18,
    MSG_DIAG_BLOCK_NOT_FOUND = 19,
    MSG_DIAG_LOAD_FAILED = 20,
    MSG_PROG_LOAD_HDR_REC = 50,
    MSG_PROG_LOAD_DATA_REC = 51,
    MSG_PROG_WRITE_HDR_REC = 52,
    MSG_PROG_WRITE_DATA_REC = 53,
    MSG_PROG_START_READ = 54,
    MSG_PROG_VERIFY_FILE = 55,
    MSG_PROG_START_LOAD = 56,
    MSG_PROG_COMPLETE_LOAD = 57,
    MSG_PROG_START_WRITE = 58,
    MSG_PROG_CALC_CRC = 59,
    MSG_PROG_COMPLETE_WRITE = 60,
    MSG_PROG_FETCH_FILE_INFO = 61,
};
using CalBinImageMsgEnum = tagCalBinImageMsgEnum;
