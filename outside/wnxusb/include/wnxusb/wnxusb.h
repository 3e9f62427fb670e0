// The entry points of the USB interface library and the records they exchange (byte-packed,
// native pointers). Every call answers 0 on success.
#pragma once

#include <cstdint>

extern "C" {

#pragma pack(push, 1)
struct UsbVersion {
    char library[20];
    char driver[10];
    char firmware[10];
    char hardware[10];
};
struct UsbSendRecord {
    uint32_t connection;
    uint8_t address1;
    uint8_t address0;
    uint8_t zero;
    const uint8_t* data;
    uint16_t length;
};
// A message as the receive function gets it; its data are in the mailbox's buffer.
struct UsbMessage {
    uint8_t reserved0[6];
    uint32_t timeStamp;
    uint8_t reserved10[4];
    uint8_t address[7];
    uint8_t reserved21;
    uint16_t length;
    uint8_t noTimeStamp;  // 1: the time stamp means nothing
    uint8_t reserved25[4];
    void* owner;  // the request's owner
};
using UsbReceiveFunction = void (*)(const UsbMessage* message);
struct UsbMailboxRequest {
    uint32_t mailbox;  // returned
    uint8_t value;
    uint8_t everyMessage;
    uint16_t filter1;
    uint16_t filter2;
    UsbReceiveFunction receive;
    void* owner;
    uint16_t bufferSize;
    uint8_t* buffer;
};
#pragma pack(pop)

int32_t usbGetVersion(UsbVersion* version);
int32_t usbConnect(uint8_t device, const char* name, uint32_t* connection);
void usbDisconnect(uint32_t connection);
// 1: the device is gone.
int32_t usbSend(const UsbSendRecord* record);
int32_t usbCreateMailbox(uint32_t connection, UsbMailboxRequest* request);
void usbDestroyMailbox(uint32_t connection, uint32_t mailbox);

}  // extern "C"
