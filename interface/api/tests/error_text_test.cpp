// The text exports: lookup of error numbers and enhanced states, and the copy rules for
// short buffers (the fallback text, cut without terminator).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "errors/error_texts.h"
#include "kavolib/kavolib.h"

namespace {

// The buffer is 8 bytes longer than the length handed to the export and filled with '#', so a
// write past that length or a missing terminator shows up. All of it is returned; callers compare
// through c_str(), which stops at the first terminator, or look at single bytes.
std::string errorTextFor(int32_t apiNumber, int32_t length = 256) {
    std::string buffer(std::size_t(length) + 8, '#');
    EXPECT_EQ(0, KavoGetTextForErrorNumber(apiNumber, buffer.data(), length));
    return buffer;
}

std::string enhancedTextFor(int32_t conceptNumber, int32_t code) {
    char buffer[128];
    EXPECT_EQ(0, KavoGetTextForEnhancedState(conceptNumber, code, buffer, sizeof buffer));
    return buffer;
}

TEST(ErrorTextTest, ApiNumbersMapToInternalTexts) {
    // Numbers 10 to 75 carry texts, and the IFH number is the API number minus 10: 28 gives
    // IFH_0018 and 75 gives IFH_0065. 9 and 76 lie just outside the range, and -1 checks a
    // negative number.
    struct Case {
        int32_t api;
        const char* text;
    } cases[] = {
        {0, "Undefined Error"},  {9, "Undefined Error"},  {76, "Undefined Error"},
        {10, "IFH_0000: INTERNAL ERROR"},                  {43, "IFH_0033"},
        {28, "IFH_0018: INITIALIZATION ERROR"},            {39, "IFH_0029: ACCESS DENIED"},
        {75, "IFH_0065: FIRMWARE UPDATE ERROR"},           {-1, "Undefined Error"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.text, errorTextFor(c.api).c_str()) << "api " << c.api;
}

TEST(ErrorTextTest, EveryInternalNumberNamesItself) {
    // Internal numbers count from 1 but the texts from 0, so 66 must begin with IFH_0065. find()
    // returning 0 means the prefix stands at the very start.
    for (int16_t n = 1; n <= 66; ++n) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "IFH_%04d", n - 1);
        EXPECT_EQ(0u, kavolib::errorText(n).find(prefix)) << n;
    }
}

TEST(ErrorTextTest, ShortBufferGetsTheCutFallback) {
    // "IFH_0000: INTERNAL ERROR" has 24 characters and needs 25 bytes.
    EXPECT_STREQ("Errortext not available", errorTextFor(10, 24).c_str());
    // One byte more than above, and the terminator fits too. The fallback has 23 characters, so it
    // was still whole in 24 bytes.
    EXPECT_STREQ("IFH_0000: INTERNAL ERROR", errorTextFor(10, 25).c_str());
    const std::string cut = errorTextFor(10, 10);
    EXPECT_EQ("Errortext ", cut.substr(0, 10));
    EXPECT_EQ('#', cut[10]) << "a cut text has no terminator";
    EXPECT_EQ(std::string(8, '#'), errorTextFor(10, 0).substr(0, 8)) << "no room: untouched";
    EXPECT_EQ(0, KavoGetTextForErrorNumber(10, nullptr, 100));
}

TEST(ErrorTextTest, EnhancedStatesBySelectedTable) {
    // The concept number selects the table: 118 is a text for 154 but undefined for 145 and for 1.
    EXPECT_EQ("SCP powerdown", enhancedTextFor(154, 118));
    EXPECT_EQ("SCP not present", enhancedTextFor(144, 100));
    EXPECT_EQ("HIP echo error", enhancedTextFor(155, 116));
    EXPECT_EQ("Undefined Error", enhancedTextFor(145, 118)) << "past the HIP table";
    EXPECT_EQ("Undefined Error", enhancedTextFor(1, 118));
    EXPECT_EQ("Undefined Error", enhancedTextFor(1, 76));
    EXPECT_EQ("No Error", enhancedTextFor(1, 0));
    EXPECT_EQ("Internal error", enhancedTextFor(1, 206));
    EXPECT_EQ("CAN internal error", enhancedTextFor(1, 93));
    // Both arguments are 16-bit: 0x10000 + 154 selects the SCP table.
    EXPECT_EQ("SCP powerdown", enhancedTextFor(0x10000 + 154, 0x10000 + 118));
}

TEST(ErrorTextTest, ComTraceStatusLines) {
    // 0 and 5 are known states; 6 and -1, on either side, get the question marks.
    EXPECT_EQ("   Status    : COMTRC_READY\r\n", kavolib::comTraceStatusLine(0));
    EXPECT_EQ("   Status    : COMTRC_OVERRUN\r\n", kavolib::comTraceStatusLine(5));
    EXPECT_EQ("   Status    : ???\r\n", kavolib::comTraceStatusLine(6));
    EXPECT_EQ("   Status    : ???\r\n", kavolib::comTraceStatusLine(-1));
}

}  // namespace
