// The session block cipher of encryption level 1: TEA (32 cycles, 64-bit blocks, 128-bit key)
// over a plaintext padded to whole blocks, followed by the plaintext length in the clear.
//
// Ciphertext of n bytes of plaintext (n >= 1): ceil(n / 8) encrypted blocks, then n as four
// bytes, most significant first. Block halves are read and written most significant byte
// first. The pad bytes after the plaintext are written as zero before encrypting.
//
// The key is built for each call from the seed and the setting (cipher_setting.h) and wiped
// afterwards; it is never kept, shown or logged.
//
// Results of both routines, checked in this order: 2 null buffer, out length or seed; 4 seed
// length outside 4..16; then for encrypting 1 capacity too small and 3 n = 0; for decrypting
// 3 length 0 and 7 a malformed ciphertext (length not 4 + 8k, or a trailer that does not fit
// the last block). 0 is success. The routines keep no state and may run on any thread.
#pragma once
#include <cstdint>
#include "cipher_setting.h"

namespace brastle {

enum CipherResult : int32_t {
    kCipherOk = 0,
    kCipherNoRoom = 1,
    kCipherNullArgument = 2,
    kCipherZeroLength = 3,
    kCipherBadSeedLength = 4,
    kCipherMalformed = 7,
};

// Encrypts the n bytes at `buffer` (capacity bytes large) in place; `outLength` receives the
// ciphertext length.
int32_t cipherEncrypt(uint8_t* buffer, uint32_t n, uint32_t capacity, uint32_t* outLength,
                      const uint8_t* seed, uint32_t seedLength, const CipherSetting& setting);
// Decrypts `length` bytes of ciphertext in place; `outLength` receives the plaintext length.
int32_t cipherDecrypt(uint8_t* buffer, uint32_t length, uint32_t* outLength, const uint8_t* seed,
                      uint32_t seedLength, const CipherSetting& setting);
// The largest plaintext whose ciphertext fits `capacity` bytes (0 for 11 or less).
uint32_t cipherMaxPlainLength(uint32_t capacity);
// The ciphertext length of n bytes of plaintext.
uint32_t cipherLength(uint32_t n);
// Copies `count` bytes in reverse order; with destination == source nothing is copied and the
// result is 1, else 0.
int32_t reverseCopy(uint8_t* destination, const uint8_t* source, uint32_t count);

// One TEA block (32 cycles) with `key` as four 32-bit words.
void teaEncryptBlock(uint32_t block[2], const uint32_t key[4]);
void teaDecryptBlock(uint32_t block[2], const uint32_t key[4]);

}  // namespace brastle
