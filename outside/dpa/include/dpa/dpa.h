// The entry points of the DPA adapter library and the records they exchange (byte-packed,
// native pointers; the values are the adapter's own). Every call answers 0 on success.
// Mailbox callbacks come on the library's own thread.
#pragma once

#include <cstdint>

extern "C" {

#pragma pack(push, 1)
struct DpaPortRecord {
    uint8_t port;      // 1-7, 0 the default port
    uint8_t baudCode;  // 2 or 5
    uint8_t reserved;
};
struct DpaDataLinkRecord {
    uint8_t protocol;  // 3 J1939, 1 J1708, 2 J1850
    uint8_t bytes[4];  // J1939: bit timing (2), transport (3 or 0), 1; J1708: 0, 1 at baud 1
};
struct DpaTransportRecord {
    uint16_t values[12];
};
struct DpaBaudRecord {
    uint8_t values[2];
};
struct DpaMailBox;
using DpaMailBoxCallback = void (*)(DpaMailBox* mailbox);
struct DpaMailBox {
    uint8_t protocol;
    uint8_t transmit;   // 1 transmit, 0 receive
    uint8_t mode;       // transmit: 0 one shot, 1 transport; receive: 0 frames, 2/4/6 transport
    uint8_t extended;   // 29-bit identifiers
    uint32_t identifier;
    uint32_t mask;
    uint8_t destination;
    uint8_t priority;
    uint8_t mid;
    uint8_t firstByte;     // J1708: the first data byte
    uint16_t bufferAddress;  // adapter buffer memory (long messages)
    uint16_t length;         // data length, or the room of a receive
    uint8_t* data;
    uint16_t count;          // bytes received
    uint32_t timeStamp;      // ms
    DpaMailBoxCallback callback;
    void* owner;
    uint32_t number;  // set by LoadMailBox
};
#pragma pack(pop)

int32_t InitCommLink(uint16_t* handle, const DpaPortRecord* port);
int32_t RestoreCommLink(uint16_t handle);
// The version answer: "<name>,<driver>,<hardware>,<firmware>".
int32_t CheckDataLink(uint16_t handle, char* text);
int32_t ResetDPA(uint16_t handle, uint8_t how);
int32_t InitDataLink(uint16_t handle, const DpaDataLinkRecord* record);
int32_t LoadDPABuffer(uint16_t handle, uint16_t address, const uint8_t* data, uint16_t length);
int32_t ReadDPABuffer(uint16_t handle, uint16_t address, uint8_t* data, uint16_t length);
int32_t LoadMailBox(uint16_t handle, DpaMailBox* mailbox);
int32_t UnloadMailBox(uint16_t handle, DpaMailBox* mailbox);
int32_t TransmitMailBoxAsync(uint16_t handle, DpaMailBox* mailbox);
int32_t TransmitMailBox(uint16_t handle, DpaMailBox* mailbox);
// 1: the adapter is busy.
int32_t UpdateTransmitMailBox(uint16_t handle, DpaMailBox* mailbox, uint8_t flags);
int32_t ConfigureTransportProtocol(uint16_t handle, const DpaTransportRecord* record);
int32_t SetBaudRate(uint16_t handle, const DpaBaudRecord* record);

}  // extern "C"
