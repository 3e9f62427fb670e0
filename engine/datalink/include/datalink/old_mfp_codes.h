// The old proprietary protocol's numbers: the request item keys, message heads and opcodes, the
// command table, the checksum, and the limits the instruction sets check. Requests and sets
// take every number from here.
//
// Public (with its functions in the small datalink_access library): the library's requests and
// the simulated modules that answer them (outside/ecmsim) speak this one vocabulary.
#pragma once

#include <cstddef>
#include <cstdint>

namespace datalink::omfp {

// Request item keys: an item number, its address, data behind an address found at run time
// plus an offset, or an absolute address held in the offset.
inline constexpr uint32_t kKeyRuntimeAddress = 0x20000000;
inline constexpr uint32_t kKeyItemAddress = 0x40000000;
inline constexpr uint32_t kKeyAbsolute = 0xFFFFFFFF;
inline constexpr uint32_t kItemMask = 0xFFFF;

// Item word of a library read or write.
inline constexpr uint32_t kWordAddressOf = 0x40000000;  // bit 30: the item's address
inline constexpr uint32_t kWordPointer = 0x80000000;    // bit 31: the item holds an address
inline constexpr uint32_t kWordNoItem = 0xFFFFFFFF;

inline bool isItemKey(uint32_t key) {
    return key <= kItemMask;
}
inline bool isItemAddressKey(uint32_t key) {
    return (key & ~kItemMask) == kKeyItemAddress;
}
inline bool isRuntimeKey(uint32_t key) {
    return (key & ~kItemMask) == kKeyRuntimeAddress;
}
inline bool isAddressKey(uint32_t key) {
    return key == kKeyAbsolute || isRuntimeKey(key);
}

// Message heads (the first byte, where the link puts the MID).
inline constexpr uint8_t kDataHead = 5;
inline constexpr uint8_t kCommandHead = 4;
inline constexpr uint8_t kRestrictedHead = 3;
inline constexpr uint8_t kStatusAnswer = 6;
inline constexpr uint8_t kReadAnswer = 7;

// Status letters.
inline constexpr uint8_t kDone = 'd';
inline constexpr uint8_t kRefused = 'u';
inline constexpr uint8_t kChecksumError = 't';

// Opcode high nibbles; a read answer's is the request's minus 0x40.
inline constexpr uint8_t kReadItem = 0xE0;
inline constexpr uint8_t kReadItemAddress = 0x60;
inline constexpr uint8_t kReadAddress = 0xC0;
inline constexpr uint8_t kWriteItem = 0xA0;
inline constexpr uint8_t kWriteItemAddress = 0x20;
inline constexpr uint8_t kWriteAddress = 0x80;
inline constexpr uint8_t kAnswerOffset = 0x40;

// Access seeds: items 16442 (2-byte-address protocols, 4 the alternative) and 4 (wide).
inline constexpr uint32_t kSeedItemNarrow = 16442;
inline constexpr uint32_t kSeedItemWide = 4;
inline constexpr uint16_t kSeedBytes = 4;
inline constexpr uint16_t kPasswordBytes = 6;
inline constexpr uint16_t kResponseBytes = 10;
// A seed is used again for this long; a stale one is dated back further than that.
inline constexpr uint32_t kSeedReuseMs = 4000;
inline constexpr uint32_t kSeedStaleMs = 4055;
// Retries of a seed read with the other seed item.
inline constexpr uint8_t kSeedItemRetries = 3;
inline constexpr int32_t kRestrictedAttempts = 4;

// The checksum write after a scratch-memory write.
inline constexpr uint32_t kChecksumItem = 21;
inline constexpr uint8_t kChecksumOpcode = 0xA2;

// Message buffer of every request; one item of the long form carries at most 255 bytes.
inline constexpr uint16_t kMessageBuffer = 1023;
inline constexpr uint32_t kLongItemLimit = 255;
// The largest merged range, and the room packed items share.
inline constexpr uint32_t kMergeLimitNarrow = 16;
inline constexpr uint32_t kMergeLimitWide = 14;
inline constexpr uint32_t kPackRoom = 18;
inline constexpr size_t kMaxItems = 6;

// Command numbers the protocol knows: plain ones go as they are, restricted ones carry an
// access response. 7 and 10 go plain when restricted access is switched off.
struct CommandInfo {
    int32_t number;
    bool restricted;
    uint8_t byte;
};
// None for a number the protocol does not know.
const CommandInfo* findCommand(int32_t number);
inline bool plainWhenUnrestricted(int32_t number) {
    return number == 7 || number == 10;
}
inline constexpr int32_t kCommitCommand = 13;
inline constexpr int32_t kPrepareCommand = 14;
inline constexpr int32_t kChecksumCommand = 19;

// CRC-16/KERMIT: polynomial 0x1021 reflected, start 0, no final XOR (0x2189 over "123456789").
uint16_t crcKermit(const uint8_t* data, size_t length, uint16_t crc = 0);

}  // namespace datalink::omfp
