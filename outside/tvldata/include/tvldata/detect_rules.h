// The detection-rule table file (DetectRule.dat) as the communications library reads it: the
// rows' text, one row a line ended by "\n", every byte scrambled with the library's constant.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tvldata {

// One row's fields; the numbers are written as the library parses them (decimal run location,
// hexadecimal versions, decimal type and instance).
struct DetectRuleRow {
    std::string productId;
    std::string moduleId;
    int32_t runLocation = 0;
    uint32_t lowestVersion = 0;
    uint32_t highestVersion = 0;
    uint16_t moduleType = 0;
    uint32_t harnessKeyInstance = 0;
};

// The text line of a row, with its "\n".
std::string detectRuleLine(const DetectRuleRow& row);
// The file of the given text: every byte scrambled.
std::string detectRuleFile(std::string_view text);

}  // namespace tvldata
