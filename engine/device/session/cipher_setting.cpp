/*
 * Builds the cipher setting by starting from the built-in defaults and overwriting each entry that
 * the setting file gives in the right form. Entries are judged one by one, so a bad one does not
 * disturb the others.
 */
#include "cipher_setting.h"

#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include "win/ini_file.h"

namespace brastle {
namespace {

// Exactly `digits` hexadecimal digits, optionally after "0x".
std::optional<uint32_t> parseHex(std::string_view text, size_t digits) {
    // A bare "0x" is not stripped; with two digits expected it passes the length test and is then
    // refused at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    // The exact length also prevents overflow: eight digits just fill the 32 bits.
    if (text.size() != digits) return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        const uint32_t digit = std::isdigit(static_cast<unsigned char>(c))
                                   ? static_cast<uint32_t>(c - '0')
                                   : static_cast<uint32_t>(std::toupper(c) - 'A' + 10);
        // Each digit moves the earlier ones up four bits: "1F" gives 1, then 16 + 15 = 31.
        value = (value << 4) | digit;
    }
    return value;
}

}  // namespace

CipherSetting defaultCipherSetting() {
    return CipherSetting{{0x6B1D52A7u, 0xD38E04F9u, 0x275C9B61u, 0x90F3E6C8u}, 0x5Cu};
}

CipherSetting readCipherSetting() {
    CipherSetting setting = defaultCipherSetting();
    const win::IniFile file(kCipherSettingFile);
    for (size_t i = 0; i < setting.constants.size(); ++i) {
        // Keys count from 1, so index 0 reads Constant1.
        const std::string key = "Constant" + std::to_string(i + 1);
        if (auto value = parseHex(file.getString(kCipherSettingSection, key), 8))
            setting.constants[i] = *value;
    }
    if (auto value = parseHex(file.getString(kCipherSettingSection, "FillByte"), 2))
        setting.fillByte = static_cast<uint8_t>(*value);
    return setting;
}

}  // namespace brastle
