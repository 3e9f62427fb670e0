// Mirrow on a machine with no card driver: every call fails and leaves no stale output.
#include "mirrow/mirrow.h"

#include <gtest/gtest.h>

#include "win/library.h"

namespace {

TEST(Mirrow, EveryCallTheApiMakesIsExported) {
    win::ModuleHandle module = win::loadLibrary("MIRROW.DLL");
    ASSERT_NE(module, nullptr);
    for (const char* name :
         {"VCardCheckVersion", "VCardOpenDevice", "VCardCloseDevice", "VCardGetPhysMem",
          "VCardGetMemSize", "VCardSetIntEvent", "VCardReadPort", "VCardWritePort",
          "VCardControlDevice", "VCardTestResume", "VCardSGTraceActivate", "VCardSGTraceDeactivate",
          "VCardSGTraceFlush", "VCardSGTraceGetData"})
        EXPECT_NE(win::getProcAddress(module, name), nullptr) << name;
    win::freeLibrary(module);
}

TEST(Mirrow, NoDriverFailsEveryCallAndClearsItsOutputs) {
    char text[255] = "stale";
    EXPECT_EQ(VCardCheckVersion(MIRROW_REQUIRED_VERSION, text, sizeof text), MIRROW_NO_DRIVER);
    EXPECT_STREQ(text, "");

    uint32_t card = 0x1234;
    EXPECT_EQ(VCardOpenDevice("KAVOcard1", &card), MIRROW_NO_DRIVER);
    EXPECT_EQ(card, 0u);

    int dummy = 0;
    void* window = &dummy;
    uint32_t size = 7, value = 7, count = 7, written = 1;
    uint8_t resumed = 1, buffer[16] = {};
    EXPECT_EQ(VCardGetPhysMem(1, &window), MIRROW_NO_DRIVER);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(VCardGetMemSize(1, &size), MIRROW_NO_DRIVER);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(VCardReadPort(1, 0x300, 4, &value), MIRROW_NO_DRIVER);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(VCardTestResume(1, &resumed, 1), MIRROW_NO_DRIVER);
    EXPECT_EQ(resumed, 0);
    EXPECT_EQ(VCardSGTraceGetData(1, buffer, sizeof buffer, &count), MIRROW_NO_DRIVER);
    EXPECT_EQ(count, 0u);

    EXPECT_NE(VCardCloseDevice(1), MIRROW_OK);
    EXPECT_NE(VCardSetIntEvent(1, 5), MIRROW_OK);
    EXPECT_NE(VCardWritePort(1, 0x303, 1, &written), MIRROW_OK);
    EXPECT_NE(VCardControlDevice(1, MIRROW_CONTROL_RESET), MIRROW_OK);
    EXPECT_NE(VCardSGTraceActivate(1, 0x4A0, 0x34E, 0x7F0, 0x7F2, 0x7FA, 0x7F4, 0x10000, 0x50),
              MIRROW_OK);
    EXPECT_NE(VCardSGTraceDeactivate(1), MIRROW_OK);
    EXPECT_NE(VCardSGTraceFlush(1), MIRROW_OK);

    // Missing outputs are tolerated.
    EXPECT_EQ(VCardCheckVersion(MIRROW_REQUIRED_VERSION, nullptr, 255), MIRROW_NO_DRIVER);
    EXPECT_EQ(VCardOpenDevice(nullptr, nullptr), MIRROW_NO_DRIVER);
    EXPECT_EQ(VCardTestResume(1, nullptr, 0), MIRROW_NO_DRIVER);
}

}  // namespace
