// TVLStatus: the result of every operation of the communications library, and the read
// status a value carries through the token engine. 0 is success; 43 to 52 are unused; 53
// (TVL_NOT_READ) is only ever a read status: the value could not be read from a secured
// module, and so is everything computed from it.
//
// The header is C as well: C callers of the flat functions see TVLStatus as int32_t and the
// same constants.
#ifndef COMMLIB_STATUS_H
#define COMMLIB_STATUS_H

#include <stdint.h>

#ifdef __cplusplus
enum TVLStatus : int32_t {
#else
typedef int32_t TVLStatus;
enum {
#endif
    TVL_NO_ERROR = 0,
    TVL_INV_OBJ = 1,
    TVL_MEM_ERR = 2,
    TVL_INV_TKN = 3,
    TVL_INV_ARRAY = 4,
    TVL_INV_TYPE = 5,
    TVL_INV_DIM = 6,
    TVL_INV_INDEX = 7,
    TVL_INV_PORT = 8,
    TVL_INV_SIZE = 9,
    TVL_NO_PORT = 10,
    TVL_NO_MOD = 11,
    TVL_DL_TIME = 12,
    TVL_DL_ERR = 13,
    TVL_MOD_REJ = 14,
    TVL_DEP_BLK = 15,
    TVL_NO_VAL = 16,
    TVL_DISABLED = 17,
    TVL_INV_POS = 18,
    TVL_INV_CTX = 19,
    TVL_INV_KEY = 20,
    TVL_INV_DEP = 21,
    TVL_INV_PSWD = 22,
    TVL_FILE_NAME = 23,
    TVL_FILE_CRC = 24,
    TVL_FILE_FMT = 25,
    TVL_FILE_ERR = 26,
    TVL_NO_FILE = 27,
    TVL_COMP_ERR = 28,
    TVL_NO_MODFILE = 29,
    TVL_MODFILE_FMT = 30,
    TVL_NOT_SUPPORTED = 31,
    TVL_INV_MOD = 32,
    TVL_INV_HARDWARE = 33,
    TVL_FILE_EOF = 34,
    TVL_SYNTAX_ERR = 35,
    TVL_OUT_OF_ORDER = 36,
    TVL_OUT_OF_RANGE = 37,
    TVL_INV_BLOCK = 38,
    TVL_INCOM_BLOCK = 39,
    TVL_COMP_INC = 40,  // an expression still waits for device data
    TVL_APP_CANCEL = 41,
    TVL_APP_TIMEOUT = 42,
    TVL_NOT_READ = 53,
};

#endif
