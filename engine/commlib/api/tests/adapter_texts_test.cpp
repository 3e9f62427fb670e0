// The adapter information's texts read and written within their fields, and the version
// numbers read from them.
#include <gtest/gtest.h>

#include <cstring>

#include "commlib/adapter_texts.h"

namespace commlib_api_test {
namespace {

TEST(CommlibPortAdapterTexts, FieldsAreReadAndWrittenWithinTheirWidths) {
    wnxDlaInfo info{};
    // A driver id of exactly ten characters has no terminator: the read stops at the field.
    std::memcpy(info.driverId, "simhal.txt", 10);
    tvlSetFieldText(info.hardwareId, sizeof info.hardwareId, "HW-1");
    EXPECT_EQ(tvlFieldText(info.driverId), "simhal.txt");
    EXPECT_EQ(tvlFieldText(info.hardwareId), "HW-1");

    // A long text is cut to nine characters and the next field stays as it was.
    tvlSetFieldText(info.firmwareId, sizeof info.firmwareId, "J1939 J1708 text");
    tvlSetFieldText(info.hardwareId, sizeof info.hardwareId, "0123456789ABCDEF");
    EXPECT_EQ(tvlFieldText(info.hardwareId), "012345678");
    EXPECT_EQ(tvlFieldText(info.firmwareId), "J1939 J17");
    EXPECT_EQ(info.versionText1[0], '\0');

    tvlSetFieldText(info.hardwareId, sizeof info.hardwareId, nullptr);
    EXPECT_EQ(tvlFieldText(info.hardwareId), "");
}

TEST(CommlibPortAdapterTexts, VersionsParseAndCompareByMajorThenMinor) {
    struct Case {
        const char* text;
        uint16_t major, minor;
        bool olderThan2_5;
    };
    const Case cases[] = {
        {"2.10", 2, 10, false},  // minor 10 is not less than 5
        {"2.4", 2, 4, true},
        {"2.5", 2, 5, false},
        {"3", 3, 0, false},
        {"1.99", 1, 99, true},
        {"  2.5b", 2, 5, false},
        {"", 0, 0, true},
        {"abc", 0, 0, true},  // no digits: 0.0
        {"99999.70000", 65535, 65535, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const tvlVersionNumber v = tvlParseVersionText(c.text);
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
        EXPECT_EQ(tvlVersionOlder(v, 2, 5), c.olderThan2_5);
    }
}

}  // namespace
}  // namespace commlib_api_test
