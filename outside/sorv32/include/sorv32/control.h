// The test-only control surface of the network library stand-in, bound by name with
// win::getProcAddress from the copy the driver loaded.
#pragma once

#include <cstdint>

extern "C" {

// Forgets clients, records and answers (the library's thread keeps running).
void sorvReset(void);
// What the next SORV_ClientConnect answers (0: a new identifier).
void sorvSetConnectAnswer(int16_t answer);
// A message from the network for a client (the bytes its armed read gets).
void sorvInject(int16_t client, const uint8_t* bytes, int32_t size);
// Blocks until the library's thread has nothing left to complete.
void sorvSettle(void);
// Reads armed so far (in total) and reads armed now.
int32_t sorvReadsArmed(void);
int32_t sorvReadsPending(void);
// Messages sent, in order: the bytes of one; answers their count (-1: none).
int32_t sorvSentCount(void);
int32_t sorvSent(int32_t index, uint8_t* bytes, int32_t size);
// Commands received, the last one's number.
int32_t sorvCommandCount(void);
int16_t sorvLastCommand(void);
// Sends are held (not completed) until released.
void sorvHoldSends(int32_t hold);

}  // extern "C"
