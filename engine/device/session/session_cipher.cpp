/*
 * Encrypts and decrypts a buffer in place, block by block, under a key derived anew for each call.
 * Both entry points check pointers, seed and lengths before they derive the key, so a refused call
 * leaves the buffer and the out length as they were. The block loop then turns each eight bytes
 * into two words, runs one TEA routine on them and writes them back. No value carries over from
 * one block to the next.
 */
#include "session_cipher.h"

#include <cstring>

namespace brastle {
namespace {

constexpr uint32_t kDelta = 0x9E3779B9u;
constexpr uint32_t kCycles = 32;
constexpr uint32_t kBlock = 8;
constexpr uint32_t kTrailer = 4;
constexpr uint32_t kMinSeed = 4;
// Must not exceed the 16-byte block in SessionKey, which the reversed seed is copied into without
// a further check.
constexpr uint32_t kMaxSeed = 16;

// Relies on a host that stores the least significant byte first: bytes 12 34 56 78 are reversed in
// memory to 78 56 34 12, which reads as 0x12345678.
uint32_t readBigEndian(const uint8_t* bytes) {
    uint32_t value = 0;
    reverseCopy(reinterpret_cast<uint8_t*>(&value), bytes, 4);
    return value;
}

void writeBigEndian(uint8_t* bytes, uint32_t value) {
    reverseCopy(bytes, reinterpret_cast<const uint8_t*>(&value), 4);
}

// The key of one call, wiped when it goes out of scope.
class SessionKey {
  public:
    // The seed goes in reversed and the fill byte pads the rest. Seed 01 02 03 04 gives a block
    // starting 04 03 02 01, so the first word is 0x01020304 before its constant is mixed in. The
    // caller must have checked the seed length.
    SessionKey(const uint8_t* seed, uint32_t seedLength, const CipherSetting& setting) {
        uint8_t block[16];
        std::memset(block, setting.fillByte, sizeof block);
        reverseCopy(block, seed, seedLength);
        for (uint32_t i = 0; i < 4; ++i) {
            const uint8_t* word = block + 4 * i;
            words_[i] = (uint32_t{word[0]} | uint32_t{word[1]} << 8 | uint32_t{word[2]} << 16 |
                         uint32_t{word[3]} << 24) ^
                        setting.constants[i];
        }
        wipe(block, sizeof block);
    }
    ~SessionKey() { wipe(words_, sizeof words_); }
    SessionKey(const SessionKey&) = delete;
    SessionKey& operator=(const SessionKey&) = delete;
    const uint32_t* words() const { return words_; }

  private:
    // Writing through volatile keeps the compiler from dropping stores to memory that is about to
    // go out of use.
    static void wipe(void* data, size_t size) {
        volatile uint8_t* bytes = static_cast<volatile uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) bytes[i] = 0;
    }
    uint32_t words_[4];
};

// Both halves are read before either is written, which is what makes working in place possible.
// The buffer must hold blocks * 8 bytes.
template <class BlockRoutine>
void eachBlock(uint8_t* buffer, uint32_t blocks, const uint32_t key[4], BlockRoutine routine) {
    for (uint32_t b = 0; b < blocks; ++b) {
        uint8_t* at = buffer + b * kBlock;
        uint32_t halves[2] = {readBigEndian(at), readBigEndian(at + 4)};
        routine(halves, key);
        writeBigEndian(at, halves[0]);
        writeBigEndian(at + 4, halves[1]);
    }
}

}  // namespace

// The second line of a cycle uses the v0 just changed by the first, so their order matters. Sums
// wrap modulo 2^32 by design of the cipher.
void teaEncryptBlock(uint32_t block[2], const uint32_t key[4]) {
    uint32_t v0 = block[0], v1 = block[1], sum = 0;
    for (uint32_t i = 0; i < kCycles; ++i) {
        sum += kDelta;
        v0 += ((v1 << 4) + key[0]) ^ (v1 + sum) ^ ((v1 >> 5) + key[1]);
        v1 += ((v0 << 4) + key[2]) ^ (v0 + sum) ^ ((v0 >> 5) + key[3]);
    }
    block[0] = v0;
    block[1] = v1;
}

void teaDecryptBlock(uint32_t block[2], const uint32_t key[4]) {
    // Starts from the sum that encryption ends with, 0xC6EF3720 after wrapping, and undoes each
    // cycle in reverse order until the sum is back at 0.
    uint32_t v0 = block[0], v1 = block[1], sum = kDelta * kCycles;
    for (uint32_t i = 0; i < kCycles; ++i) {
        v1 -= ((v0 << 4) + key[2]) ^ (v0 + sum) ^ ((v0 >> 5) + key[3]);
        v0 -= ((v1 << 4) + key[0]) ^ (v1 + sum) ^ ((v1 >> 5) + key[1]);
        sum -= kDelta;
    }
    block[0] = v0;
    block[1] = v1;
}

// Only identical pointers are caught; ranges that overlap partly would read bytes already
// overwritten, so callers keep them apart.
int32_t reverseCopy(uint8_t* destination, const uint8_t* source, uint32_t count) {
    if (destination == source) return 1;
    for (uint32_t i = 0; i < count; ++i) destination[i] = source[count - 1 - i];
    return 0;
}

// Lengths 1 to 8 give 12, and 9 gives 20.
uint32_t cipherLength(uint32_t n) { return ((n + 7) & ~(kBlock - 1)) + kTrailer; }

uint32_t cipherMaxPlainLength(uint32_t capacity) {
    // The smallest ciphertext is one block and the trailer, 12 bytes. Capacities 12 to 19 allow 8
    // bytes of plaintext, and 20 allows 16.
    if (capacity <= 11) return 0;
    return (capacity - kTrailer) & ~(kBlock - 1);
}

int32_t cipherEncrypt(uint8_t* buffer, uint32_t n, uint32_t capacity, uint32_t* outLength,
                      const uint8_t* seed, uint32_t seedLength, const CipherSetting& setting) {
    if (!buffer || !outLength || !seed) return kCipherNullArgument;
    if (seedLength < kMinSeed || seedLength > kMaxSeed) return kCipherBadSeedLength;
    // Computed wide: a plaintext near 4 GiB must not wrap into a length that seems to fit.
    const uint64_t length = ((uint64_t{n} + 7) & ~uint64_t{kBlock - 1}) + kTrailer;
    // Comes before the test for zero: with n = 0 the length is 4, so a capacity of 3 reports no
    // room and a capacity of 4 reports zero length.
    if (capacity < length) return kCipherNoRoom;
    if (n == 0) return kCipherZeroLength;
    const SessionKey key(seed, seedLength, setting);
    // The capacity check has already bounded n, so n + 7 cannot wrap here.
    const uint32_t blocks = (n + 7) / kBlock;
    // For n = 5 this clears 3 bytes; for n = 8 it clears none.
    std::memset(buffer + n, 0, blocks * kBlock - n);
    *outLength = static_cast<uint32_t>(length);
    eachBlock(buffer, blocks, key.words(), teaEncryptBlock);
    writeBigEndian(buffer + blocks * kBlock, n);
    return kCipherOk;
}

int32_t cipherDecrypt(uint8_t* buffer, uint32_t length, uint32_t* outLength, const uint8_t* seed,
                      uint32_t seedLength, const CipherSetting& setting) {
    if (!buffer || !outLength || !seed) return kCipherNullArgument;
    if (seedLength < kMinSeed || seedLength > kMaxSeed) return kCipherBadSeedLength;
    if (length == 0) return kCipherZeroLength;
    // Shorter than the trailer wraps below and fails the same check: no byte is read.
    if (length != kBlock * ((length - kTrailer) / kBlock) + kTrailer) return kCipherMalformed;
    const uint32_t n = readBigEndian(buffer + length - kTrailer);
    // A bare trailer of length 4 passes the shape check above, but length - 12 then wraps to
    // 0xFFFFFFF8 and no n meets both bounds. For longer input the upper bound keeps n within the
    // decrypted blocks.
    if (n < length - 12 || n > length - kTrailer) return kCipherMalformed;
    const SessionKey key(seed, seedLength, setting);
    eachBlock(buffer, (length - kTrailer) / kBlock, key.words(), teaDecryptBlock);
    *outLength = n;
    return kCipherOk;
}

}  // namespace brastle
