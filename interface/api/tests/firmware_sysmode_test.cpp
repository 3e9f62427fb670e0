// The system-mode link over a device layer: message layout and answer fields, the
// time-outs that grow with the length, statuses and their log names, and what the link
// refuses (uninitialised, a card board, a message that does not fit).
#include <string>
#include <string_view>

#include "firmware/load_log.h"
#include "firmware/sysmode_link.h"
#include "firmware/sysmode_status.h"
#include "firmware/sysmode_timing.h"
#include "firmware_fixture.h"
#include "win/debug_output.h"

namespace {

using namespace firmware_test;
namespace fw = kavolib::firmware;

// Sends system-mode commands through a SysModeLink into BoxLink, which keeps the written messages
// and their time-outs, and checks the messages, the answers and the statuses that come back. SetUp
// leaves the link bound, initialised and in system mode, so a test looks at the last message or
// compares with a count it took beforehand. The cases after the fixture need no link: they check
// status names and the checksum.
class FirmwareSysModeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        link_.setBoard(9, &box_);
        link_.setBaseTimeout(fw::timing::kUsbBluetoothBaseMs);
        ASSERT_EQ(0, link_.initialise());
        ASSERT_EQ(0, link_.enterSystemMode());
    }
    // Members are built in this order and destroyed in reverse. link_ is constructed from log_ and
    // is given a pointer to box_, so both have to stand before it.
    BoxLink box_;
    fw::LoadLog log_;
    fw::SysModeLink link_{log_};
};

TEST_F(FirmwareSysModeTest, CommandsCarryLittleEndianParametersAndTimeOutsGrowWithLength) {
    const Bytes data = PackageWriter::pattern(100, 9);
    uint16_t crc = 0;
    ASSERT_EQ(0, link_.writeBlock(0x12345678, data.data(), 100, crc));
    EXPECT_EQ(fw::crc16(data.data(), data.size()), crc);
    // The address 0x12345678 goes out low byte first as 78 56 34 12, followed by the length 100.
    // Only the head is compared here; the data is checked by reading it back below.
    EXPECT_EQ((Bytes{0xFF, 0x01, 0x78, 0x56, 0x34, 0x12, 100, 0, 0}),
              Bytes(box_.written.back().begin(), box_.written.back().begin() + 9));
    EXPECT_EQ(5000u + 810u, box_.timeouts.back());

    std::vector<uint8_t> back;
    // The result is left unchecked because this read asks for too much; it is made for its
    // time-out, 5000 + 480 ms for 4096 bytes. The next read fills back and crc again.
    link_.readMemory(0x12345678, 4096, back, crc);  // more than one answer holds
    EXPECT_EQ(5000u + 480u, link_.currentTimeout());
    ASSERT_EQ(0, link_.readMemory(0x12345678, 100, back, crc));
    EXPECT_EQ(data, back);
    EXPECT_EQ(fw::crc16(back.data(), back.size()), crc);

    ASSERT_EQ(0, link_.calculateChecksum(0, 500000, crc));
    EXPECT_EQ(60000u, link_.currentTimeout()) << "length-dependent waits stop at 60 s";
    fw::FlashAnswer flash;
    ASSERT_EQ(0, link_.programFlash(0x400, data.data(), 100, flash));
    EXPECT_EQ(30000u, link_.currentTimeout());
    EXPECT_EQ(fw::crc16(data.data(), data.size()), flash.crc);

    const fw::ApplicationRecord record{"APP", 0x10, 0x20, 0x1000, 100, 0x2000, 0x200, 0xBEEF};
    ASSERT_EQ(0, link_.setApplicationParameters(record));
    EXPECT_EQ(32u, box_.written.back().size());
    fw::ApplicationRecord back2;
    ASSERT_EQ(0, link_.requestApplicationParameters("APP", back2));
    // The name comes back filled with blanks to eight characters, so APP gains five, while the
    // other fields must return as they were sent.
    fw::ApplicationRecord padded = record;
    padded.name = "APP     ";
    EXPECT_EQ(padded, back2);
    EXPECT_EQ(fw::sysmode::kNak, link_.requestApplicationParameters("NONE", back2));
    EXPECT_EQ(fw::sysmode::kNak, link_.lastStatus());
}

TEST_F(FirmwareSysModeTest, AnApplicationListIsTakenOnlyFromAnAnswerWithEntries) {
    fw::ApplicationList list;
    list[0].name = "KEPT    ";
    box_.monitor().answerOnce(0x05, 0);
    std::string debugOutput;
    {
        win::ScopedDebugSink sink([&](std::string_view text) { debugOutput += text; });
        ASSERT_EQ(0, link_.getApplicationList(list));
    }
    EXPECT_EQ("GetApplicationList\n", debugOutput) << "announced to the debugger";
    EXPECT_EQ("KEPT    ", list[0].name);
    ASSERT_EQ(0, link_.setApplicationParameters({"A1", 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(0, link_.tagApplication("A1"));
    ASSERT_EQ(0, link_.getApplicationList(list));
    EXPECT_EQ("A1      ", list[0].name);
    EXPECT_EQ(1, list[0].startFlag);
    EXPECT_TRUE(list[1].free());
}

TEST_F(FirmwareSysModeTest, WhatTheLinkRefuses) {
    // A block that would not fit into the 1024-byte message is not sent cut.
    const Bytes big(1020, 1);
    uint16_t crc = 0;
    const size_t before = box_.written.size();
    // The data alone is below 1024 bytes, but the command, address and length in front take at
    // least eight more: 1020 + 8 = 1028. The unchanged count shows that nothing went out.
    EXPECT_EQ(fw::sysmode::kLengthError, link_.writeBlock(0, big.data(), uint16_t(big.size()), crc));
    EXPECT_EQ(before, box_.written.size());

    box_.silent = true;
    uint8_t state = 0;
    EXPECT_EQ(fw::sysmode::kLinkTimeout, link_.statusPoll(state));

    // A second link is needed because link_ is already initialised. Giving it a board is not
    // enough for commands, and initialise itself fails when the board comes with a null device
    // layer.
    fw::SysModeLink fresh(log_);
    fresh.setBoard(8, &box_);
    EXPECT_EQ(fw::sysmode::kNotInitialised, fresh.enterSystemMode());
    EXPECT_EQ(fw::sysmode::kNotInitialised, fresh.callSelectedApplications());
    fresh.setBoard(6, nullptr);
    EXPECT_EQ(fw::sysmode::kNotInitialised, fresh.initialise());
}

TEST(FirmwareSysModeNames, StatusesAnswerTypesAndCardStates) {
    struct Case {
        uint8_t answerType;
        fw::SysModeStatus status;
        const char* name;
    };
    for (const Case& c : {Case{0, 0, "UDRIXREADY"}, Case{1, 1, "UDRIXBUSY"}, Case{3, 0x8004, "COMMERROR"},
                          Case{5, 0x8010, "NAK"}, Case{6, 0xA000, "RAMERR"}, Case{10, 0x8080, "NO_LOOP"},
                          Case{11, 0xC004, "KAVOCOMMERROR"}, Case{200, 0xC004, "KAVOCOMMERROR"}}) {
        // Type 200 gets the same status as type 11. The cast makes gtest print a number, since a
        // uint8_t would be streamed as a character.
        EXPECT_EQ(c.status, fw::statusOfAnswerType(c.answerType)) << int(c.answerType);
        EXPECT_STREQ(c.name, fw::statusName(c.status));
    }
    EXPECT_STREQ("UDRIXERROR", fw::statusName(0xFFFF));
    EXPECT_STREQ("Unbekannter Fehlercode", fw::statusName(0x1234));
    EXPECT_EQ("SystemModusSequenceToggle2", fw::cardStateName(0x1F));
    EXPECT_EQ("undefined (0x42)", fw::cardStateName(0x42));
}

TEST(FirmwareCrc, TheFirmwareChecksumOnBothSides) {
    const std::string abc = "abc", digits = "123456789";
    auto bytes = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    EXPECT_EQ(25050, fw::crc16(bytes(abc).data(), 3));
    EXPECT_EQ(28561, fw::crc16(bytes(digits).data(), 9));
    EXPECT_EQ(28561, vci::monitorCrc(bytes(digits)));
}

}  // namespace
