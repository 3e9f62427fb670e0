// The control surface of the RP1210A vendor stand-in, bound with win::getProcAddress by the
// tests that load it by name (each built copy keeps its own record).
//
// Client identifiers are handed out from 0 in connect order; RP1210_ReadMessage blocks until a
// message is queued for its client (by a test, or by another client's send that its filters
// pass: command 3 passes all, command 4 adds a J1939 filter) or the client disconnects (then -129: invalid client), and
// answers -129 at once for an identifier that no connect handed out (counted as a stray read).
#pragma once

#include <cstdint>

extern "C" {

// Forgets every client, record and queued message; answers of sends and commands back to 0.
void vendorReset(void);
// Queues a message (time stamp and body, as RP1210_ReadMessage copies it) for a client.
void vendorQueueMessage(int16_t client, const uint8_t* bytes, int16_t size);
// The next `count` RP1210_SendMessage calls answer `answer` (and record nothing).
void vendorSetSendAnswer(int16_t answer, int32_t count);
// What command 19 answers from now on.
void vendorSetProtectAnswer(int16_t answer);
// The 16 bytes RP1210_GetHardwareStatus copies.
void vendorSetHardwareStatus(const uint8_t* bytes16);

int32_t vendorConnectCount(void);
// The application-packetizing argument of the last connect.
int16_t vendorLastAppPacketizing(void);
int32_t vendorCommandCount(int16_t command);
// The bytes of the last command of that number; answers their count.
int16_t vendorLastCommand(int16_t command, uint8_t* bytes, int16_t size);
int32_t vendorSentCount(void);
// The bytes of sent message `index`; answers their count (-1 no such message).
int16_t vendorSentMessage(int32_t index, uint8_t* bytes, int16_t size);
// Reads with an identifier that no connect handed out.
int32_t vendorStrayReads(void);
// The CPU time the RP1210A calls have taken since the library was loaded, in nanoseconds, on
// the threads whose names (as they were at a thread's first call) do not begin with
// `excludedPrefix` (every thread when it is null or empty). vendorReset keeps it.
int64_t vendorCpuNanoseconds(const char* excludedPrefix);

}  // extern "C"
