// The detection-rule table file (see detect_rules.h).
#include "tvldata/detect_rules.h"

#include <cstdio>

#include "commlib/detect_rule_format.h"

namespace tvldata {

std::string detectRuleLine(const DetectRuleRow& row) {
    // Versions go out as bare hexadecimal, so 0x1A becomes 1a. At full width the five numbers take
    // 48 characters, well inside the buffer.
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, ",%d,%x,%x,%u,%u\n", int(row.runLocation),
                  unsigned(row.lowestVersion), unsigned(row.highestVersion),
                  unsigned(row.moduleType), unsigned(row.harnessKeyInstance));
    return row.productId + "," + row.moduleId + numbers;
}

std::string detectRuleFile(std::string_view text) {
    std::string out(text);
    // XOR undoes itself, so a second pass restores the text; the newlines are scrambled too.
    for (char& c : out) c = char(uint8_t(c) ^ kTvlDetectRuleXor);
    return out;
}

}  // namespace tvldata
