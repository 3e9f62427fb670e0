// Puts the J1939 messages together from the communication trace items of the interface API,
// one message per call, as the reader thread needs them.
//
// An item (as KavoComTrcGetItem gives it): byte 0 event, bytes 1..4 time stamp (little-endian),
// byte 5 data length n, the data from byte 6; at most 261 bytes. Message parts: 208 sent whole,
// 209 sent first part, 210 sent further part, 211 sent last part, and 212..215 the same for
// received messages. A message block holds the first part's time stamp (big-endian) and the
// message bytes, at most 1798 bytes in all. Overrun (2), hardware-status (216) and empty items
// (0, 241) are skipped in every state, debug texts (240) between messages go to the debug-text
// trace. Anything unusable ends the reading with an error block (code 140) and stores the
// interface API error 53 (or the failing call's error) as administration error.
#pragma once

#include <cstdint>
#include <functional>

#include "client_core.h"
#include "receive_queue.h"

namespace kestrum {

enum AssemblyState : int32_t {
    kStateIdle = 0,
    kStateSentFirstPart = 1,
    kStateSentConsecutivePart = 2,
    kStateReceivedFirstPart = 4,
    kStateReceivedConsecutivePart = 5,
};

enum ComTraceStatus : int32_t {
    kComTrcReady = 0,
    kComTrcInactive = 2,
    kComTrcEmpty = 4,
};

inline constexpr uint16_t kMaxItemLength = 261;

// KavoComTrcGetItem of the client's context.
using GetItem = std::function<int16_t(int32_t* ctStatus, uint8_t** item, uint16_t* length)>;

// Fills `block` with one message and answers 0, or leaves it empty (nothing to read now, the
// trace ended, or the client was disconnected or the reader stopped: a partly assembled message
// is dropped) and answers 0, or makes it an error block and answers its RP1210 code.
int16_t assembleMessage(MessageBlock& block, ClientCore& core, const GetItem& getItem);

}  // namespace kestrum
