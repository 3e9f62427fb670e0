// The test-only control surface of the PEAK library stand-in, bound by name with
// win::getProcAddress from the copy the driver loaded. Hardware 1-16, nets and clients 1-32.
#pragma once

#include <cstdint>

#include "canapi2/canapi2.h"

extern "C" {

// Forgets every client, net and record; no hardware answers.
void canapiReset(void);
// Hardware that answers (or no longer answers) its parameters.
void canapiSetHardware(uint8_t hardware, int32_t present);
// 1 and the net's name, hardware and bit-rate code when it is registered; 0 otherwise.
int32_t canapiNet(uint8_t net, char* name20, uint8_t* hardware, uint16_t* bitRate);
int32_t canapiRegisterNetCount(void);
// Frames from another node of the net, all queued at once to its connected clients (whose
// receive events are then set once).
void canapiInject(uint8_t net, const CanApiMessage* messages, int32_t count, uint32_t timeMs);
// Frames waiting in a client's queue.
int32_t canapiQueued(uint8_t client);
// Frames written by any client, in order.
int32_t canapiWrittenCount(void);
int32_t canapiWritten(int32_t index, CanApiMessage* message);
// The next `count` writes answer `answer` and carry nothing.
void canapiSetWriteAnswer(uint32_t answer, int32_t count);
// Controller resets asked through hardware parameter 90.
int32_t canapiControllerResets(void);

}  // extern "C"
