// The test-only control surface of the DPA library stand-ins, bound by name with
// win::getProcAddress from the copy the driver loaded.
#pragma once

#include <cstdint>

#include "dpa/dpa.h"

extern "C" {

// A fresh adapter answering `version` to CheckDataLink; every call succeeds.
void dpaReset(const char* version);
// What the next `count` calls of an entry answer ("InitCommLink", "LoadMailBox", ...).
void dpaSetAnswer(const char* entry, int32_t answer, int32_t count);
int32_t dpaCalls(const char* entry);
// The port record of the last InitCommLink and the last baud record (-1: none).
int32_t dpaPort(DpaPortRecord* port);
int32_t dpaBaud(DpaBaudRecord* baud);
// Transmissions so far: identifier, mode (0 one shot, 1 transport), destination, the data
// (read from the buffer memory for transport), and whether the mailbox was re-used.
int32_t dpaTransmitCount(void);
int32_t dpaTransmit(int32_t index, uint32_t* identifier, uint8_t* mode, uint8_t* reused,
                    uint8_t* data, int32_t size);
// Lengths of the buffer memory loads, in order.
int32_t dpaBufferLoads(int32_t* lengths, int32_t size);
// Transmit mailboxes loaded now.
int32_t dpaTransmitMailBoxes(void);
// Receive mailboxes loaded now, and one's identifier, mask and mode.
int32_t dpaReceiveMailBoxes(void);
int32_t dpaReceiveMailBox(int32_t index, uint32_t* identifier, uint32_t* mask, uint8_t* mode);
// Completes the transmissions in flight, on the library's thread.
void dpaComplete(void);
// A message to every matching receive mailbox (J1939 by identifier and mask, J1708 all), on
// the library's thread.
void dpaReceive(uint32_t identifier, uint8_t destination, const uint8_t* data, uint16_t length,
                uint32_t timeStamp);

}  // extern "C"
