// Gaskil: the two-phase conversion the interface API runs for every KavoSetEcuComm.
#include "gaskil/gaskil.h"

#include <gtest/gtest.h>

#include <vector>

#include "win/library.h"

namespace {

TEST(Gaskil, ExportedUnderTheNameTheApiBinds) {
    win::ModuleHandle module = win::loadLibrary("Gaskil.DLL");
    ASSERT_NE(module, nullptr);
    EXPECT_NE(win::getProcAddress(module, "ConvertForSetEcuCom"), nullptr);
    win::freeLibrary(module);
}

TEST(Gaskil, SizesFirstThenBothOutputsCarryTheBlock) {
    const std::vector<uint8_t> block = {3, 0x10, 0x20, 0x30, 0x40};
    uint16_t telegramLength = 0, storedLength = 0;
    ASSERT_EQ(ConvertForSetEcuCom(9, 3, block.data(), 5, nullptr, &telegramLength, nullptr,
                                  &storedLength),
              0);
    EXPECT_EQ(telegramLength, 5);
    EXPECT_EQ(storedLength, 5);

    std::vector<uint8_t> telegram(telegramLength), stored(storedLength + 3, 0xEE);
    storedLength = static_cast<uint16_t>(stored.size());  // a larger buffer is fine
    ASSERT_EQ(ConvertForSetEcuCom(1, 3, block.data(), 5, telegram.data(), &telegramLength,
                                  stored.data(), &storedLength),
              0);
    EXPECT_EQ(telegram, block);
    EXPECT_EQ(storedLength, 5);
    EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + 5), block);
    EXPECT_EQ(stored[5], 0xEE);
}

TEST(Gaskil, RefusesBadInputWithTheApiErrorAndWritesNothing) {
    std::vector<uint8_t> big(1025, 1);
    const uint8_t block[] = {2, 7};
    uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    uint8_t small[1] = {0xEE};
    struct Case {
        const char* what;
        int32_t conceptNumber;
        const uint8_t* parameters;
        int32_t length;
        uint8_t* telegram;
        uint16_t telegramCapacity;
        uint8_t* stored;
        uint16_t storedCapacity;
        int32_t expected;
    } cases[] = {
        {"empty block", 2, block, 0, nullptr, 0, nullptr, 0, 62},
        {"negative length", 2, block, -1, nullptr, 0, nullptr, 0, 62},
        {"no parameters", 2, nullptr, 2, nullptr, 0, nullptr, 0, 62},
        {"over 1024 bytes", 1, big.data(), 1025, nullptr, 0, nullptr, 0, 62},
        {"conceptNumber is not the first byte", 3, block, 2, nullptr, 0, nullptr, 0, 62},
        {"only one buffer", 2, block, 2, out, 4, nullptr, 0, 42},
        {"telegram buffer too small", 2, block, 2, small, 1, out, 4, 63},
        {"stored buffer too small", 2, block, 2, out, 4, small, 1, 63},
    };
    for (const Case& c : cases) {
        uint16_t telegramLength = c.telegramCapacity, storedLength = c.storedCapacity;
        EXPECT_EQ(ConvertForSetEcuCom(9, c.conceptNumber, c.parameters, c.length, c.telegram,
                                      &telegramLength, c.stored, &storedLength),
                  c.expected)
            << c.what;
        EXPECT_EQ(telegramLength, c.telegramCapacity) << c.what;
        EXPECT_EQ(storedLength, c.storedCapacity) << c.what;
    }
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(small[0], 0xEE);
    uint16_t length = 0;
    EXPECT_EQ(ConvertForSetEcuCom(9, 2, block, 2, nullptr, nullptr, nullptr, &length), 42);
    EXPECT_EQ(ConvertForSetEcuCom(9, 2, block, 2, nullptr, &length, nullptr, nullptr), 42);
}

}  // namespace
