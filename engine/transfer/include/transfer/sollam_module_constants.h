// The constants of a Sollam module that the engine compares with or writes: the accepted
// module identifiers, the test pattern of a blank module, the EE re-initialisation word and the
// locations and values of the module's security lock. They belong to the module, not to the
// engine, so they are one setting of the installation (YORL.INI, [SOLLAM] ModuleConstants: 24
// hexadecimal 16-bit words in the order of the fields below) with the defaults given here; a
// missing or malformed setting gives the defaults. The module simulator reads the same setting.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace transfer {

struct SollamModuleConstants {
    // The module identifier: one two-letter tag read in either byte order.
    std::array<uint16_t, 2> identifiers{0x4C53, 0x534C};
    // The words at 0x8200, 0x8400, ... 0x8E00 of a blank module.
    std::array<uint16_t, 7> testPattern{0x5555, 0xAAAA, 0x3333, 0xCCCC, 0x0F0F, 0xF0F0, 0x00FF};
    // Written to the re-initialisation entry to have the module rebuild its EE checksum.
    uint16_t reinitialisationWord = 0x5AA5;
    // Where the module's phase identifier is read for phases 5, 4 and 3, and the two values
    // accepted at each; the first of a pair in the phase's status word means "not secured".
    std::array<uint16_t, 3> phaseAddresses{0x7BF0, 0x7BF2, 0x7BF4};
    std::array<std::array<uint16_t, 2>, 3> phaseIdentifiers{
        {{0x0550, 0x0551}, {0x0440, 0x0441}, {0x0330, 0x0331}}};
    std::array<uint16_t, 3> statusAddresses{0x7BE0, 0x7BE2, 0x7BE4};
    // The password of phase 3, and the one shared by phases 4 and 5.
    std::array<uint16_t, 2> passwordAddresses{0x7BD0, 0x7BD8};
};

inline constexpr std::string_view kSollamSection = "SOLLAM";
inline constexpr std::string_view kSollamConstantsKey = "ModuleConstants";
inline constexpr std::size_t kSollamConstantWords = 24;

// The setting's value as constants; anything but 24 hexadecimal words gives the defaults.
SollamModuleConstants ParseSollamModuleConstants(std::string_view text);
// The constants as YORL.INI holds them now.
SollamModuleConstants LoadSollamModuleConstants();

}  // namespace transfer
