// The configuration exports against the interface emulator: refusals and error statuses, the
// records' places in the answers, the telegrams written, the interface information record and
// the manager's use from one session to the next.
#include <array>
#include <cstring>
#include <functional>

#include "tobrin_fixture.h"
#include "vci/interface_setup.h"

namespace tobrin_test {
namespace {

using tobrin::kRecord0Size;
using tobrin::kRecordSize;

class TobrinSetup : public TobrinTest {
  protected:
    void SetUp() override {
        TobrinTest::SetUp();
        ASSERT_EQ(open(), 0);
    }
    void script(const std::function<void(vci::InterfaceSetup&)>& change) {
        box([&](vci::Firmware& f) { change(f.monitor().setup()); });
    }
    vci::SetupState state() {
        return fromBox<vci::SetupState>(
            [](vci::Firmware& f) { return f.monitor().setup().state(); });
    }
};

TEST_F(TobrinSetup, ARefusedCommandFailsWhateverItsStatus) {
    std::array<uint8_t, 200> buffer;
    buffer.fill(0xAA);
    uint8_t mode = 0xAA, profile = 0xAA;
    uint16_t time = 0xAAAA;
    const struct {
        uint8_t group, sub;
        std::function<int32_t()> call;
        int32_t result;
    } cases[] = {
        {0x50, 0x08, [&] { return GetSetupRecord(8, 1, buffer.data(), kRecordSize); }, 5},
        {0x50, 0x07, [&] { return SetSetupRecord(8, 1, buffer.data(), kRecordSize); }, 5},
        {0x50, 0x0B, [&] { return GetConnectionMode(&mode, &profile, &time); }, 5},
        {0x50, 0x0C, [&] { return GetMacAddress(buffer.data(), 22); }, 5},
        {0x50, 0x0D, [] { return IsWLANModulePresent(); }, 5},
        {0x55, 0x04, [] { return IsBatteryPresent(); }, 5},
        {0x50, 0x09, [] { return ActivateWLANConfiguration(); }, 5},
        {0x50, 0x01, [] { return SetWLANOnOff(1); }, 0},
        {0x55, 0x01, [] { return SetConfigAkkuMgmt(30, 1); }, 0},
    };
    for (const auto& c : cases) {
        script([&](vci::InterfaceSetup& s) { s.refuseOnce(c.group, c.sub); });
        EXPECT_EQ(c.call(), c.result) << int(c.sub);
    }
    // A command left unanswered fails the same way, after its time-out.
    script([](vci::InterfaceSetup& s) { s.silenceOnce(0x50, 0x08); });
    EXPECT_EQ(GetSetupRecord(8, 1, buffer.data(), kRecordSize), 5);
    EXPECT_EQ(clock_.jumps().back(), 20000u);

    for (uint8_t b : buffer) ASSERT_EQ(b, 0xAA);
    EXPECT_EQ(mode, 0xAA);
    EXPECT_EQ(time, 0xAAAA);
}

TEST_F(TobrinSetup, AnErrorStatusIsReturnedAndNothingCopied) {
    for (uint8_t status : {0x13, 0x81, 0x0F}) {
        std::array<uint8_t, 200> buffer;
        buffer.fill(0xAA);
        uint8_t mode = 0xAA, profile = 0xAA;
        uint16_t time = 0xAAAA;
        script([&](vci::InterfaceSetup& s) {
            s.statusOnce(0x50, 0x08, status);
            s.statusOnce(0x50, 0x0B, status);
            s.statusOnce(0x50, 0x0C, status);
        });
        EXPECT_EQ(GetSetupRecord(0, 1, buffer.data(), kRecord0Size), status);
        EXPECT_EQ(GetConnectionMode(&mode, &profile, &time), status);
        EXPECT_EQ(GetMacAddress(buffer.data(), 22), status);
        for (uint8_t b : buffer) ASSERT_EQ(b, 0xAA) << int(status);
        EXPECT_EQ(mode, 0xAA);
    }
    // A status with only high bits is no error: the data are copied.
    script([](vci::InterfaceSetup& s) { s.statusOnce(0x50, 0x0B, 0x80); });
    uint8_t mode = 0xAA, profile = 0xAA;
    uint16_t time = 0xAAAA;
    EXPECT_EQ(GetConnectionMode(&mode, &profile, &time), 0x80);
    EXPECT_EQ(mode, 0);
}

TEST_F(TobrinSetup, RecordsAreCopiedFromAnswerByte4ForTheLengthAsked) {
    // Distinct record contents, so that a shifted copy shows.
    std::vector<uint8_t> record0(kRecord0Size), record8(kRecordSize);
    for (size_t i = 0; i < record0.size(); ++i) record0[i] = uint8_t(i + 1);
    for (size_t i = 0; i < record8.size(); ++i) record8[i] = uint8_t(200 - i);
    script([&](vci::InterfaceSetup& s) {
        s.state().records[{1, 0}] = record0;
        s.state().records[{2, 8}] = record8;
    });
    const struct {
        uint8_t id, profile;
        uint16_t length;
        const std::vector<uint8_t>& expected;
    } cases[] = {{0, 1, kRecord0Size, record0}, {8, 2, kRecordSize, record8}};
    for (const auto& c : cases) {
        std::vector<uint8_t> buffer(c.length + 8, 0xAA);
        EXPECT_EQ(GetSetupRecord(c.id, c.profile, buffer.data(), c.length), 0);
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + c.length), c.expected);
        EXPECT_EQ(buffer[c.length], 0xAA);  // not a byte more
    }
    EXPECT_EQ(telegrams().back(), (Bytes{0xFF, 0x50, 0x08, 0x00, 2, 8}));

    // However much the caller asks for, no more than the reply buffer holds from the start.
    std::vector<uint8_t> large(4000, 0xAA);
    EXPECT_EQ(GetSetupRecord(0, 1, large.data(), 4000), 0);
    EXPECT_EQ(large[1019], 0);     // zero fill of the reply buffer
    EXPECT_EQ(large[1020], 0xAA);  // 1020 bytes from byte 4
    EXPECT_EQ(GetMacAddress(large.data(), 4000), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(large.data()), "00:20:4A:8C:12:34");
    EXPECT_EQ(large[1021], 0xAA);  // 1021 bytes from byte 3
}

TEST_F(TobrinSetup, WritesGoOutAsTheirTelegrams) {
    std::vector<uint8_t> record(kRecordSize);
    for (size_t i = 0; i < record.size(); ++i) record[i] = uint8_t(i * 3);
    const size_t before = written();
    EXPECT_EQ(SetSetupRecord(9, 2, record.data(), kRecordSize), 0);
    EXPECT_EQ(SetWLANOnOff(2), 1);  // any non-zero value means on
    EXPECT_EQ(SetWLANOnOff(0), 1);
    EXPECT_EQ(SetConfigAkkuMgmt(45, 1), 1);
    EXPECT_EQ(SetConnectionMode(1, 0x1234), 0);
    EXPECT_EQ(ActivateWLANConfiguration(), 0);
    Bytes setRecord{0xFF, 0x50, 0x07, 0x00, 2, 9};
    setRecord.insert(setRecord.end(), record.begin(), record.end());
    const std::vector<Bytes> expected = {setRecord,
                                         {0xFF, 0x50, 0x01, 0x00},
                                         {0xFF, 0x50, 0x02, 0x00},
                                         {0xFF, 0x55, 0x01, 0x00, 45, 0, 1},
                                         {0xFF, 0x50, 0x0A, 0x00, 1, 0, 0x34, 0x12},
                                         {0xFF, 0x50, 0x09, 0x00}};
    EXPECT_EQ(telegrams(before), expected);
    const vci::SetupState s = state();
    EXPECT_EQ(s.records.at({2, 9}), record);
    EXPECT_FALSE(s.wlanOn);
    EXPECT_EQ(s.bufferTimeS, 45);
    EXPECT_EQ(s.switchingTimeS, 0x1234);
    EXPECT_EQ(s.activations, 1u);

    // The interface's own verdict on a record comes back as its status.
    EXPECT_EQ(SetSetupRecord(8, 3, record.data(), kRecordSize), 1);
    EXPECT_EQ(SetSetupRecord(8, 1, record.data(), 20), 2);
}

TEST_F(TobrinSetup, ARecordTooLongForTheCommandBufferIsNotSent) {
    std::vector<uint8_t> record(1019, 0x42);  // six head bytes more make 1025: too long
    const size_t before = written();
    EXPECT_EQ(SetSetupRecord(8, 1, record.data(), uint16_t(record.size())), 5);
    EXPECT_EQ(SetSetupRecord(8, 1, record.data(), 0xFFFF), 5);
    EXPECT_EQ(written(), before);
    // The longest record that fits goes out whole (and is refused by the interface).
    EXPECT_EQ(SetSetupRecord(8, 1, record.data(), 1018), 2);
    EXPECT_EQ(telegrams(before).back().size(), 1024u);
}

TEST_F(TobrinSetup, DeviceInfoHoldsSerialVersionBatteryAndWlanState) {
    script([](vci::InterfaceSetup& s) {
        s.state().bufferTimeS = 0x0134;
        s.state().bufferingEnabled = true;
        s.state().firmwareVersion = {'0', '3', '.', '2', '0', '.', '0', '0', '1'};
        s.state().wlanState = 0x0203;
    });
    std::array<uint8_t, tobrin::kDeviceInfoSize + 2> record;
    record.fill(0xAA);
    EXPECT_EQ(GetDeviceInfo(record.data()), 1);
    Bytes expected(tobrin::kDeviceInfoSize, 0);
    std::memcpy(expected.data(), "000123456", 9);
    std::memcpy(expected.data() + 16, "03.20.001", 9);
    expected[32] = 0x34;
    expected[33] = 0x01;
    expected[34] = 1;
    expected[36] = 0x03;
    expected[37] = 0x02;
    EXPECT_EQ(Bytes(record.begin(), record.begin() + tobrin::kDeviceInfoSize), expected);
    EXPECT_EQ(record[tobrin::kDeviceInfoSize], 0xAA);

    // A read that fails leaves its field as read before; the others are read anew.
    script([](vci::InterfaceSetup& s) {
        s.state().wlanState = 7;
        s.state().bufferTimeS = 20;
        s.refuseOnce(0x55, 0x02);
    });
    EXPECT_EQ(GetDeviceInfo(record.data()), 1);
    EXPECT_EQ(record[32], 0x34);
    EXPECT_EQ(record[36], 7);
}

TEST_F(TobrinSetup, TheManagersChangesReadBackInTheNextSession) {
    // The Basic Setup's round: read every record of both profiles, write record 8 of the
    // preferred profile, switch connection management on with 30 s, activate, close.
    const uint8_t ids[] = {0, 1, 2, 3, 4, 7, 8, 9};
    std::vector<uint8_t> buffer(kRecordSize);
    for (uint8_t profile : {1, 2})
        for (uint8_t id : ids)
            ASSERT_EQ(GetSetupRecord(id, profile, buffer.data(), id ? kRecordSize : kRecord0Size),
                      0);
    ASSERT_EQ(GetSetupRecord(8, 1, buffer.data(), kRecordSize), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()) + 3), "VCI-01");
    std::memcpy(buffer.data() + 3, "WORKSHOP-7", 11);
    buffer[2] = 0x00;
    ASSERT_EQ(SetSetupRecord(8, 1, buffer.data(), kRecordSize), 0);
    ASSERT_EQ(SetConnectionMode(1, 30), 0);
    ASSERT_EQ(ActivateWLANConfiguration(), 0);
    EXPECT_EQ(close(), 1);

    ASSERT_EQ(open(), 0);
    std::vector<uint8_t> again(kRecordSize, 0xAA);
    ASSERT_EQ(GetSetupRecord(8, 1, again.data(), kRecordSize), 0);
    EXPECT_EQ(again, buffer);
    uint8_t mode = 0, profile = 0;
    uint16_t time = 0;
    ASSERT_EQ(GetConnectionMode(&mode, &profile, &time), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(profile, 1);
    EXPECT_EQ(time, 30);
    EXPECT_EQ(state().activations, 1u);
}

}  // namespace
}  // namespace tobrin_test
