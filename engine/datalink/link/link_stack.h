// The link-stack operations: one row per link protocol (0-8), fifteen operations, which the link
// table and the mailboxes call to build one protocol stack per physical link, one port per
// attachment, and receivers and transmitters on a port. The J1939, J1708 and USB rows come with
// their stacks; a row without openStack cannot be connected (the link table answers 60).
//
// Stack, port, receiver and transmitter are the objects the row's own operations returned.
#pragma once

#include <cstdint>

#include "datalink/wnx.h"
#include "kernel/ops_table.h"

namespace datalink {

struct HalAdapter;

// Frame address and filter record (datalink/wnx_link.h gives their layout).
inline constexpr uint16_t kFrameAddressSize = 7;
inline constexpr uint16_t kFilterRecordSize = 10;
struct LinkFrameAddress {
    uint8_t bytes[kFrameAddressSize];
};
struct LinkFilterRecord {
    uint8_t bytes[kFilterRecordSize];
};

// Filter kinds.
inline constexpr int32_t kFilterOpen = 0;
inline constexpr int32_t kFilterProprietary = 1;
inline constexpr int32_t kFilterConnectionManagement = 2;
inline constexpr int32_t kFilterDataTransport = 3;
inline constexpr int32_t kFilterMask = 4;

// (user data, status, time stamp in ms, frame address, data, length); a non-zero status comes
// without data.
using LinkReceiveCallback = void (*)(void* userData, int32_t status, uint32_t timeStamp,
                                     const uint8_t* frameAddress, const uint8_t* data,
                                     uint16_t length);
// (user data, status); 0: the message left the adapter.
using LinkTransmitCallback = void (*)(void* userData, int32_t status);

// The receive options record a receive mailbox hands to its receiver; the stack may confirm it.
#pragma pack(push, 1)
struct LinkReceiveOptions {
    int32_t firstFlag;
    int32_t secondFlag;
    uint16_t confirmed;
};
#pragma pack(pop)
static_assert(sizeof(LinkReceiveOptions) == 10);

struct LinkStackOps {
    wnxStatus (*openStack)(HalAdapter* adapter, uint16_t dlaChannel, int32_t dlaBaud,
                           int32_t linkProtocol, wnxDeviceOptions* options, void** stack) = nullptr;
    void (*closeStack)(void* stack) = nullptr;
    wnxStatus (*openPort)(void* stack, wnxDeviceOptions* options, void* sharePort,
                          void** port) = nullptr;
    void (*closePort)(void* port) = nullptr;
    wnxStatus (*getPortAddress)(void* port, uint8_t* localAddress, uint8_t* remoteAddress,
                                uint16_t* adapterOwned, uint32_t* claimer) = nullptr;
    wnxStatus (*openReceiver)(void* port, void* userData, LinkReceiveCallback callback,
                              int32_t filterKind, LinkFilterRecord* first,
                              LinkFilterRecord* second, uint16_t minimumLength,
                              uint16_t maximumLength, LinkReceiveOptions* options,
                              void** receiver) = nullptr;
    void (*closeReceiver)(void* receiver) = nullptr;
    // direction 1: read the current records into the arguments; otherwise replace them.
    wnxStatus (*setReceiveFilter)(void* receiver, LinkFilterRecord* first, LinkFilterRecord* second,
                                  int16_t direction) = nullptr;
    void (*startReceive)(void* receiver) = nullptr;
    void (*stopReceive)(void* receiver) = nullptr;
    wnxStatus (*openTransmitter)(void* port, void* userData, LinkTransmitCallback callback,
                                 int32_t queue, void** transmitter) = nullptr;
    void (*closeTransmitter)(void* transmitter) = nullptr;
    void (*abortTransmit)(void* transmitter) = nullptr;
    wnxStatus (*transmit)(void* transmitter, const uint8_t* frameAddress, const uint8_t* data,
                          uint16_t length, uint32_t timeoutMs, uint16_t retries) = nullptr;
    int16_t (*checkMessage)(void* stack, const uint8_t* frameAddress, const uint8_t* data,
                            uint16_t length) = nullptr;
};

inline constexpr int32_t kLinkStackRows = 9;
using LinkStackTable = OpsTable<LinkStackOps, kLinkStackRows>;

LinkStackTable& linkStackTable();

}  // namespace datalink
