// The communicator's hexadecimal reading of module addresses and serial numbers.
#include <gtest/gtest.h>

#include "communicator.h"
#include "download/calibration_settings.h"

namespace download::test {
namespace {

TEST(DownloadCommunicatorSession, ParseHexTakesEveryCharacterAsADigit) {
    const std::pair<const char*, uint32_t> rows[] = {
        {"", 0},          {"F9", 0xF9}, {"f9", 0xF9}, {"1a2B", 0x1A2B},
        {"00000017", 23}, {"G", 16},    {"0x", 33},   {"FFFFFFFF", 0xFFFFFFFF},
    };
    for (const auto& [text, value] : rows) EXPECT_EQ(CCommunicator::ParseHex(text), value) << text;
}

TEST(DownloadCommunicatorSession, TheDeviceAddressIsRecordedAsTheApplicationAddressText) {
    CCalibrationSettings settings;
    CCommunicator communicator(&settings, nullptr);
    for (uint8_t address : {uint8_t{0}, uint8_t{0x07}, uint8_t{0x2A}, uint8_t{0xF9}}) {
        communicator.SetDeviceAddress(address);
        EXPECT_EQ(communicator.GetRemoteAddress(), address);
        EXPECT_EQ(CCommunicator::ParseHex(settings.GetApplicationRemoteAddress()), address);
    }
}

}  // namespace
}  // namespace download::test
