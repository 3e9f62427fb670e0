// The 16-bit text checksum: its worked values, its tables and the table cache under threads.
#include "util/text_checksum.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <thread>
#include <vector>

namespace util {
namespace {

TEST(UtilTextChecksum, GivesTheWorkedValues) {
    struct Case {
        const char* text;
        uint16_t count;
        uint16_t parameter;
        uint16_t expected;
    } const cases[] = {
        {"123456789", 0, 1, 0x218C},
        {"\r\n12345\r\n6789\n", 0, 1, 0x218C},  // control characters are not hashed
        {"1\t2345678\x1F"
         "9",
         0, 1, 0x218C},
        {"123456789abc", 9, 1, 0x218C},       // at most count bytes
        {"12345\r\n6789abc", 11, 1, 0x218C},  // skipped bytes count towards the limit
        {"abc", 0, 1, 0x15B0},
        {"123456789", 0, 5, 0x2770},
        {"", 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextChecksum16(0, c.text, c.count, c.parameter), c.expected);
    }
}

TEST(UtilTextChecksum, ContinuesFromLineToLine) {
    const uint16_t first = TextChecksum16(0, "12345", 0, 1);
    EXPECT_EQ(TextChecksum16(first, "6789", 0, 1), 0x218C);
    EXPECT_EQ(TextChecksum16(0x1234, "", 0, 1), 0x1234);
    EXPECT_EQ(TextChecksum16(0x1234, nullptr, 0, 1), 0x1234);
}

TEST(UtilTextChecksum, ByteFormHashesEveryByte) {
    const auto* digits = reinterpret_cast<const uint8_t*>("123456789");
    EXPECT_EQ(ByteChecksum16(0, digits, 9, 1), 0x218C);
    const uint8_t withLineEnd[] = {'1', '\n'};
    EXPECT_NE(ByteChecksum16(0, withLineEnd, 2, 1), TextChecksum16(0, "1\n", 0, 1));
    EXPECT_EQ(ByteChecksum16(0x4321, digits, 0, 1), 0x4321);
}

// Long texts of every printable and high byte, with control characters at odd and even places,
// hash as their bytes without the controls do, from any start value and parameter.
TEST(UtilTextChecksum, TextFormMatchesTheByteFormOverLongTexts) {
    std::string all, kept;
    for (int round = 0; round < 3; ++round) {
        for (unsigned b = 32; b < 256; ++b) {
            all += char(b);
            kept += char(b);
            if ((b + unsigned(round)) % 7 == 0) all += (b % 2 ? '\t' : '\n');
            // Runs of control characters, some longer than eight.
            if (b % 23 == 0) all += std::string(b % 3 == 0 ? 11 : 3, '\r');
        }
    }
    for (const uint16_t parameter : {uint16_t(1), uint16_t(5), uint16_t(0x8001)}) {
        for (const uint16_t start : {uint16_t(0), uint16_t(0xFFFF), uint16_t(0x1234)}) {
            SCOPED_TRACE(testing::Message() << parameter << " " << start);
            const auto* bytes = reinterpret_cast<const uint8_t*>(kept.data());
            EXPECT_EQ(TextChecksum16(start, all.c_str(), 0, parameter),
                      ByteChecksum16(start, bytes, uint16_t(kept.size()), parameter));
            // An odd length leaves a last byte outside any pair.
            EXPECT_EQ(TextChecksum16(start, kept.c_str() + 1, 0, parameter),
                      ByteChecksum16(start, bytes + 1, uint16_t(kept.size() - 1), parameter));
        }
    }
}

TEST(UtilTextChecksum, TablesFollowTheirFormula) {
    const uint16_t* table = GetChecksumTable(1);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0], 0x0000);
    EXPECT_EQ(table[1], 0x00C2);
    EXPECT_EQ(table[2], 0x0182);
    EXPECT_EQ(table[3], 0x0140);
    EXPECT_EQ(table[4], 0x0302);
    for (uint16_t p : {1, 5, 0x8001}) EXPECT_EQ(GetChecksumTable(p)[255], 0x4040) << p;
    EXPECT_EQ(GetChecksumTable(1), table);  // built once, kept
}

// The checksum as its formula defines it, without the library's tables.
uint16_t referenceChecksum(const std::string& text, uint16_t p) {
    uint16_t h = 0;
    for (char c : text) {
        const unsigned i = (h ^ uint8_t(c)) & 0xFF;
        const unsigned parity = (std::popcount(i) & 1) ? 2u * p : 0u;
        h = uint16_t(((h >> 7) & 0x1FE) ^ ((parity ^ ((i ^ (2 * i)) << 6)) & 0xFFFF));
    }
    return h;
}

// Tables for new parameters built from several threads at once all come out whole.
TEST(UtilTextChecksum, TablesBuiltFromManyThreads) {
    constexpr uint16_t kFirst = 1000;
    constexpr int kParameters = 64;
    const std::string text = "123456789";
    std::vector<uint16_t> expected(kParameters);
    for (int i = 0; i < kParameters; ++i)
        expected[i] = referenceChecksum(text, uint16_t(kFirst + i));
    std::vector<std::vector<uint16_t>> seen(4, std::vector<uint16_t>(kParameters));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kParameters; ++i)
                seen[t][i] = TextChecksum16(0, text.c_str(), 0, uint16_t(kFirst + i));
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const auto& values : seen) EXPECT_EQ(values, expected);
}

}  // namespace
}  // namespace util
