// The test-only control surface of the CAN card library stand-ins, bound by name with
// win::getProcAddress from the copy the driver loaded (each copy keeps its own card).
#pragma once

#include <cstdint>

#include "cancard/cancard.h"

extern "C" {

// A fresh card: nothing initialised, queue empty, every call succeeds.
void cardReset(void);
// The last board argument (a CardBoardRecord is copied into `record`), and board calls made:
// initialise, reset board, reset chip, enable queue, enable time stamps, start chip, close.
uintptr_t cardBoardArgument(CardBoardRecord* record);
int32_t cardCalls(const char* entry);
// The last chip initialisation of a channel (five values) and its output control value.
int32_t cardChip(int32_t channel, int32_t values[5], int32_t* outputControl);
// The interrupt event handed over (0: none).
uint32_t cardInterruptEvent(void);
// An event in the card's queue; the interrupt event, if any, is set.
void cardQueue(int32_t code, uint16_t channel, uint32_t identifier, const uint8_t data[8],
               uint32_t timeStampUs);
int32_t cardQueued(void);
// Frames sent on a channel: count, and one's identifier, flag and data (its length).
int32_t cardSentCount(int32_t channel);
int32_t cardSent(int32_t channel, int32_t index, uint32_t* identifier, int32_t* extended,
                 uint8_t data[8]);
// What the next `count` sends (any channel) answer.
void cardSetSendAnswer(int32_t answer, int32_t count);
// While on, every frame sent is followed by its transmission-complete event, as on a bus, and
// the send returns only once the card's reader has taken that event (at once when the reader
// sends).
void cardCompleteSends(int32_t on);

}  // extern "C"
