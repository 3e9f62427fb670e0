// The secrets of the session cipher's key: four 32-bit key constants and a fill byte. Both
// ends of a session must use the same values, so they are a setting of the installation
// rather than numbers built into the program: BRASTLE.INI in the Windows directory, section
// [SessionCipher], keys Constant1..Constant4 (eight hexadecimal digits each) and FillByte
// (two hexadecimal digits). A missing or malformed entry keeps the default of that entry.
//
// The values are never logged or written anywhere by the program; the file is only read.
#pragma once
#include <array>
#include <cstdint>

namespace brastle {

struct CipherSetting {
    std::array<uint32_t, 4> constants;
    uint8_t fillByte;
};

inline constexpr char kCipherSettingFile[] = "BRASTLE.INI";
inline constexpr char kCipherSettingSection[] = "SessionCipher";

// The values used where the setting file gives none.
CipherSetting defaultCipherSetting();
// Reads the setting from the file (each call reads it anew).
CipherSetting readCipherSetting();

}  // namespace brastle
