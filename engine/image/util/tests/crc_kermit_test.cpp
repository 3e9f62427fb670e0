// CrcKermit16: the check value and a run continued over pieces.
#include "util/crc_kermit.h"

#include <gtest/gtest.h>

#include <string_view>

namespace util {
namespace {

const uint8_t* kermitBytes(std::string_view text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

TEST(UtilCrcKermit, CheckValueAndContinuedRuns) {
    struct Case {
        std::string_view text;
        uint16_t expected;
    } const cases[] = {
        {"123456789", 0x2189}, {"", 0x0000}, {"\x01", 0x1189},  // one table step
    };
    for (const Case& c : cases)
        EXPECT_EQ(CrcKermit16(kermitBytes(c.text), c.text.size()), c.expected) << c.text;

    // A CRC continued over two pieces is the CRC of the whole.
    const std::string_view whole = "123456789";
    const uint16_t first = CrcKermit16(kermitBytes(whole), 4);
    EXPECT_EQ(CrcKermit16(kermitBytes(whole.substr(4)), 5, first), 0x2189);
}

}  // namespace
}  // namespace util
