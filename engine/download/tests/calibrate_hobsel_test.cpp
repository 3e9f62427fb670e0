// The two-processor controller's calibrator on the communicator's data link: its header records
// from the file's first line with the table in the controller's layout, the identifier check, and
// the load that takes each processor through the whole download in turn.
#include "calibrate_hobsel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "block_table.h"
#include "hdd_fixture.h"
#include "header_record_file.h"
#include "util/crc_kermit.h"

namespace download::test {
namespace {

// The same number goes to start and to the table conversion and reader calls, which take the type
// as an argument, so the three must agree.
constexpr uint16_t kHobselType = 130;
constexpr uint32_t kHobselImageStart = 0x4000;

// Opens the calibrator's protected state to the tests. The progress override forwards to the base
// after recording, so the real reporting still runs while the percentages are kept in order.
class TestHobsel final : public CCalibrateHobsel {
  public:
    using CCalibrateHobsel::CCalibrateHobsel;
    void ReportProgress(std::u16string_view message, int32_t percentage) override {
        progress.push_back(percentage);
        CCalibrateHobsel::ReportProgress(message, percentage);
    }
    // What ReadEcmState found: 1 for a controller with a program.
    void SetIdWord(uint32_t word) { ecmIdWord_ = word; }
    std::vector<int32_t> progress;
};

using DownloadHobsel = ModuleMemoryFixture<TestHobsel>;

// One block whose bytes follow i * 7 + 3, cut to a byte: offset 0 holds 3 and offset 0x20 holds
// 227. As 7 is odd, no value repeats within 256 bytes, so a module taken from the wrong offset
// shows up in a comparison.
std::vector<CalibrationBlock> hobselImage(size_t length) {
    CalibrationBlock block{1, kHobselImageStart, std::vector<uint8_t>(length)};
    for (size_t i = 0; i < length; ++i) block.data[i] = uint8_t(i * 7 + 3);
    return {block};
}

// The controller's table as its file holds it: no spare byte before the widths.
std::vector<uint8_t> hobselTable(uint16_t chunk, const std::vector<uint32_t>& starts,
                                 const std::vector<uint32_t>& lengths) {
    return fileBlockTable(chunk, starts, lengths, 4, /*compact=*/true);
}

TEST_F(DownloadHobsel, HeaderRecordsStartOnTheFirstLineAndTheWriterReadsTheirTable) {
    start(kProtocolJ1939, kHobselType);
    const std::vector<uint8_t> table =
        hobselTable(0x10, {kHobselImageStart, kHobselImageStart + 0x20}, {0x12, 4});
    const std::string compare = compareRecord('5', 0x10, {1, 2});
    const auto records =
        calibrator->GetHdrRecs(writeFile("a.cal", {countRecord(2), compare, tableRecord(table)}));
    ASSERT_FALSE(calibrator->failed());
    // The reader takes the table record out of the list it returns but leaves the count record
    // alone, which is why it still says 2 beside a single remaining record.
    EXPECT_EQ(records, (std::vector<std::string>{countRecord(2), compare}));

    // The table as the reader left it drives the writer: both modules, each closed by its CRC.
    const auto image = hobselImage(0x30);
    // Starting at -1 keeps a call that never ran from passing for the success value 0.
    int32_t result = -1;
    onClock([&] { result = calibrator->WriteModules(image, calibrator->blockTable()); });
    EXPECT_EQ(result, 0);
    // The announced length includes the CRC. The first module has 0x12 data bytes and 2 CRC bytes,
    // 0x14 in all, so chunks of 0x10 go out as 16 and 4. The second has 4 + 2 = 6 and fits in one
    // write.
    EXPECT_EQ(traffic(), (std::vector<std::string>{"name 24 00000014", "data 16", "data 4",
                                                   "name 24 00000006", "data 6"}));
    // Each pair is an offset from the image start and a length without the CRC, matching the two
    // modules in the table above.
    for (const auto& [at, length] : {std::pair{0u, 0x12u}, std::pair{0x20u, 4u}}) {
        std::vector<uint8_t> expected(image[0].data.begin() + at,
                                      image[0].data.begin() + at + length);
        const uint16_t crc = util::CrcKermit16(expected.data(), expected.size());
        // This controller takes the CRC high byte first, so 0x1234 would be stored as 0x12, 0x34.
        // The expected bytes must keep that order or both modules fail to match.
        expected.insert(expected.end(), {uint8_t(crc >> 8), uint8_t(crc)});
        EXPECT_EQ(module.get(kHobselImageStart + at, length + 2), expected) << at;
    }
}

// Each bad file must leave the same state behind: an empty record list, the failure flag set and
// no block table that a later write could pick up.
TEST_F(DownloadHobsel, HeaderRecordFilesThatDoNotBeginWithTheCountRecordAreRefused) {
    const std::vector<uint8_t> table = hobselTable(0x10, {kHobselImageStart}, {0x12});
    std::vector<uint8_t> full = table;
    // The added 0x33 bytes only bring the table to 257 bytes. It no longer goes into the file as a
    // single record, so tableRecords splits it and each part is appended after the count record.
    full.resize(257, 0x33);
    std::vector<std::string> tooLong = {countRecord(3)};
    for (const std::string& record : tableRecords(full)) tooLong.push_back(record);
    struct Row {
        const char* what;
        std::vector<std::string> lines;
    };
    const Row rows[] = {
        // The heavy-duty reader would look for the section; this one does not.
        {"a sectioned file", {"[Data Records]", countRecord(1), tableRecord(table)}},
        {"another record first",
         {compareRecord('5', 0x10, {1}), countRecord(1), tableRecord(table)}},
        {"no table", {countRecord(1), compareRecord('5', 0x10, {1})}},
        {"a table of 257 bytes", tooLong},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        start(kProtocolJ1939, kHobselType);
        EXPECT_TRUE(calibrator->GetHdrRecs(writeFile("bad.cal", row.lines)).empty());
        EXPECT_TRUE(calibrator->failed());
        EXPECT_TRUE(calibrator->blockTable().empty());
        HeaderRecordFile file;
        // GetHdrRecs shows a refusal only through its empty list and the flag. Reading the same
        // file directly with the conversion and first-line options brings out the result code, 28
        // for each row.
        EXPECT_EQ(ReadHeaderRecordFile(folder_ / "bad.cal", kHobselType, file, {},
                                       HeaderRecordTable::Convert, HeaderRecordStart::FirstLine),
                  28);
    }
}

// The two identifier letters may come in either order, but case counts: "tq" gives 13 just as "TR"
// does. The wide module length is set after a mismatch too, unlike in the Sturnel check, which
// changes the width only on a match.
TEST_F(DownloadHobsel, GetIdTakesEitherOrderAndReportsNothing) {
    struct Row {
        std::string identifier;
        int32_t result;
    };
    for (const Row& row : {Row{"TQ", 0}, Row{"QT", 0}, Row{"TR", 13}, Row{"tq", 13}}) {
        SCOPED_TRACE(row.identifier);
        start(kProtocolJ1939, kHobselType);
        module.setName(0, {uint8_t(row.identifier[0]), uint8_t(row.identifier[1])});
        int32_t result = -1;
        onClock([&] { result = calibrator->GetID(); });
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(calibrator->failed(), row.result != 0);
        EXPECT_TRUE(calibrator->wideModuleLength());
        EXPECT_TRUE(calibrator->progress.empty());
    }
}

// Adds a controller state and a loadable calibration to the fixture. Both helpers must run after
// start, which sets up the calibrator they fill and whose earlier state would otherwise carry over
// between rows.
class DownloadHobselLoad : public DownloadHobsel {
  protected:
    // The identification word is given high byte first, so {0x60, 0x0D} stands for 0x600D.
    void controller(std::vector<uint8_t> word) {
        module.setName(0xB, word);     // identification word
        module.setName(0x10, {0x00});  // state byte: nothing to prepare
        module.setName(0xD, {0, 0});   // status word
    }
    void loadable() {
        std::vector<uint8_t> table = hobselTable(0x20, {kHobselImageStart}, {0x30});
        // The conversion rewrites the table in place from the file's layout to the one the writer
        // reads. GetHdrRecs would have done this, but the load tests hand the table over directly
        // and must do it themselves.
        ASSERT_TRUE(BlockTableFromFileOrder(table, kHobselType));
        calibrator->SetCalibrationData({countRecord(1), ""}, table, hobselImage(0x30));
    }
    // One processor's download after its device was opened at `address`.
    static std::vector<std::string> processor(const std::string& address,
                                              std::vector<std::string> keyFirst) {
        std::vector<std::string> seen = {"open remote=" + address + " options=null"};
        seen.insert(seen.end(), keyFirst.begin(), keyFirst.end());
        // The module's 0x30 bytes and its CRC make 0x32, or 50, sent in chunks of 0x20 as 32 and
        // 18. The key, if there is one, comes after the open and before command 10.
        for (const char* step : {"command 10", "command 1", "name 24 00000032", "data 32",
                                 "data 18", "name 11 2B16", "command 6"})
            seen.push_back(step);
        return seen;
    }
};

TEST_F(DownloadHobselLoad, EachProcessorTakesTheWholeDownloadFromItsOwnKey) {
    struct Row {
        const char* what;
        std::vector<uint8_t> word;
        std::vector<std::string> key;  // before each processor's download mode
    };
    // The key 0x1D0A equals the identification word of the last row, so a controller that already
    // shows it gets no key and goes straight to its download mode.
    const Row rows[] = {
        {"valid program", {0x60, 0x0D}, {"name 11 1D0A"}},
        {"start-up", {0x5E, 0xED}, {"name 11 1D0A"}},
        {"already in download", {0x1D, 0x0A}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        start(kProtocolJ1939, kHobselType);
        controller(row.word);
        loadable();
        EXPECT_EQ(load(), 0);
        EXPECT_FALSE(calibrator->failed());
        // Joining the two lists also checks that the downloads don't interleave: processor 1 runs
        // its new program before processor 0 is opened. The link is then left on address 0.
        std::vector<std::string> expected = processor("1", row.key);
        for (const std::string& step : processor("0", row.key)) expected.push_back(step);
        EXPECT_EQ(traffic(), expected);
        EXPECT_EQ(calibrator->communicator().GetRemoteAddress(), 0);
    }
}

TEST_F(DownloadHobselLoad, AFailureOnProcessorOneLeavesProcessorZeroAlone) {
    struct Row {
        const char* what;
        int32_t commandsBefore;  // successful commands before the one refused
        int32_t tries;           // of the refused command
        int32_t result;
    };
    const Row rows[] = {
        {"download mode", 0, 3, 11},
        {"erase", 1, 3, 11},
        // Run from program inherits the writes' retry on its first try, none on its second.
        {"new program", 2, 3, 11},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        start(kProtocolJ1939, kHobselType);
        controller({0x60, 0x0D});
        loadable();
        // Scripted results are used up one per command call. A processor's commands are 10, 1 and
        // 6, so for the erase row one 0 lets command 10 through and three 23s refuse command 1 on
        // every try.
        for (int32_t i = 0; i < row.commandsBefore; ++i) wnx.script("wnxCommand", 0);
        for (int32_t i = 0; i < row.tries; ++i) wnx.script("wnxCommand", 23);
        EXPECT_EQ(load(), row.result);
        EXPECT_TRUE(calibrator->failed());
        // Opening remote address 0 is the first step of the second download, so its absence shows
        // that processor 0 was never reached.
        for (const std::string& seen : traffic()) EXPECT_NE(seen, "open remote=0 options=null");
    }
}

TEST_F(DownloadHobselLoad, AFailedHeaderRecordTouchesNeitherProcessor) {
    start(kProtocolJ1939, kHobselType);
    controller({0x60, 0x0D});
    loadable();
    module.setName(0x40, {0x11});
    // The table from loadable is already in the writer's layout. It is kept because
    // SetCalibrationData takes records, table and image together, and only the records should
    // differ here.
    std::vector<uint8_t> table = calibrator->blockTable();
    calibrator->SetCalibrationData({countRecord(2), "", compareRecord('5', 0x40, {0x22})}, table,
                                   hobselImage(0x30));
    // The module holds 0x11 under name 0x40 while the record asks for 0x22, so the load ends with
    // 29 before any device is opened for downloading.
    EXPECT_EQ(load(), 29);
    EXPECT_TRUE(calibrator->failed());
    EXPECT_TRUE(traffic().empty());
}

TEST_F(DownloadHobselLoad, VerifyCorrectEcmSendsTheIdentityCommandOnlyToAProgram) {
    for (uint32_t holdsProgram : {1u, 0u}) {
        SCOPED_TRACE(holdsProgram);
        start(kProtocolJ1939, kHobselType);
        module.setName(0, {'T', 'Q'});
        // Set after start, because start would put a fresh calibrator in its place. Both values
        // pass the check with the same progress; only the nonzero one adds command 3.
        calibrator->SetIdWord(holdsProgram);
        int32_t result = -1;
        onClock([&] { result = calibrator->VerifyCorrectEcm(); });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(module.commands, holdsProgram ? std::vector<int32_t>{3} : std::vector<int32_t>{});
        EXPECT_EQ(calibrator->progress, (std::vector<int32_t>{30, 60, 100}));
    }
    // A refused identity command fails the check with its result at once.
    start(kProtocolJ1939, kHobselType);
    calibrator->SetIdWord(1);
    // A single 27 is enough to end the check with 4, whereas the load tests need three 23s to
    // outlast the tries of one command.
    wnx.script("wnxCommand", 27);
    int32_t result = -1;
    onClock([&] { result = calibrator->VerifyCorrectEcm(); });
    EXPECT_EQ(result, 4);
    EXPECT_TRUE(calibrator->failed());
}

}  // namespace
}  // namespace download::test
