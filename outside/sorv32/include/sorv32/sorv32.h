// The entry points of the network adapter library. Reads and sends are armed with a buffer and
// a completion function that the library's own thread calls with (byte count, the buffer);
// their answers are 0 when armed, negative on failure. A connect gets the lowest free client
// identifier from 1 to 127 (-1 once all are taken).
#pragma once

#include <cstdint>

extern "C" {

using SorvCompletion = void (*)(int32_t count, uint8_t* buffer);

int16_t SORV_ClientConnect(int16_t channel, int32_t, int32_t sendSize, int32_t readSize, int32_t);
int16_t SORV_ClientDisconnect(int16_t client);
int16_t SORV_RequestNodes(int16_t client);
int16_t SORV_SendCommand(int16_t command, int16_t client, int32_t, int32_t);
int16_t SORV_SendMessage(int16_t client, uint8_t* buffer, int16_t size, int32_t, int32_t,
                         SorvCompletion completion);
int16_t SORV_ReadMessage(int16_t client, uint8_t* buffer, int16_t size, int32_t, int32_t,
                         SorvCompletion completion);

}  // extern "C"
