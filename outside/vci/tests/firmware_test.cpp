// The firmware's answers to command telegrams.
#include "vci/firmware.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// An answer starts with a code and the state flags, here 0x80 throughout, followed by the data if
// there is any.
TEST(Firmware, AnswersCarryCodeFlagsAndTheScriptedData) {
    vci::FirmwareScript script;
    script.stateFlags = 0x80;
    // Voltages go out low byte first: 0x3138 (12600 mV) appears in the answer as 38 31, followed
    // by two zero bytes.
    script.batteryMv = 0x3138;
    script.ignitionMv = 0x2F00;
    script.digitalInputs = {0x05};
    vci::Firmware fw(script);
    struct Case {
        Bytes command;
        Bytes answer;
    };
    // One firmware object runs through all the rows, so their order matters: 09 repeats the answer
    // to the row before it, and moving it would change what it expects. An unknown command and an
    // empty one both get code 0x0B.
    const Case cases[] = {
        {{0x01, 0x00}, {0x00, 0x80}},
        {{0x0A, 0x00}, {0x00, 0x80, 0x02, 0x10}},
        {{0x0B, 0x00}, {0x02, 0x80}},
        {{0x08, 0x00}, {0x02, 0x80, 0x8F, 0xE9}},
        {{0x24, 0x00, 0x80}, {0x00, 0x80, 0x38, 0x31, 0x00, 0x00}},  // port 7: battery
        {{0x24, 0x00, 0x40}, {0x00, 0x80, 0x00, 0x2F, 0x00, 0x00}},  // port 6: ignition
        {{0x34, 0x00}, {0x00, 0x80, 0x00, 0x05}},
        {{0x09, 0x00}, {0x00, 0x80, 0x00, 0x05}},  // the last answer again
        {{0x07, 0x00}, {0x00, 0x80}},              // nothing pending
        {{0x99, 0x00}, {0x0B, 0x80}},
        {{}, {0x0B, 0x80}},
    };
    for (const Case& c : cases) EXPECT_EQ(fw.answer(c.command), c.answer);
}

// An ECU telegram is only accepted at first; its outcome is fetched with later state requests, 07
// or 27.
TEST(Firmware, EcuTelegramsAreBusyThenReadyOrUnanswered) {
    vci::FirmwareScript script;
    // Two state requests are answered busy (01) before the third one brings the outcome.
    script.busyAnswers = 2;
    script.ecu.push_back({{0x10, 0x03}, {0x50, 0x03}});
    vci::Firmware fw(script);
    // The ECU's own data starts at the sixth byte, behind 04 00 and three more bytes. Here it is
    // 10 03, which matches the scripted request.
    EXPECT_EQ(fw.answer(Bytes{0x04, 0x00, 1, 0, 0, 0x10, 0x03}), (Bytes{0x00, 0x00}));
    EXPECT_EQ(fw.answer(Bytes{0x07, 0x00}), (Bytes{0x01, 0x00}));
    EXPECT_EQ(fw.answer(Bytes{0x07, 0x00}), (Bytes{0x01, 0x00}));
    EXPECT_EQ(fw.answer(Bytes{0x07, 0x00}), (Bytes{0x02, 0x00, 0x50, 0x03}));
    // The answer was handed over by the request before, so nothing is pending any more.
    EXPECT_EQ(fw.answer(Bytes{0x07, 0x00}), (Bytes{0x00, 0x00}));
    // 3E has no entry in script.ecu, so this telegram stays unanswered. The next two requests use
    // up the busy answers before the third one reports it.
    fw.answer(Bytes{0x04, 0x00, 1, 0, 0, 0x3E});
    fw.answer(Bytes{0x27, 0x00});
    fw.answer(Bytes{0x27, 0x00});
    EXPECT_EQ(fw.answer(Bytes{0x27, 0x00}), (Bytes{0x04, 0x00, 0, 0, 0}));  // enhanced detail
    // A queued answer replaces the firmware's own one once, for that command code only; the second
    // 0A gets the normal version again.
    fw.queueAnswer(0x0A, {0x05, 0x00});
    EXPECT_EQ(fw.answer(Bytes{0x0A, 0x00}), (Bytes{0x05, 0x00}));
    EXPECT_EQ(fw.answer(Bytes{0x0A, 0x00}), (Bytes{0x00, 0x00, 0x02, 0x10}));
    // Commands answered from the queue are counted as well.
    EXPECT_EQ(fw.commandsSeen(0x0A), 2u);
}

TEST(Firmware, TheSerialNumberTextSitsWhereTheApiLooksForIt) {
    vci::FirmwareScript script;
    script.identification = "VCI";
    script.serialNumber = 4711;
    script.hardwareA = 0xAB;
    script.hardwareB = 0x3;
    vci::Firmware fw(script);
    const Bytes a = fw.answer(Bytes{0x40, 0x00, 0x01});
    ASSERT_GT(a.size(), 2u);
    // Drops the code and the flags, leaving only the text block.
    const Bytes text(a.begin() + 2, a.end());
    // With "VCI" the first zero is at index 3, so "SNo: " starts at index 6 and the number at
    // index 11.
    const size_t zero = std::string(text.begin(), text.end()).find('\0');
    EXPECT_EQ(std::string(text.begin(), text.begin() + long(zero)), "VCI");
    // "SNo: " three bytes behind the first zero, the number from the eighth byte on.
    const std::string behind(text.begin() + long(zero) + 3, text.end() - 1);
    // The serial number is printed in decimal, the two hardware values in hexadecimal without
    // padding: 0xAB as "AB", 0x3 as "3".
    EXPECT_EQ(behind, "SNo: 4711-AB-3");
    EXPECT_EQ(text.back(), 0);
}

// The first byte alone is not enough: AA without the 01 is turned down and leaves the mode
// unchanged.
TEST(Firmware, OnlyTheSystemModeRequestSwitchesChannel2) {
    vci::Firmware fw;
    EXPECT_FALSE(fw.onSystemTelegram(Bytes{0xAA}));
    EXPECT_FALSE(fw.systemMode());
    EXPECT_TRUE(fw.onSystemTelegram(Bytes{0xAA, 0x01}));
    EXPECT_TRUE(fw.systemMode());
}

// In system mode the monitor names the scripted device on FF 40 (model name with its
// terminator, serial number little-endian); without a scripted device it refuses.
TEST(Firmware, MonitorIdentityAnswersOnlyForAScriptedDevice) {
    vci::Firmware fw;
    ASSERT_TRUE(fw.onSystemTelegram(Bytes{0xAA, 0x01}));
    EXPECT_EQ(fw.answer(Bytes{0xFF, 0x40}), (Bytes{0x05, 0x00}));
    // script() gives access to the live script, so the change takes effect on the very next
    // command.
    fw.script().monitorDevice = vci::MonitorDevice{"Glimmet", 0x01020304};
    EXPECT_EQ(fw.answer(Bytes{0xFF, 0x40}),
              (Bytes{0, 0, 'G', 'l', 'i', 'm', 'm', 'e', 't', 0, 0x04, 0x03, 0x02, 0x01}));
}

TEST(Firmware, SelfTestsAnswerOnlyInSelfTestModeAndResultsAfterTheirStart) {
    vci::FirmwareScript script;
    // The keys join the two bytes after F0, with a missing second one taken as 0: F0 02 looks up
    // 0x0200, F0 07 02 looks up 0x0702.
    script.selfTestResults = {{0x0200, 0x07}, {0x0702, 0x09}};
    vci::Firmware fw(script);
    const Bytes refused{0x05, 0x00};
    EXPECT_EQ(fw.answer(Bytes{0xF0, 0x0B}), refused);  // not in self-test mode
    // F0 00 01 enters self-test mode and F0 00 00 leaves it; after that the same F0 0B is refused
    // again.
    EXPECT_EQ(fw.answer(Bytes{0xF0, 0x00, 0x01}), (Bytes{0x00, 0x00}));
    EXPECT_EQ(fw.answer(Bytes{0xF0, 0x02}), refused);  // no start before the result
    EXPECT_EQ(fw.answer(Bytes{0xF0, 0x01}), (Bytes{0x00, 0x00}));
    EXPECT_EQ(fw.answer(Bytes{0xF0, 0x02}), (Bytes{0x00, 0x00, 0x07}));
    EXPECT_EQ(fw.answer(Bytes{0xF0, 0x07, 0x02}), (Bytes{0x00, 0x00, 0x09}));
    // 0x0703 has no entry in selfTestResults, so it is refused even in self-test mode.
    EXPECT_EQ(fw.answer(Bytes{0xF0, 0x07, 0x03}), refused);
    EXPECT_EQ(fw.answer(Bytes{0xF0, 0x0B}), (Bytes{0x00, 0x00, 0x00}));
    EXPECT_EQ(fw.answer(Bytes{0xF0, 0x00, 0x00}), (Bytes{0x00, 0x00}));
    EXPECT_EQ(fw.answer(Bytes{0xF0, 0x0B}), refused);
}

}  // namespace
