// The calibrator base on the communicator's recording data link and the scripted
// communications library: memory parameters, the module's state and variant, the download key,
// the status check before a transfer and the wait after it, the result code texts.
#include "calibrate_ecm.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "calibration_result_code.h"
#include "communicator_fixture.h"
#include "ecm_parameter_table.h"
#include "tvlfake/scripted_tvl.h"
#include "util/text_record.h"

namespace download::test {
namespace {

using tvlfake::ScriptedTvl;

// A family that leaves the slots the base does not fill empty, and lets tests set the flags
// a family constructor sets.
class StubFamilyCalibrator final : public CCalibrateEcm {
  public:
    using CCalibrateEcm::CCalibrateEcm;
    int32_t VerifyCorrectEcm() override { return 0; }
    std::vector<std::string> GetHdrRecs(const std::u16string&) override { return {}; }
    int32_t LoadCore() override { return 0; }
    int32_t GetID() override { return 0; }
    std::u16string GetEcmName() override { return u"stub"; }

    // Stands in for ReadEcmVariant, so that CheckEcmStatus can be tested for a chosen
    // identification word without the reads that would fetch it.
    void SetIdWord(uint32_t word) { ecmIdWord_ = word; }
    void SetNoKeyDialog(bool value) { noKeyDialog_ = value; }
    void SetNativeIdOrder(bool value) { nativeIdOrder_ = value; }
    void SetPrepared(uint32_t value) { prepared_ = value; }
    void SetFailed() { failed_ = true; }
    void SetBlockTable(std::vector<uint8_t> table) { blockTable_ = std::move(table); }

    // Counts the dialogs and does not call the base. The calibrators here have no feedback sink,
    // so this count is the only trace a dialog leaves.
    void ShowDialog(VARIANT*, std::u16string_view, std::u16string_view, int32_t) override {
        ++dialogs;
    }
    int dialogs = 0;
};

class DownloadCalibrateEcm : public CommunicatorFixture {
  protected:
    DownloadCalibrateEcm() {
        settings.SetTvlPath(u"/tvl/data");
        settings.SetPassword("");
    }
    ~DownloadCalibrateEcm() override {
        // Needed here and not left to the members' own destruction: the calibrator is declared
        // before the scripted library and its override, so without this line it would be destroyed
        // after both.
        onClock([&] { calibrator.reset(); });
    }

    // A new calibrator whose device is open on `protocol`, the opening calls forgotten.
    void start(int32_t protocol = kProtocolJ1708, uint16_t ecmType = 1) {
        onClock([&] { calibrator.reset(); });
        // The type and the protocol are set before the calibrator is built and its device opened,
        // so a test that needs others has to call start again.
        settings.SetEcmType(ecmType);
        checkSettings(protocol);
        calibrator = std::make_unique<StubFamilyCalibrator>(&settings, nullptr);
        int32_t result = -1;
        onClock([&] { result = calibrator->communicator().InitializeWnx(false); });
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(result, 0);
        // Drops the opening calls from the record, so that the first call a test finds is one it
        // caused itself.
        wnx.clearCalls();
    }
    // The next reads fail (three tries each).
    void failRead() {
        for (int i = 0; i < 3; ++i) wnx.script("wnxRead", 24);
    }
    // The next read succeeds with `bytes`.
    void answerRead(std::vector<uint8_t> bytes) {
        // The status and the bytes are queued as a pair. Replies are used up in the order they
        // were queued, so tests must queue them in the order of the calibrator's reads.
        wnx.script("wnxRead", 0);
        wnx.scriptReadData(std::move(bytes));
    }

    std::unique_ptr<StubFamilyCalibrator> calibrator;
    ScriptedTvl tvl;
    TvlApiOverride tvlOverride{tvl};
};

TEST_F(DownloadCalibrateEcm, ParametersAreFoundByTheirAddressMode) {
    start(kProtocolJ1939);
    struct Row {
        const char* what;
        uint16_t id;
        std::vector<std::vector<uint8_t>> replies;  // empty inner: a failing read
        std::vector<std::string> reads;
        std::optional<uint32_t> resolved;
    };
    // Pointers arrive low byte first. 00 10 00 00 is 0x1000, and with the offset 72 the data is
    // read at 4168. 00 20 is 0x2000, and with the offset -9 it is read at 8183. The name
    // 4294967295, all bits set, goes with each read that is made by address, while a read by name
    // has address 0.
    const Row rows[] = {
        {"by name", 18, {{0x60, 0x0D}}, {"length=2 type=1 name=11 address=0"}, 0xB},
        {"a 32-bit pointer and an offset",
         21,
         {{0x00, 0x10, 0x00, 0x00}, {0x7F}},
         {"length=4 type=2 name=49328 address=0", "length=1 type=0 name=4294967295 address=4168"},
         0x1000 + 72},
        {"a 16-bit pointer and a negative offset",
         1,
         {{0x00, 0x20}, {1, 2}},
         {"length=2 type=0 name=4294967295 address=31742",
          "length=2 type=0 name=4294967295 address=8183"},
         0x2000 - 9},
        {"a failing pointer read", 21, {{}}, {"type=2"}, std::nullopt},
        {"a failing data read",
         21,
         {{0x00, 0x10, 0x00, 0x00}, {}},
         {"type=2 name=49328", "type=0 name=4294967295 address=4168"},
         std::nullopt},
        {"an unknown identifier", 11, {}, {}, std::nullopt},
    };
    for (const Row& row : rows) {
        wnx.clearCalls();
        for (const auto& reply : row.replies) {
            if (reply.empty())
                failRead();
            else
                answerRead(reply);
        }
        std::array<uint8_t, 400> buffer{};
        const auto read = calibrator->ReadEcmParameter(row.id, buffer);
        EXPECT_EQ(read.has_value(), row.resolved.has_value()) << row.what;
        // Both are tested because the check above does not end the test when they differ, and
        // reading an empty optional would be undefined.
        if (read && row.resolved) {
            EXPECT_EQ(read->resolvedAddress, *row.resolved) << row.what;
        }
        const auto reads = argsOf("wnxRead");
        // A failing read is tried three times and recorded each time. Equal neighbours are merged,
        // so it counts as one read, and the row can list each read once whether it succeeds or
        // not.
        std::vector<std::string> distinct;
        for (const auto& args : reads)
            if (distinct.empty() || distinct.back() != args) distinct.push_back(args);
        // Has to stop the test on a mismatch, since the loop below uses one index for both lists.
        ASSERT_EQ(distinct.size(), row.reads.size()) << row.what;
        for (size_t i = 0; i < distinct.size(); ++i)
            EXPECT_NE(distinct[i].find(row.reads[i]), std::string::npos) << distinct[i];
    }
    // A buffer smaller than the parameter is refused before anything is read.
    wnx.clearCalls();
    // Parameter 18 is two bytes long, as the first row shows, so one byte is too small.
    std::array<uint8_t, 1> small{};
    EXPECT_FALSE(calibrator->ReadEcmParameter(18, small));
    EXPECT_EQ(wnx.count("wnxRead"), 0u);
}

TEST_F(DownloadCalibrateEcm, TheParameterTableHoldsEveryIdentifierOnce) {
    std::vector<uint16_t> ids;
    for (const EcmParameter& row : EcmParameterTable()) ids.push_back(row.id);
    // Sorting takes the table's own order out of the comparison but keeps duplicates. An
    // identifier listed twice makes the list longer than expected and fails the test.
    std::sort(ids.begin(), ids.end());
    std::vector<uint16_t> expected;
    // The identifiers run from 1 to 46 without 11 to 14, which makes 42 in all. A new parameter in
    // the table needs a change here too.
    for (uint16_t id = 1; id <= 46; ++id)
        if (id != 11 && id != 12 && id != 13 && id != 14) expected.push_back(id);
    EXPECT_EQ(ids, expected);
}

TEST_F(DownloadCalibrateEcm, TheStateByteSaysWhetherTheModuleHoldsAnApplication) {
    struct Row {
        const char* what;
        uint16_t ecmType;
        uint8_t state;
        std::vector<uint8_t> id;
        bool statusFails;
        uint32_t holds;
    };
    // What the state byte means depends on the type. On type 1, 0xEE and 0xAA mean an application
    // and 0x50 does not. On type 20 the values 0xB0, 0xC0 and 0xDF mean none, while 0x50 and 0xEE
    // do. The identifier must also be 0x600D, in either byte order, and the status read must
    // succeed.
    const Row rows[] = {
        {"0xEE on type 1", 1, 0xEE, {0x60, 0x0D}, false, 1},
        {"0xAA on type 1, the word the other way", 1, 0xAA, {0x0D, 0x60}, false, 1},
        {"0x50 on type 1", 1, 0x50, {0x60, 0x0D}, false, 0},
        {"0xC0 on type 20: inside the boot range", 20, 0xC0, {0x60, 0x0D}, false, 0},
        {"0xB0 on type 20", 20, 0xB0, {0x60, 0x0D}, false, 0},
        {"0xDF on type 20", 20, 0xDF, {0x60, 0x0D}, false, 0},
        {"0xEE on type 20: above the boot range", 20, 0xEE, {0x60, 0x0D}, false, 1},
        {"0x50 on type 20", 20, 0x50, {0x60, 0x0D}, false, 1},
        {"0xE0 on type 61", 61, 0xE0, {0x60, 0x0D}, false, 1},
        {"another word", 1, 0xEE, {0x5E, 0xED}, false, 0},
        {"a failing status read", 1, 0xEE, {0x60, 0x0D}, true, 0},
    };
    for (const Row& row : rows) {
        start(kProtocolJ1708, row.ecmType);
        answerRead({row.state});
        answerRead(row.id);
        if (row.statusFails)
            failRead();
        else
            answerRead({0, 0});
        EXPECT_EQ(calibrator->ReadEcmState(), row.holds) << row.what;
        const auto reads = argsOf("wnxRead");
        // At least three and not exactly three, because a failing status read is repeated and
        // leaves more entries.
        ASSERT_GE(reads.size(), 3u) << row.what;
        // All three reads are made in this order, by the names 16, 11 and 13, even where the state
        // byte alone already rules an application out, as 0x50 does on type 1.
        EXPECT_NE(reads[0].find("length=1 type=1 name=16"), std::string::npos) << reads[0];
        EXPECT_NE(reads[1].find("length=2 type=1 name=11"), std::string::npos) << reads[1];
        EXPECT_NE(reads[2].find("length=2 type=1 name=13"), std::string::npos) << reads[2];
    }
}

TEST_F(DownloadCalibrateEcm, TheIdentificationWordGivesTheVariant) {
    struct Row {
        const char* what;
        std::optional<std::vector<uint8_t>> id;  // none: the read fails
        bool nativeOrder;
        int32_t result;
        uint32_t variant;
        uint32_t prepared;
    };
    // The 9 in the last two rows is only a filler, since the variant is not compared after an
    // error. An unknown word gives 23 and a failing read 14, and both mark the calibration as
    // failed.
    const Row rows[] = {
        {"boot 0x1D0A", std::vector<uint8_t>{0x1D, 0x0A}, false, 0, 2, 0},
        {"boot 0x2B16", std::vector<uint8_t>{0x2B, 0x16}, false, 0, 2, 0},
        {"erased 0x5EED", std::vector<uint8_t>{0x5E, 0xED}, false, 0, 0, 0},
        {"good 0x600D", std::vector<uint8_t>{0x60, 0x0D}, false, 0, 1, 1},
        {"good in the module's own order", std::vector<uint8_t>{0x0D, 0x60}, true, 0, 1, 1},
        {"0x1234", std::vector<uint8_t>{0x12, 0x34}, false, 23, 9, 1},
        {"a failing read", std::nullopt, false, 14, 9, 1},
    };
    for (const Row& row : rows) {
        start();
        calibrator->SetNativeIdOrder(row.nativeOrder);
        // Starts from 1 so that a reset can be seen: the boot loader and erased words put it back
        // to 0, while a good word, an unknown one and a failing read leave it at 1.
        calibrator->SetPrepared(1);
        if (row.id)
            answerRead(*row.id);
        else
            failRead();
        EXPECT_EQ(calibrator->ReadEcmVariant(), row.result) << row.what;
        EXPECT_EQ(calibrator->failed(), row.result != 0) << row.what;
        if (row.result == 0) {
            EXPECT_EQ(calibrator->ecmVariant(), row.variant) << row.what;
        }
        EXPECT_EQ(calibrator->prepared(), row.prepared) << row.what;
    }
}

TEST_F(DownloadCalibrateEcm, TheDownloadKeyGoesWithItsCrcWhereTheModuleTakesOne) {
    // CRC-16/KERMIT of 12 34 is 0xD186, of 34 12 0xE251.
    struct Row {
        const char* what;
        int32_t protocol;
        uint16_t ecmType;
        bool sameOrder;
        std::vector<std::vector<uint8_t>> writes;
        bool commandSent;
    };
    // The key goes out high byte first, 12 34, with its CRC as D1 86. In the same order both are
    // turned round: the key is 34 12 and its CRC 0xE251 goes out as 51 E2. Types 5, 6, 20, 22 and
    // 61, and J1939 with type 1, get the key alone, without the CRC or the command.
    const Row rows[] = {
        {"J1708, type 1", kProtocolJ1708, 1, false, {{0x12, 0x34}, {0xD1, 0x86}}, true},
        {"J1708, same order", kProtocolJ1708, 1, true, {{0x34, 0x12}, {0x51, 0xE2}}, true},
        {"type 5", kProtocolJ1708, 5, false, {{0x12, 0x34}}, false},
        {"type 6", kProtocolJ1708, 6, false, {{0x12, 0x34}}, false},
        {"type 20", kProtocolJ1708, 20, false, {{0x12, 0x34}}, false},
        {"type 22", kProtocolJ1708, 22, false, {{0x12, 0x34}}, false},
        {"type 61", kProtocolJ1708, 61, false, {{0x12, 0x34}}, false},
        {"J1939", kProtocolJ1939, 1, false, {{0x12, 0x34}}, false},
    };
    for (const Row& row : rows) {
        start(row.protocol, row.ecmType);
        EXPECT_EQ(calibrator->WriteDownloadKey(0x1234, row.sameOrder), 0) << row.what;
        const auto calls = wnx.calls();
        std::vector<std::vector<uint8_t>> writes;
        size_t commands = 0;
        for (const auto& call : calls) {
            if (call.name == "wnxWrite") {
                writes.push_back(call.data);
                // The call has just been added to the list, so a size of 1 means this is the first
                // write. The key must go to name 11 before the CRC goes to name 21.
                EXPECT_NE(call.args.find(writes.size() == 1 ? "type=1 name=11" : "type=1 name=21"),
                          std::string::npos)
                    << call.args;
            }
            if (call.name == "wnxCommand") {
                ++commands;
                EXPECT_NE(call.args.find("command=19"), std::string::npos) << call.args;
            }
        }
        EXPECT_EQ(writes, row.writes) << row.what;
        EXPECT_EQ(commands, row.commandSent ? 1u : 0u) << row.what;
        EXPECT_FALSE(calibrator->failed()) << row.what;
    }
}

TEST_F(DownloadCalibrateEcm, AFailedKeyWriteFailsTheCalibration) {
    start(kProtocolJ1939);
    for (int i = 0; i < 3; ++i) wnx.script("wnxWrite", 24);
    // Without a CRC the key write is the last step, so its error 14 is also the result.
    EXPECT_EQ(calibrator->WriteDownloadKey(0x1234, false), 14);
    EXPECT_TRUE(calibrator->failed());
    // With the CRC the command is still sent and gives the result.
    start(kProtocolJ1708);
    // Three failures use up all tries of the key write alone. The CRC write and the command after
    // it find nothing scripted against them and go through.
    for (int i = 0; i < 3; ++i) wnx.script("wnxWrite", 24);
    // The command's success hides the lost key in the result. Only failed() still tells of it, so
    // a caller has to look at both.
    EXPECT_EQ(calibrator->WriteDownloadKey(0x1234, false), 0);
    EXPECT_TRUE(calibrator->failed());
    EXPECT_EQ(wnx.count("wnxCommand"), 1u);
}

TEST_F(DownloadCalibrateEcm, TheStatusCheckPreparesAGoodModuleAndRefusesBadStates) {
    struct Row {
        const char* what;
        uint32_t idWord;
        bool noKeyDialog;
        std::optional<uint8_t> state;           // read first for 0x600D
        std::vector<wnxStatus> commandAnswers;  // command 82's statuses
        std::optional<uint16_t> status;         // none: the status read fails
        int32_t result;
        bool prepareSent;
    };
    // A good module is prepared only where its state byte is 0xEE; with another byte the check
    // goes on without it. Status 1 is always refused, status 2 only where the key dialog was
    // shown. The boot loader and erased words pass without being prepared, and an unknown word
    // gives 23.
    const Row rows[] = {
        {"0x600D with 0xEE", 0x600D, true, 0xEE, {}, 0, 0, true},
        {"0x600D with another state byte", 0x600D, true, 0x50, {}, 0, 0, false},
        {"status 1", 0x600D, true, 0x50, {}, 1, 23, false},
        {"status 2 after the key dialog", 0x600D, false, 0x50, {}, 2, 23, false},
        {"status 2 without it", 0x600D, true, 0x50, {}, 2, 0, false},
        {"a failing status read", 0x600D, true, 0x50, {}, std::nullopt, 14, false},
        {"prepare refused", 0x600D, true, 0xEE, {23}, std::nullopt, 11, true},
        {"boot 0x2B16", 0x2B16, false, std::nullopt, {}, 0, 0, false},
        {"erased 0x5EED", 0x5EED, false, std::nullopt, {}, 0, 0, false},
        {"0x1234", 0x1234, false, std::nullopt, {}, 0, 23, false},
    };
    for (const Row& row : rows) {
        start();
        calibrator->SetIdWord(row.idWord);
        calibrator->SetNoKeyDialog(row.noKeyDialog);
        if (row.state) answerRead({*row.state});
        for (wnxStatus status : row.commandAnswers) wnx.script("wnxCommand", status);
        if (row.status)
            answerRead({uint8_t(*row.status), uint8_t(*row.status >> 8)});
        else if (row.idWord == 0x600D && row.commandAnswers.empty())
            failRead();
        int32_t result = -1;
        onClock([&] { result = calibrator->CheckEcmStatus(); });
        EXPECT_EQ(result, row.result) << row.what;
        EXPECT_EQ(calibrator->failed(), row.result != 0) << row.what;
        const auto commands = argsOf("wnxCommand");
        EXPECT_EQ(!commands.empty(), row.prepareSent) << row.what;
        for (const auto& args : commands)
            EXPECT_NE(args.find("command=20"), std::string::npos) << args;
        // The flag follows the sending and not the answer: it is 1 even in the row where the
        // module refuses the prepare command.
        EXPECT_EQ(calibrator->prepared(), row.prepareSent ? 1u : 0u) << row.what;
    }
}

TEST_F(DownloadCalibrateEcm, TheKeySwitchDialogComesWhereTheModuleNeedsIt) {
    struct Row {
        const char* what;
        uint32_t idWord;
        uint16_t ecmType;
        bool noKeyDialog;
        int dialogs;
    };
    // A good module gets the dialog on type 1. An erased one gets it on type 14 but not on type 1,
    // and the boot word 0x1D0A gets it on type 44 while 0x2B16 on type 42 does not. A family
    // without dialogs shows none, whatever the word.
    const Row rows[] = {
        {"erased on type 14", 0x5EED, 14, false, 1},
        {"boot 0x1D0A on type 44", 0x1D0A, 44, false, 1},
        {"erased on type 1", 0x5EED, 1, false, 0},
        {"erased on type 41 of a family without dialogs", 0x5EED, 41, true, 0},
        {"boot 0x2B16 on type 42", 0x2B16, 42, false, 0},
        {"good on type 1", 0x600D, 1, false, 1},
        {"good on type 1 of a family without dialogs", 0x600D, 1, true, 0},
    };
    for (const Row& row : rows) {
        start(kProtocolJ1708, row.ecmType);
        calibrator->SetIdWord(row.idWord);
        calibrator->SetNoKeyDialog(row.noKeyDialog);
        if (row.idWord == 0x600D) {
            // The state byte 0x50 keeps the prepare command out of this test, and the status 0
            // below lets the check succeed, so the dialog count is all that varies.
            answerRead({0x50});
            answerRead({0, 0});
        }
        int32_t result = -1;
        onClock([&] { result = calibrator->CheckEcmStatus(); });
        EXPECT_EQ(result, 0) << row.what;
        EXPECT_EQ(calibrator->dialogs, row.dialogs) << row.what;
    }
}

TEST_F(DownloadCalibrateEcm, TheWaitForTheModuleEndsWhenTokenFourLeavesTwo) {
    struct Row {
        const char* what;
        uint16_t moduleType;
        int64_t changeAtMs;  // when token 4 turns 0 (-1: never)
        uint64_t atLeastMs;
        uint64_t belowMs;
    };
    // The library session opens first (1000 ms of it); reads follow once a second.
    const Row rows[] = {
        {"already running", 20, 0, 1000, 2000},
        {"running after three seconds", 20, 3000, 4000, 5100},
        {"never", 20, -1, 21000, 22100},
        {"a module without a type", 0, 0, 21000, 22100},
    };
    for (const Row& row : rows) {
        ScriptedTvl::PlayedModule module;
        module.type = row.moduleType;
        module.address = 0;
        TvlApi::Value restarting;
        restarting.integer = true;
        restarting.type = 2;
        // Both views of the number start at 2. Later only the unsigned one is set to 0, and that
        // has to be enough to end the wait.
        restarting.unsignedValue = 2;
        restarting.signedValue = 2;
        module.tokens[4] = restarting;
        tvl.modules = {module};
        start();
        // Taken after start, which may itself use up time on the clock, so that the moment of
        // change counts from the beginning of the wait.
        const uint64_t begin = clock.monotonicMs();
        if (row.changeAtMs == 0) tvl.modules[0].tokens[4].unsignedValue = 0;
        // Also true for -1, so the row that never changes does not reach the cast below, where a
        // negative time would turn into a huge unsigned one.
        bool changed = row.changeAtMs <= 0;
        const uint64_t took =
            onClock([&] { calibrator->WaitForEcmReady(); },
                    [&] {
                        // Runs while the wait goes on. The token is changed only while the other
                        // threads are blocked, so the calibrator cannot be reading the module at
                        // the same moment.
                        if (!changed && testsupport::otherThreadsBlocked() &&
                            clock.monotonicMs() - begin >= uint64_t(row.changeAtMs)) {
                            tvl.modules[0].tokens[4].unsignedValue = 0;
                            changed = true;
                        }
                    });
        EXPECT_GE(took, row.atLeastMs) << row.what;
        EXPECT_LT(took, row.belowMs) << row.what;
        // Closes the session so that the next row has to open it again. The opening second is part
        // of every row's limits: 21000 ms is that second and twenty more of waiting.
        calibrator->communicator().CloseTvl(false);
    }
}

TEST_F(DownloadCalibrateEcm, TheCalibrationFileOfTheSettingsFillsTheBlocks) {
    start();
    const auto path = folder_.path() / "cal.hex";
    settings.SetCalibrationFileList(base::utf8ToUtf16(path.string()));
    // The record's bytes 04, 10, 01, 02, 03 and 04 add up to 0x1E, and E2 is what brings the sum
    // to 0x100, so the checksum is right. The four bytes make a single block.
    std::ofstream(path) << ":0400100001020304E2\n:00000001FF\n";
    EXPECT_EQ(calibrator->GenReadCalFile(), 0);
    EXPECT_EQ(calibrator->blockCount(), 1);
    EXPECT_FALSE(calibrator->failed());
    // A later fault frees what an earlier read left and fails the calibration.
    std::ofstream(path) << ":0400100001020304E3\n";
    // E3 is one more than the right checksum, so the file is refused with 19. The block from the
    // first read must not survive this, or old data could be taken for the new file's.
    EXPECT_EQ(calibrator->GenReadCalFile(), 19);
    EXPECT_EQ(calibrator->blockCount(), 0);
    EXPECT_TRUE(calibrator->blocks().empty());
    EXPECT_TRUE(calibrator->failed());
}

TEST_F(DownloadCalibrateEcm, TheBlockTableCutsTheFileOfTypesFiveAndSix) {
    // Three contiguous records from 0x10; the table holds modules of 16 bytes at 0x10 and 0x20
    // (fields low byte first), with the spare bytes before its widths where asked.
    const auto tableOf = [](bool withSpare, uint8_t startWidth) {
        std::vector<uint8_t> bytes = {0, 0, 0x40, 0, 2, 0};  // chunk size 0x40, two modules
        if (withSpare) bytes.push_back(0);
        // The first list holds the starts 0x10 and 0x20, the second, added below, the lengths 0x10
        // and 0x10. Each begins with the width of its fields in bytes, here 2.
        bytes.insert(bytes.end(), {startWidth, 0x10, 0, 0x20, 0});
        if (withSpare) bytes.push_back(0);
        bytes.insert(bytes.end(), {2, 0x10, 0, 0x10, 0});
        return bytes;
    };
    const std::vector<uint8_t> compact = tableOf(false, 2);
    const std::vector<uint8_t> spare = tableOf(true, 2);
    const std::vector<uint8_t> oddWidth = tableOf(false, 3);
    using Shape = std::vector<std::pair<uint32_t, size_t>>;
    struct Row {
        const char* what;
        uint16_t ecmType;
        std::vector<uint8_t> table;
        int32_t result;
        Shape blocks;
    };
    // The file covers 0x10 to 0x27, 24 bytes. The first module takes 16 and the second, though 16
    // long, gets the 8 that are left. Type 6 looks for the width one byte later, so in the compact
    // table it finds the start's 0x10 in its place and refuses the table with 28. Without a table
    // type 5 keeps the data in one block.
    const Row rows[] = {
        {"type 5", 5, compact, 0, {{0x10, 16}, {0x20, 8}}},
        {"type 6", 6, spare, 0, {{0x10, 16}, {0x20, 8}}},
        {"type 6 reads its widths a byte later", 6, compact, 28, {}},
        {"a width of three bytes", 5, oddWidth, 28, {}},
        {"type 1 keeps its data together", 1, compact, 0, {{0x10, 24}}},
        {"type 5 without a table", 5, {}, 0, {{0x10, 24}}},
    };
    std::string file;
    // Three records of eight bytes, each beginning where the one before it ends, so the cut at
    // 0x20 can come only from the table and not from a gap in the file.
    for (uint16_t address : {0x10, 0x18, 0x20}) {
        char record[64];
        std::snprintf(record, sizeof record, ":08%04X00%s", unsigned(address),
                      std::string(16, 'A').c_str());
        std::string line = record;
        // Adds the checksum to the end of the line; the record as printed has none and would be
        // refused.
        util::HexRecordChecksum(line, util::kHexChecksumAppend);
        file += line + "\n";
    }
    file += ":00000001FF\n";
    const auto path = folder_.path() / "table.hex";
    std::ofstream(path) << file;
    settings.SetCalibrationFileList(base::utf8ToUtf16(path.string()));
    for (const Row& row : rows) {
        start(kProtocolJ1708, row.ecmType);
        // Set after start, because the table belongs to the calibrator and start makes a new one.
        calibrator->SetBlockTable(row.table);
        EXPECT_EQ(calibrator->GenReadCalFile(), row.result) << row.what;
        EXPECT_EQ(calibrator->failed(), row.result != 0) << row.what;
        // Only the start and the size of each block are compared. The data is 0xAA throughout, so
        // a comparison of the bytes could not show a wrong cut.
        Shape shape;
        for (const auto& block : calibrator->blocks())
            shape.emplace_back(block.start, block.data.size());
        EXPECT_EQ(shape, row.blocks) << row.what;
        EXPECT_EQ(calibrator->blockCount(), row.blocks.size()) << row.what;
    }
}

TEST_F(DownloadCalibrateEcm, OnlyAStandingVehicleMayBeCalibrated) {
    const auto number = [](int64_t value) {
        TvlApi::Value token;
        token.integer = true;
        token.type = 3;
        token.signedValue = value;
        return token;
    };
    struct Row {
        const char* what;
        int64_t vehicleSpeed;
        int64_t engineSpeed;
        bool supported;
        bool failedBefore;
        int32_t result;
    };
    // Either speed alone is enough for a refusal with 12. Speeds of 3 and 700 do not count where
    // the module does not support the tokens. The last row stands still but is refused all the
    // same, because an earlier failure also gives 12.
    const Row rows[] = {
        {"standing", 0, 0, true, false, 0},
        {"vehicle speed 3", 3, 0, true, false, 12},
        {"engine running", 0, 700, true, false, 12},
        {"tokens the module does not give", 3, 700, false, false, 0},
        {"standing after an earlier failure", 0, 0, true, true, 12},
    };
    for (const Row& row : rows) {
        ScriptedTvl::PlayedModule module;
        module.type = 30;
        module.tokens[101000] = number(row.vehicleSpeed);
        module.tokens[102000] = number(row.engineSpeed);
        tvl.modules = {module};
        start();
        // The table is emptied for every row, so the row without support does not inherit the two
        // tokens from the one before.
        tvl.supportedTokens.clear();
        if (row.supported) tvl.supportedTokens[30] = {101000, 102000};
        if (row.failedBefore) calibrator->SetFailed();
        int32_t result = -1;
        onClock([&] { result = calibrator->CheckSpeedAndRpm(); });
        EXPECT_EQ(result, row.result) << row.what;
        EXPECT_EQ(calibrator->failed(), row.result != 0) << row.what;
        // Ends the library session, so that the next row connects to its own module and not to
        // this one.
        calibrator->communicator().CloseTvl(false);
    }
}

TEST_F(DownloadCalibrateEcm, EveryResultCodeHasItsTableText) {
    // Codes without a text, among them 0 for success and the negative -1, give an empty text and
    // not an error. Some texts begin with a number of their own, such as 0203 for code 21, which
    // is part of the text and has to match as well.
    const std::pair<int32_t, std::string_view> rows[] = {
        {0, ""},
        {2, "No calibration file found!"},
        {7, "Wrong software serial number!"},
        {21, "0203 - The calibration's CRC is incorrect. The file cannot be processed."},
        {34, "1020 - The header record data could not be correctly written into the ECM."},
        {44, "GCM boot checksum could not be located."},
        {57, ""},
        {60, "Turn the key switch on."},
        {66, "VRAK Tokens Save-Restore Error"},
        {68, ""},
        {69, ""},
        {-1, ""},
    };
    for (const auto& [code, text] : rows) EXPECT_EQ(CalibrationResultText(code), text) << code;
}

}  // namespace
}  // namespace download::test
