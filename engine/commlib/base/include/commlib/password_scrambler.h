// The library's password scrambler: each byte is multiplied by an odd factor modulo 256, and
// multiplied back by the factor's inverse. The module files store their passwords scrambled
// with this factor, so whoever writes a module file (the data-file writer) uses the same
// constant: changing it changes the file format. It hides a password from a casual look at a
// file; it is not encryption.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr uint8_t kTvlPasswordFactor = 0xA7;

// The multiplicative inverse of an odd byte modulo 256.
constexpr uint8_t tvlByteInverse(uint8_t odd) {
    uint8_t inverse = 1;
    while (uint8_t(inverse * odd) != 1) inverse = uint8_t(inverse + 2);
    return inverse;
}

inline constexpr uint8_t kTvlPasswordInverse = tvlByteInverse(kTvlPasswordFactor);
static_assert(uint8_t(kTvlPasswordFactor * kTvlPasswordInverse) == 1);

inline void tvlScrambleBytes(uint8_t* bytes, size_t count, uint8_t factor) {
    for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(bytes[i] * factor);
}

// A plain password in the form the module files store.
inline std::string tvlScrambledPassword(std::string plain) {
    tvlScrambleBytes(reinterpret_cast<uint8_t*>(plain.data()), plain.size(), kTvlPasswordFactor);
    return plain;
}
