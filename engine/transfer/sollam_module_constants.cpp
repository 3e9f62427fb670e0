// The Sollam module constants setting; see transfer/sollam_module_constants.h.
#include "transfer/sollam_module_constants.h"

#include <charconv>
#include <string>
#include <vector>

#include "transfer/vocabulary.h"
#include "win/ini_file.h"

namespace transfer {

// Turns a settings text into the Sollam module constants. The text is a list of hexadecimal words
// separated by blanks, tabs or commas, and the words fill the fields strictly by position, so the
// order of the assignments is the format of the setting. LoadSollamModuleConstants feeds it from
// the settings file; a malformed word or a wrong count yields default constants, never partly
// filled ones.
SollamModuleConstants ParseSollamModuleConstants(std::string_view text) {
    std::vector<uint16_t> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(" \t,", at);
        if (start == std::string_view::npos) break;
        std::size_t end = text.find_first_of(" \t,", start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view word = text.substr(start, end - start);
        // from_chars accepts no 0x prefix, so it is removed first: "0x1F" and "1F" both give 31.
        if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X'))
            word.remove_prefix(2);
        uint32_t value = 0;
        const auto parsed = std::from_chars(word.data(), word.data() + word.size(), value, 16);
        // The whole word must be consumed and fit 16 bits: "12G" and "10000" are both refused.
        if (parsed.ec != std::errc() || parsed.ptr != word.data() + word.size() || value > 0xFFFF)
            return {};
        words.push_back(uint16_t(value));
        at = end;
    }
    if (words.size() != kSollamConstantWords) return {};
    SollamModuleConstants out;
    auto next = words.begin();
    for (auto* field : {&out.identifiers[0], &out.identifiers[1]}) *field = *next++;
    for (uint16_t& word : out.testPattern) word = *next++;
    out.reinitialisationWord = *next++;
    for (uint16_t& word : out.phaseAddresses) word = *next++;
    for (auto& pair : out.phaseIdentifiers)
        for (uint16_t& word : pair) word = *next++;
    for (uint16_t& word : out.statusAddresses) word = *next++;
    for (uint16_t& word : out.passwordAddresses) word = *next++;
    return out;
}

SollamModuleConstants LoadSollamModuleConstants() {
    const win::IniFile settings(vocabulary::settingsFile);
    return ParseSollamModuleConstants(settings.getString(kSollamSection, kSollamConstantsKey, ""));
}

}  // namespace transfer
