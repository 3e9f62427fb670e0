// The calls below the device level: link attachments (latConnect and its companions) and the
// transmit and receive mailboxes a caller opens on an attachment. Device control's mailboxes,
// module detection's network listener and the communications library reach the bus this way.
//
// A link attachment (LAT_HANDLE) is one user's place on a link entry (one link protocol on one
// channel of one adapter): the low half names the link entry, the high half the attachment.
// Equal connections share one link entry; link entries on one adapter share one connection.
//
// Mailbox callbacks run in the library's service pass, never on the caller's thread; the
// mailbox calls take their own lock channels, which the service pass does not hold, so a
// callback may call the mailbox functions (but not the device, set or request calls).
//
// Frame addresses are 7 bytes (J1939: source address, PDU specific, PDU format, then data page
// in bit 0, extended data page in bit 1 and priority in bits 2-4; J1708: priority, MID). Filter
// records are 10 bytes: a frame address and the first three data bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "datalink/wnx.h"

extern "C" {

typedef uint16_t wnxTmbHandle;
typedef uint16_t wnxRmbHandle;

// (mailbox handle in the low 16 bits, status, user data); the result is ignored.
typedef int32_t (*wnxMailboxCallback)(uint32_t mailbox, wnxStatus status, void* userData);

#pragma pack(push, 1)

// Filled by tmbGetInfo.
struct wnxTmbInfo {
    LAT_HANDLE link;
    uint16_t messageCount;
    uint16_t messageSize;
    uint16_t notifyThreshold;
    uint16_t enabled;
    uint32_t timeout;
    uint16_t retries;
    int32_t priority;
};

// Filled by rmbGetInfo. Time stamp kind: 3 unless the link confirmed the receive options, then
// 1 or 2 as their first flag, else 0.
struct wnxRmbInfo {
    LAT_HANDLE link;
    uint16_t messageCount;
    uint16_t minimumSize;
    uint16_t maximumSize;
    int32_t filterKind;
    uint8_t firstFilter[10];
    uint8_t secondFilter[10];
    int32_t mode;
    int32_t timeStampKind;
};

// The caller's receive options of rmbCreate (each flag counts only when it is 1).
struct wnxRmbOptions {
    uint32_t firstFlag;
    uint32_t secondFlag;
};

#pragma pack(pop)

// Receive modes of rmbSetMode.
enum : int32_t {
    WNX_RMB_OFF = 0,
    WNX_RMB_ONCE = 1,         // on until the first notification
    WNX_RMB_KEEP_NEWEST = 2,  // a full queue drops its oldest message
    WNX_RMB_KEEP_OLDEST = 3,  // (any other value) a full queue drops the new message
};

// ---- Links ----
WNX_EXPORT wnxStatus latConnect(LAT_HANDLE* link, int32_t port, uint16_t irq, int32_t dlaType,
                                uint16_t dlaChannel, int32_t linkProtocol, int32_t dlaBaud,
                                int32_t pcBaud, wnxDeviceOptions* options, wnxDlaInfo* info);
WNX_EXPORT wnxStatus latDisconnect(LAT_HANDLE link);
WNX_EXPORT wnxStatus latGetInfo(LAT_HANDLE link, wnxDeviceInfoRecord* info);
WNX_EXPORT wnxStatus latGetAddress(LAT_HANDLE link, uint8_t* localAddress, uint8_t* remoteAddress,
                                   uint16_t* adapterOwned, uint32_t* claimer);

// ---- Transmit mailboxes ----
WNX_EXPORT wnxStatus tmbCreate(wnxTmbHandle* mailbox, LAT_HANDLE link, wnxMailboxCallback callback,
                               void* userData, uint16_t messageCount, uint16_t messageSize,
                               uint16_t notifyThreshold, int32_t priority);
WNX_EXPORT wnxStatus tmbDestroy(wnxTmbHandle mailbox);
WNX_EXPORT wnxStatus tmbEnable(wnxTmbHandle mailbox);
WNX_EXPORT wnxStatus tmbDisable(wnxTmbHandle mailbox);
WNX_EXPORT wnxStatus tmbEmpty(wnxTmbHandle mailbox);
WNX_EXPORT wnxStatus tmbSuspendCallBack(wnxTmbHandle mailbox);
WNX_EXPORT wnxStatus tmbResumeCallBack(wnxTmbHandle mailbox);
WNX_EXPORT wnxStatus tmbInsertMessage(wnxTmbHandle mailbox, const uint8_t* frameAddress,
                                      const void* data, uint16_t length);
WNX_EXPORT wnxStatus tmbGetMessageCount(wnxTmbHandle mailbox, uint16_t* count);
WNX_EXPORT wnxStatus tmbSetTimeout(wnxTmbHandle mailbox, uint32_t ms);
WNX_EXPORT wnxStatus tmbSetRetry(wnxTmbHandle mailbox, uint16_t retries);
WNX_EXPORT wnxStatus tmbGetInfo(wnxTmbHandle mailbox, wnxTmbInfo* info);

// ---- Receive mailboxes ----
WNX_EXPORT wnxStatus rmbCreate(wnxRmbHandle* mailbox, LAT_HANDLE link, wnxMailboxCallback callback,
                               void* userData, uint16_t messageCount, uint16_t minimumSize,
                               uint16_t maximumSize, const wnxRmbOptions* options);
WNX_EXPORT wnxStatus rmbDestroy(wnxRmbHandle mailbox);
WNX_EXPORT wnxStatus rmbSetMode(wnxRmbHandle mailbox, int32_t mode);
WNX_EXPORT wnxStatus rmbEmpty(wnxRmbHandle mailbox);
WNX_EXPORT wnxStatus rmbGetMessageCount(wnxRmbHandle mailbox, uint16_t* count);
// The buffer must hold the mailbox's maximum message size.
WNX_EXPORT wnxStatus rmbGetMessage(wnxRmbHandle mailbox, uint8_t* frameAddress, void* data,
                                   uint16_t* length, uint32_t* timeStamp);
WNX_EXPORT wnxStatus rmbSetFilter(wnxRmbHandle mailbox, int32_t filterKind,
                                  const uint8_t* firstFilter, const uint8_t* secondFilter);
WNX_EXPORT wnxStatus rmbGetInfo(wnxRmbHandle mailbox, wnxRmbInfo* info);

}  // extern "C"

static_assert(sizeof(wnxTmbInfo) == 22 && offsetof(wnxTmbInfo, priority) == 18);
static_assert(sizeof(wnxRmbInfo) == 42 && offsetof(wnxRmbInfo, firstFilter) == 14 &&
              offsetof(wnxRmbInfo, timeStampKind) == 38);
