// The restricted-access response: from 10 input bytes (the first six bytes of the device
// password and the ECU's 4-byte seed) and one of two 10-byte access keys (the ECU's application
// code or its boot loader) it computes the 10 bytes the ECU expects behind a restricted
// request. The new and the old proprietary protocols share it, and so do the simulated modules
// that check the response (outside/ecmsim, through the small datalink_access library).
//
// The old proprietary protocol's restricted commands use the same computation with keys of their
// own: two key tables, of which a command that keeps being refused switches to the other.
//
// The keys and the computation's permutation and chaining tables must match the ECUs in use,
// so they are settings: the INI file "ACCESSKEY.INI" in the Windows directory, section
// [AccessKey], keys ApplicationKey, BootKey, Permutation, Chaining, OldKeyTable1 and
// OldKeyTable2, each 20 hexadecimal digits (10 bytes; the permutation a reordering of 0-9). A
// missing or malformed entry keeps its built-in default. Nothing here ever writes a key or a
// password out.
//
// The WGC controllers answer a 2-byte seed with a 2-byte key by a rule of their own; its two
// constants are a setting of the same file and section: key WgcKeyRule, 8 hexadecimal digits
// (the 16-bit mask, then the 16-bit addend, high byte first).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace datalink::mfp {

using AccessBytes = std::array<uint8_t, 10>;

struct AccessKeys {
    AccessBytes application;
    AccessBytes boot;
    AccessBytes permutation;
    AccessBytes chaining;
    // The old protocol's two key tables.
    AccessBytes oldFirst;
    AccessBytes oldSecond;
};

inline constexpr std::string_view kAccessKeyFile = "ACCESSKEY.INI";
inline constexpr std::string_view kAccessKeySection = "AccessKey";

// The built-in values.
const AccessKeys& defaultAccessKeys();
// The settings as the file has them now, defaults where it has none.
AccessKeys loadAccessKeys();

// output := the response to `input` under `key`, with the tables of `keys`.
void scrambleAccessKey(const uint8_t* input, uint8_t* output, const uint8_t* key,
                       const AccessKeys& keys);

struct WgcKeyRule {
    uint16_t mask;
    uint16_t addend;
};

const WgcKeyRule& defaultWgcKeyRule();
WgcKeyRule loadWgcKeyRule();
// The key a WGC controller expects for `seed`.
uint16_t wgcSeedToKey(uint16_t seed, const WgcKeyRule& rule);

}  // namespace datalink::mfp
