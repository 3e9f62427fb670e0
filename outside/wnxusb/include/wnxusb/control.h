// The test-only control surface of the USB interface library stand-in, bound by name with
// win::getProcAddress from the copy the driver loaded.
#pragma once

#include <cstdint>

#include "wnxusb/wnxusb.h"

extern "C" {

// Forgets connections, mailboxes and records; every call succeeds again.
void wnxusbReset(void);
// What the next usbConnect, usbSend and usbCreateMailbox answer (0: they succeed).
void wnxusbSetConnectAnswer(int32_t answer);
void wnxusbSetSendAnswer(int32_t answer);
void wnxusbSetMailboxAnswer(int32_t answer);
// The device number and name of the last connection, and how many are open.
int32_t wnxusbConnections(uint8_t* device, char* name, int32_t size);
// Mailboxes open now, and the request of one of them (by order of creation).
int32_t wnxusbMailboxCount(void);
int32_t wnxusbMailbox(int32_t index, UsbMailboxRequest* request);
// Frames sent, and the address bytes and data of one (its length).
int32_t wnxusbSentCount(void);
int32_t wnxusbSent(int32_t index, uint8_t address[2], uint8_t* data, int32_t size);
// A message from the device to every open mailbox, each handed over on the library's own
// thread; returns once they have been delivered.
void wnxusbDeliver(const uint8_t address[7], const uint8_t* data, uint16_t length,
                   uint32_t timeStamp, uint8_t noTimeStamp);

}  // extern "C"
