// Library requests (INSTR_STRUCT): one read, write, command or monitor queued by a caller into a
// set. Its address is the WNX_TAG handed back. The protocol family of its instruction protocol
// builds protocol requests from it and reports their completions back through the request
// interface below (reqNoteCompletion); the request completes when all of them have reported,
// and tells its set.
//
// Every existing request counts in its device's outstanding-request count, so that a device
// named by a queued request cannot be closed. Every operation below takes the request's lock.
#pragma once

#include <cstdint>

#include "datalink/wnx.h"
#include "kernel/os_lock.h"

namespace datalink {

struct Set;
struct Device;

inline constexpr int32_t kRequestRead = 0;
inline constexpr int32_t kRequestWrite = 1;
inline constexpr int32_t kRequestCommand = 2;
inline constexpr int32_t kRequestMonitor = 3;
inline constexpr uint16_t kCommandDataBytes = 16;

struct CommandBlock {
    int32_t number;
    uint8_t data[kCommandDataBytes];  // cut to 16 bytes, padded with zeros
};

struct INSTR_STRUCT {
    INSTR_STRUCT* tag = nullptr;  // its own address once in a set
    int32_t type = kRequestRead;
    WNX_DATA_LINK address{};
    // The caller's descriptor, copied whole when the request is queued.
    union Descriptor {
        WNX_READ_PARAMS read;
        WNX_WRITE_PARAMS write;
        WNX_MON_PARAMS monitor;
        CommandBlock command;
    } descriptor{};
    // What the call adds to the descriptor.
    void* buffer = nullptr;      // read: the caller's buffer; monitor: the caller's data
    uint32_t* length = nullptr;  // read, monitor: the caller's length
    const void* data = nullptr;  // write: the caller's data
    // The request's own data buffer; no part of the library fills it.
    uint8_t* dataBuffer = nullptr;
    uint32_t dataLength = 0;

    int32_t status = 58;  // 58 until completed, then 0 or the first error
    Set* set = nullptr;
    uint16_t expected = 0;  // protocol requests made for it
    uint16_t done = 0;      // of those, completed
    LockObject* lock = nullptr;
    Device* device = nullptr;
};

// 0 and a new request naming the device (its outstanding count goes up); 2 no memory; 102 (after
// a library failure) or 2 when its lock cannot be made.
wnxStatus reqCreate(INSTR_STRUCT** request, int32_t type, const WNX_DATA_LINK& address,
                    Device* device);
void reqDestroy(INSTR_STRUCT* request);

// The request interface of the protocol families.
WNX_TAG reqGetHandle(INSTR_STRUCT* request);
int32_t reqGetStatus(INSTR_STRUCT* request);
void reqSetStatus(INSTR_STRUCT* request, int32_t status);
// done 0, status 58.
void reqResetStatus(INSTR_STRUCT* request);
void reqSetExpectedCount(INSTR_STRUCT* request, uint16_t count);
uint16_t reqGetExpectedCount(INSTR_STRUCT* request);
// One protocol request made for it has completed with `status`.
void reqNoteCompletion(INSTR_STRUCT* request, int32_t status);

}  // namespace datalink
