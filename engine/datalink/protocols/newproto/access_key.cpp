#include "datalink/access_key.h"

#include <string>

#include "win/ini_file.h"

namespace datalink::mfp {
namespace {

constexpr AccessKeys kDefaults = {
    {0x5A, 0x13, 0xC7, 0x88, 0x2E, 0xF1, 0x64, 0x9B, 0x07, 0xD2},
    {0xA4, 0x3F, 0x71, 0x0C, 0xE9, 0x56, 0xB8, 0x22, 0x9D, 0x6E},
    {7, 2, 9, 0, 5, 3, 8, 1, 6, 4},
    {0x3C, 0x91, 0x5E, 0xA7, 0x14, 0xD8, 0x6B, 0xF2, 0x29, 0x80},
    {0x61, 0xE8, 0x0F, 0x93, 0x4A, 0xB5, 0x27, 0xDC, 0x76, 0x1B},
    {0xC2, 0x58, 0xAE, 0x35, 0xF7, 0x0D, 0x89, 0x64, 0xB0, 0x4F},
};

constexpr WgcKeyRule kWgcDefault = {0x6C1D, 0x93E5};

template <size_t N>
bool parseHex(std::string_view text, std::array<uint8_t, N>& out) {
    if (text.size() != 2 * out.size()) return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::array<uint8_t, N> parsed{};
    for (size_t i = 0; i < out.size(); ++i) {
        const int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        parsed[i] = uint8_t(hi * 16 + lo);
    }
    out = parsed;
    return true;
}

bool isPermutation(const AccessBytes& p) {
    uint32_t seen = 0;
    for (uint8_t v : p) {
        if (v >= p.size() || (seen & (1u << v))) return false;
        seen |= 1u << v;
    }
    return true;
}

uint8_t rotateLeft(uint8_t v, uint32_t n) {
    n &= 7;
    return n ? uint8_t((v << n) | (v >> (8 - n))) : v;
}

}  // namespace

const AccessKeys& defaultAccessKeys() {
    return kDefaults;
}

AccessKeys loadAccessKeys() {
    AccessKeys keys = kDefaults;
    const win::IniFile file(kAccessKeyFile);
    auto read = [&](std::string_view key, AccessBytes& into) {
        AccessBytes value = into;
        if (parseHex(file.getString(kAccessKeySection, key), value)) into = value;
    };
    read("ApplicationKey", keys.application);
    read("BootKey", keys.boot);
    read("Chaining", keys.chaining);
    read("OldKeyTable1", keys.oldFirst);
    read("OldKeyTable2", keys.oldSecond);
    AccessBytes permutation = keys.permutation;
    read("Permutation", permutation);
    if (isPermutation(permutation)) keys.permutation = permutation;
    return keys;
}

// Every output byte flips the bits of one input byte, picked by the permutation, that its key
// byte masks, and mixes it with the previous output byte through the chaining table, so that
// one changed seed bit changes the rest of the response.
void scrambleAccessKey(const uint8_t* input, uint8_t* output, const uint8_t* key,
                       const AccessKeys& keys) {
    uint8_t previous = 0;
    for (size_t i = 0; i < keys.permutation.size(); ++i) {
        uint8_t v = uint8_t(input[keys.permutation[i] % 10] ^ key[i]);
        v = uint8_t(rotateLeft(v, keys.chaining[i]) + previous);
        output[i] = v;
        previous = uint8_t(v ^ keys.chaining[(i + 1) % 10]);
    }
}

const WgcKeyRule& defaultWgcKeyRule() {
    return kWgcDefault;
}

WgcKeyRule loadWgcKeyRule() {
    WgcKeyRule rule = kWgcDefault;
    std::array<uint8_t, 4> value{};
    const win::IniFile file(kAccessKeyFile);
    if (parseHex(file.getString(kAccessKeySection, "WgcKeyRule"), value)) {
        rule.mask = uint16_t((value[0] << 8) | value[1]);
        rule.addend = uint16_t((value[2] << 8) | value[3]);
    }
    return rule;
}

// The seed's bits are flipped by the mask and turned five places, so that neighbouring seeds
// give keys far apart, then moved by the addend.
uint16_t wgcSeedToKey(uint16_t seed, const WgcKeyRule& rule) {
    const auto flipped = uint16_t(seed ^ rule.mask);
    const auto turned = uint16_t((flipped << 5) | (flipped >> 11));
    return uint16_t(turned + rule.addend);
}

}  // namespace datalink::mfp
