// Self tests and the module console: the interface's tests and their telegrams, the WLAN
// module test's twenty MAC queries, entering and leaving the console, and the module's
// firmware version read from fixed places of its answer.
#include <array>
#include <string>

#include "tobrin_fixture.h"
#include "vci/interface_setup.h"

namespace tobrin_test {
namespace {

using Record = std::array<uint8_t, 78>;

// Runs the self-test and module-console exports against the emulated interface and checks return
// values, result bytes in a 78-byte record and the telegrams the simulated driver logged. Each
// test starts with an open session and a record full of 0xFF, so a stored result stands out from
// an untouched byte. The helpers read the emulated module's mode and query count through fromBox,
// which shows what really reached the module. The interface's own tests run between BeginSelfTest
// and EndSelfTest, while the WLAN module test is called straight from system mode.
class TobrinSelfTest : public TobrinTest {
  protected:
    void SetUp() override {
        TobrinTest::SetUp();
        ASSERT_EQ(open(), 0);
        record_.fill(0xFF);
    }
    vci::WlanModule& moduleOf(vci::Firmware& f) { return f.monitor().setup().module(); }
    char moduleMode() {
        return fromBox<char>([this](vci::Firmware& f) { return moduleOf(f).mode(); });
    }
    uint32_t macQueries() {
        return fromBox<uint32_t>([this](vci::Firmware& f) { return moduleOf(f).queries(); });
    }
    Record record_;
};

TEST_F(TobrinSelfTest, EachTestSendsItsTelegramsAndStoresTheResultAtItsPlace) {
    // The keys mirror the telegram that fetches a result: second byte high, third byte or zero
    // low. So 0x0701 answers F0 07 01, and 0x0A00 answers F0 0A.
    box([](vci::Firmware& f) {
        auto& results = f.script().selfTestResults;
        results = {{0x0200, 0x21}, {0x0400, 0x22}, {0x0600, 0x23}, {0x0701, 0x24}, {0x0702, 0x25},
                   {0x0801, 0x26}, {0x0802, 0x27}, {0x0A00, 0x28}, {0x0B00, 0x29}};
    });
    // An index into the driver's log; telegrams(before) then returns only what later calls wrote.
    size_t before = written();
    ASSERT_EQ(BeginSelfTest(), 1);
    EXPECT_EQ(telegrams(before), (std::vector<Bytes>{{0xFF, 0x11}, {0xF0, 0x00, 0x01}}));
    // Each row is one test. For SRAM, F0 01 goes out first, then F0 02 fetches 0x21, which must
    // land in byte 5 of the record. Every scripted result differs, so a value stored at the wrong
    // place shows.
    const struct {
        int32_t type;
        std::vector<Bytes> sent;
        size_t offset;
        uint8_t result;
    } cases[] = {
        {tobrin::kSramTest, {{0xF0, 0x01}, {0xF0, 0x02}}, 5, 0x21},
        {tobrin::kEepromTest, {{0xF0, 0x03}, {0xF0, 0x04}}, 6, 0x22},
        {tobrin::kFlashTest, {{0xF0, 0x05}, {0xF0, 0x06}}, 7, 0x23},
        {tobrin::kKLineTransceiver, {{0xF0, 0x07, 0x01}}, 8, 0x24},
        {tobrin::kLLineTransceiver, {{0xF0, 0x07, 0x02}}, 9, 0x25},
        {tobrin::kKLinePullUp, {{0xF0, 0x08, 0x01}}, 10, 0x26},
        {tobrin::kLLinePullUp, {{0xF0, 0x08, 0x02}}, 11, 0x27},
        {tobrin::kBatteryTest, {{0xF0, 0x09}, {0xF0, 0x0A}}, 12, 0x28},
        {tobrin::kTemperatureStatus, {{0xF0, 0x0B}}, 13, 0x29},
    };
    for (const auto& c : cases) {
        before = written();
        EXPECT_EQ(ExecuteSelfTest(record_.data(), c.type), 1) << c.type;
        EXPECT_EQ(telegrams(before), c.sent) << c.type;
        EXPECT_EQ(record_[c.offset], c.result) << c.type;
    }
    EXPECT_EQ(record_[14], 0xFF);  // the manager's own place

    before = written();
    ASSERT_EQ(EndSelfTest(), 1);
    EXPECT_EQ(telegrams(before), (std::vector<Bytes>{{0xF0, 0x00, 0x00}, {0xFF, 0x11}}));
    EXPECT_FALSE(fromBox<bool>([](vci::Firmware& f) { return f.selfTestMode(); }));
    EXPECT_EQ(IsBatteryPresent(), 1);  // back in system mode
}

TEST_F(TobrinSelfTest, ATestThatCannotRunLeavesOrWritesFF) {
    ASSERT_EQ(BeginSelfTest(), 1);
    // The SRAM test whose start fails reports done and leaves its byte; the others do not.
    box([](vci::Firmware& f) { f.queueAnswer(0xF0, {0x05, 0x00}); });
    EXPECT_EQ(ExecuteSelfTest(record_.data(), tobrin::kSramTest), 1);
    EXPECT_EQ(record_[5], 0xFF);
    // 0x55 is neither the fill value nor a scripted result, so the check can tell a byte left
    // alone from one overwritten with FF.
    record_[6] = 0x55;
    box([](vci::Firmware& f) { f.queueAnswer(0xF0, {0x05, 0x00}); });
    EXPECT_EQ(ExecuteSelfTest(record_.data(), tobrin::kEepromTest), 0);
    EXPECT_EQ(record_[6], 0x55);
    // A result telegram that fails writes FF.
    record_[8] = 0x55;
    box([](vci::Firmware& f) { f.queueAnswer(0xF0, {0x05, 0x00}); });
    EXPECT_EQ(ExecuteSelfTest(record_.data(), tobrin::kKLineTransceiver), 0);
    EXPECT_EQ(record_[8], 0xFF);

    // Unknown types run nothing.
    Record untouched = record_;
    const size_t before = written();
    // Besides the return value, the record copy and the write count prove that no byte was stored
    // and no telegram sent.
    for (int32_t type : {0, 9, 20, -1}) EXPECT_EQ(ExecuteSelfTest(record_.data(), type), 0);
    EXPECT_EQ(record_, untouched);
    EXPECT_EQ(written(), before);
}

TEST_F(TobrinSelfTest, WlanModuleTestPassesOnTwentyAnswersWithOneMacAddressEach) {
    EXPECT_EQ(ExecuteSelfTest(record_.data(), tobrin::kWlanModuleTest), 1);
    EXPECT_EQ(record_[15], 0);
    EXPECT_EQ(macQueries(), 20u);
    EXPECT_EQ(moduleMode(), 0);
    // telegrams() without a start index covers the whole session. Each comparison adds 1 when the
    // telegram matches; two entries and two leaves for twenty queries show that the module is not
    // entered anew for each query.
    size_t entries = 0, leaves = 0;
    for (const Bytes& t : telegrams()) {
        entries += t == Bytes{0xFF, 0x50, 0x03, 0x00, 'y', 0x00};
        leaves += t == Bytes{0xFF, 0x50, 0x05, 0x00};
    }
    EXPECT_EQ(entries, 2u);
    EXPECT_EQ(leaves, 2u);
}

TEST_F(TobrinSelfTest, WlanModuleTestStopsAtTheFirstAnswerWithAnotherAddressCount) {
    // Queries 1 to 3 answer normally and the fourth differs, so the count stops at 4. The call
    // still returns 1 because the test reached a verdict; the verdict itself is the 1 in byte 15.
    box([this](vci::Firmware& f) { moduleOf(f).faults().sixColonsAtQuery = 4; });
    EXPECT_EQ(ExecuteSelfTest(record_.data(), tobrin::kWlanModuleTest), 1);
    EXPECT_EQ(record_[15], 1);
    EXPECT_EQ(macQueries(), 4u);
    EXPECT_EQ(moduleMode(), 'y');  // left in module mode
}

TEST_F(TobrinSelfTest, WlanModuleTestFailsWithoutAModuleAndCannotRunOnABrokenChannel) {
    box([](vci::Firmware& f) { f.monitor().setup().state().wlanPresent = false; });
    EXPECT_EQ(ExecuteSelfTest(record_.data(), tobrin::kWlanModuleTest), 1);
    EXPECT_EQ(record_[15], 1);

    // The two failures differ: a missing module gives return 1 with verdict 1, whereas an
    // unplugged interface gives return 0 with FF. Byte 15 is preset because the first call already
    // wrote it.
    record_[15] = 0x55;
    server_->unplug(0);
    EXPECT_EQ(ExecuteSelfTest(record_.data(), tobrin::kWlanModuleTest), 0);
    EXPECT_EQ(record_[15], 0xFF);
}

using TobrinConsole = TobrinSelfTest;

TEST_F(TobrinConsole, ConfigModeEntersTheConsoleAndWaitsForItsPrompt) {
    // The results run in opposite senses: 0 means success for EnterConfigMode, 1 for
    // LeaveConfigMode. The last byte of the entry telegram is 1 here, whereas the module test
    // sends 0.
    EXPECT_EQ(EnterConfigMode(), 0);
    EXPECT_EQ(telegrams().back(), (Bytes{0xFF, 0x50, 0x03, 0x00, 'y', 0x01}));
    EXPECT_EQ(moduleMode(), 'y');
    EXPECT_EQ(LeaveConfigMode(), 1);
    EXPECT_EQ(moduleMode(), 0);

    // A module switched off refuses the console.
    ASSERT_EQ(SetWLANOnOff(0), 1);
    EXPECT_EQ(EnterConfigMode(), 1);
    // Leaving gives 1 even though the entry just before it was refused.
    EXPECT_EQ(LeaveConfigMode(), 1);
}

TEST_F(TobrinConsole, FirmwareVersionComesFromFixedPlacesOfTheAnswer) {
    // In the second answer "VS\r\n" fills bytes 0 to 3 and the thirteen digits bytes 4 to 16, so
    // A, B, C, D stand at 17 to 20. The result "CDAB" therefore takes bytes 19 and 20 first, then
    // 17 and 18.
    const struct {
        const char* answer;  // empty: the module's own
        std::string version;
    } cases[] = {
        {"", "0650"},
        {"VS\r\n1234567890123ABCDEFG\r\n0>", "CDAB"},
        {"VS\r\nshort\r\n0>", std::string(4, '\0')},  // 13 bytes: zero in every place
    };
    for (const auto& c : cases) {
        box([&](vci::Firmware& f) { moduleOf(f).script().versionAnswer = c.answer; });
        // The 0xAA fill makes sure that the zeros expected below, the terminator in byte 4
        // included, were written by the call.
        uint8_t version[tobrin::kModuleVersionSize] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        const size_t before = written();
        EXPECT_EQ(GetFirmWareVersion(version), 0);
        EXPECT_EQ(Bytes(version, version + 4), bytesOf(c.version)) << c.answer;
        EXPECT_EQ(version[4], 0);
        const std::vector<Bytes> sent = telegrams(before);
        // Entry, text and leave, in that order. The check must abort on a mismatch since sent[1]
        // and sent[2] are indexed next.
        ASSERT_EQ(sent.size(), 3u);
        EXPECT_EQ(sent[1], (Bytes{0xFF, 0x50, 0x04, 0x00, 'V', 'S', '\r', 0}));
        EXPECT_EQ(sent[2], (Bytes{0xFF, 0x50, 0x05, 0x00}));
    }
    // A module that cannot be reached gives 5.
    box([](vci::Firmware& f) { f.monitor().setup().state().wlanPresent = false; });
    uint8_t version[tobrin::kModuleVersionSize] = {};
    EXPECT_EQ(GetFirmWareVersion(version), 5);
}

}  // namespace
}  // namespace tobrin_test
