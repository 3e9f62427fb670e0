// The vocabulary of the engine maker's new ECU protocol: service codes, the head and
// length-field size of each code (used to read answers and to budget packed messages), the NAK
// codes as library statuses, and the limits shared by its requests, packing and access.
//
// A message is: code, head fields, length field, data (writes), then the 10-byte access
// response when the request sends one. Multi-byte fields are big-endian.
//
// Public and header-only: the library's requests and the simulated modules that answer them
// (outside/ecmsim) speak this one vocabulary.
#pragma once

#include <cstdint>

namespace datalink::mfp {

inline constexpr uint8_t kAck = 0x0C;
inline constexpr uint8_t kNak = 0x0D;
inline constexpr uint8_t kWait = 0x0E;

// Reads ('A'..'N' of even letters and 'N') and writes or data answers ('B'..'O').
inline constexpr uint8_t kReadValue = 'A';
inline constexpr uint8_t kWriteValue = 'B';
inline constexpr uint8_t kReadName = 'C';
inline constexpr uint8_t kWriteNameShort = 'D';
inline constexpr uint8_t kWriteNameLong = 'E';
inline constexpr uint8_t kReadOffsetShort = 'F';
inline constexpr uint8_t kWriteOffsetShort = 'G';
inline constexpr uint8_t kReadOffsetLong = 'H';
inline constexpr uint8_t kWriteOffsetLong = 'I';
inline constexpr uint8_t kReadAddressShort = 'J';
inline constexpr uint8_t kWriteAddressShort = 'K';
inline constexpr uint8_t kReadAddressLong = 'L';
inline constexpr uint8_t kWriteAddressLong = 'M';
inline constexpr uint8_t kReadVariable = 'N';
inline constexpr uint8_t kWriteVariable = 'O';
inline constexpr uint8_t kTransport = 0x50;

// Request id flags (the low 16 bits are the name).
inline constexpr uint32_t kIdAddress = 0xFFFFFFFF;
inline constexpr uint32_t kIdValue = 0x40000000;
inline constexpr uint32_t kIdOffset = 0x20000000;
inline constexpr uint32_t kIdVariable = 0x10000000;

inline constexpr uint32_t kAccessResponseBytes = 10;
inline constexpr uint32_t kPasswordBytes = 6;
inline constexpr uint32_t kSeedBytes = 4;
inline constexpr uint32_t kSeedName = 4;
// A seed stays good this long when the set reuses it.
inline constexpr uint32_t kSeedReuseMs = 4000;
// A packed message's request part and its answer must each stay within this.
inline constexpr uint32_t kPackedLimit = 996;
// The largest write chunk a packed message carries behind the longest head (7) and a 4-byte
// length field.
inline constexpr uint32_t kPackedWriteLimit = 985;
inline constexpr uint32_t kVariableLengthLimit = 0xFFFF;
// The decoded-message record: 19 bytes of head; the length reported for it.
inline constexpr uint32_t kDecodedHeadBytes = 19;
inline constexpr uint32_t kDecodedReportedLength = 20;

// Bytes of the code and its head fields (what an answer echoes); 0 for codes without one.
inline uint8_t headSize(uint8_t code) {
    switch (code) {
        case 4:
        case 5:
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'E':
        case 'N':
        case 'O':
            return 3;
        case 'F':
        case 'G':
        case 'J':
        case 'K':
        case 'L':
        case 'M':
            return 5;
        case 'H':
        case 'I':
            return 7;
        default:
            return (code >= 1 && code <= 24) ? 1 : 0;
    }
}

// Bytes of the code's length field (0 none).
inline uint8_t lengthFieldSize(uint8_t code) {
    switch (code) {
        case 'C':
        case 'E':
        case 'H':
        case 'I':
        case 'L':
        case 'M':
            return 4;
        case 'D':
        case 'F':
        case 'G':
        case 'J':
        case 'K':
            return 1;
        case 'O':
            return 2;
        default:
            return 0;
    }
}

inline bool isReadCode(uint8_t code) {
    return code == 'A' || code == 'C' || code == 'F' || code == 'H' || code == 'J' || code == 'L' ||
           code == 'N';
}

inline bool isWriteCode(uint8_t code) {
    return code == 'B' || code == 'D' || code == 'E' || code == 'G' || code == 'I' || code == 'K' ||
           code == 'M' || code == 'O';
}

// The library status of a NAK code: 24 + code, 24 above code 33.
inline int32_t nakStatus(uint8_t code) {
    return code <= 33 ? 24 + code : 24;
}

// The service code of command n: n + 1 for 0-10, n + 4 for 11-22.
inline uint8_t commandCode(int32_t command) {
    return uint8_t(command <= 10 ? command + 1 : command + 4);
}

inline void putBig16(uint8_t*& at, uint32_t v) {
    *at++ = uint8_t(v >> 8);
    *at++ = uint8_t(v);
}
inline void putBig32(uint8_t*& at, uint32_t v) {
    *at++ = uint8_t(v >> 24);
    *at++ = uint8_t(v >> 16);
    *at++ = uint8_t(v >> 8);
    *at++ = uint8_t(v);
}
inline uint32_t getBig(const uint8_t* at, uint32_t bytes) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) v = (v << 8) | at[i];
    return v;
}

}  // namespace datalink::mfp
