// The test-only control surface of the J1708 port library stand-ins, bound by name with
// win::getProcAddress from the copy the driver loaded (each copy keeps its own record).
// Messages are a MID byte followed by data, as RX1708 and TX1708 carry them.
#pragma once

#include <cstdint>

extern "C" {

// Forgets the port, the MID list, the queues and the records; the port opens, the adapter is
// ready.
void teskReset(void);
// What SET_PORT_1708 answers (0: the port does not open).
void teskSetPortAnswer(uint8_t answer);
// The COM index or port name the port was set to ("" before), as text.
int32_t teskPort(char* text, int32_t size);
int32_t teskPortOpen(void);
// A message from the network, and how many wait to be read.
void teskInject(const uint8_t* bytes, int32_t size);
int32_t teskQueued(void);
// The MID list last given to MON1708 (its length; 0: every MID).
int32_t teskMidList(uint8_t* mids, int32_t size);
int32_t teskSentCount(void);
int32_t teskSent(int32_t index, uint8_t* bytes, int32_t size);

}  // extern "C"
