// The newer Varnel calibrator on the communicator's data link: its header records with the
// table as the file holds it, the records that fail without stopping the others, the modules
// written low byte first, and the order of its load.
#include "calibrate_varnel_plus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hdd_fixture.h"
#include "util/crc_kermit.h"

namespace download::test {
namespace {

// Keeps the reported percentages in order and still passes each on to the base, so tests can check
// the last value and the range without changing what the calibrator does.
class TestVarnelPlus final : public CCalibrateVarnelPlus {
  public:
    using CCalibrateVarnelPlus::CCalibrateVarnelPlus;
    void ReportProgress(std::u16string_view message, int32_t percentage) override {
        progress.push_back(percentage);
        CCalibrateVarnelPlus::ReportProgress(message, percentage);
    }
    std::vector<int32_t> progress;
};

using DownloadVarnelPlus = ModuleMemoryFixture<TestVarnelPlus>;

// A table as a Varnel Plus file holds it: low byte first, 4-byte starts, 2-byte lengths.
std::vector<uint8_t> varnelPlusTable(uint16_t chunk, const std::vector<uint32_t>& starts,
                                     const std::vector<uint16_t>& lengths) {
    // For chunk 4, start 0x1000 and length 6 the table is 00 00 04 00 01 00 04 00, then 00 10 00
    // 00, then 02 00, then 06 00: 16 bytes in all. The widths 4 and 2 each stand before the values
    // they describe.
    std::vector<uint8_t> table = {0,
                                  0,
                                  uint8_t(chunk),
                                  uint8_t(chunk >> 8),
                                  uint8_t(starts.size()),
                                  uint8_t(starts.size() >> 8),
                                  4,
                                  0};
    for (uint32_t start : starts)
        for (int shift = 0; shift < 32; shift += 8) table.push_back(uint8_t(start >> shift));
    table.insert(table.end(), {2, 0});
    // The module count was written from the starts alone, so both lists must have the same number
    // of entries.
    for (uint16_t length : lengths)
        table.insert(table.end(), {uint8_t(length), uint8_t(length >> 8)});
    return table;
}

// Bytes follow i * 5 + 2, cut to a byte, so an image begins 2, 7, 12. The load test relies on the
// first two.
std::vector<CalibrationBlock> imageAt(uint32_t start, size_t length) {
    CalibrationBlock block{1, start, std::vector<uint8_t>(length)};
    for (size_t i = 0; i < length; ++i) block.data[i] = uint8_t(i * 5 + 2);
    return {block};
}

TEST_F(DownloadVarnelPlus, GetHdrRecsKeepsTheTableAsTheFileHoldsIt) {
    start();
    const std::vector<uint8_t> table = varnelPlusTable(0x100, {0x38000}, {0x300});
    const std::string compare = compareRecord('5', 0x10, {1, 2});
    const auto records =
        calibrator->GetHdrRecs(writeFile("a.cal", {countRecord(2), compare, tableRecord(table)}));
    EXPECT_FALSE(calibrator->failed());
    EXPECT_EQ(records, (std::vector<std::string>{countRecord(2), compare}));
    // Unlike the Hobsel reader, nothing is converted: the table stays low byte first, which is the
    // form WriteModules is given in the tests below.
    EXPECT_EQ(calibrator->blockTable(), table);

    start();
    // A file with no table record loses its other records too: the list comes back empty although
    // the compare record is well formed.
    EXPECT_TRUE(calibrator->GetHdrRecs(writeFile("b.cal", {countRecord(1), compare})).empty());
    EXPECT_TRUE(calibrator->failed());
    EXPECT_TRUE(calibrator->blockTable().empty());
}

TEST_F(DownloadVarnelPlus, RecordsGoOnAfterAFailureAndTheSwappedValueIsCopied) {
    start();
    module.set(0x38044, {1, 2, 3, 4});
    module.setName(0x40, {0x11});
    module.set(0x2000, {0xAA, 0xBB});
    // The compare record fails on purpose, 0x22 against the module's 0x11, and stands before the
    // copy record so that the copy shows whether processing went on. In the copy, 3 and 0x8118
    // together address 0x38118, which is offset 0x18 of the image.
    const auto records =
        std::vector<std::string>{countRecord(3), "", compareRecord('5', 0x40, {0x22}),
                                 copyRecord({0x2000, '3', 0, 0x8118, '3', 3, 2, 0})};
    calibrator->SetCalibrationData(records, {}, imageAt(0x38100, 0x20));
    int32_t result = -1;
    onClock([&] { result = calibrator->ProcessAllHdrRecs(); });
    // The result and the failure flag say different things here: 0 means the pass reached its end,
    // and a failed record shows only in the flag. A caller must look at both.
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(calibrator->failed());  // the compare record
    const auto& image = calibrator->blocks()[0].data;
    // The four bytes read from the module at 0x38044 are placed in reverse order at offset 0xF,
    // which is address 0x3810F. No record asks for this; it happens besides them.
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 0xF, image.begin() + 0x13),
              (std::vector<uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 0x18, image.begin() + 0x1A),
              (std::vector<uint8_t>{0xAA, 0xBB}));

    // Without the module's value no record is looked at.
    start();
    module.unreadable.insert(0x38044);
    // The image is handed over afresh because the first pass patched its own copy. An untouched
    // image afterwards proves that neither the swapped value nor the copy record was applied.
    calibrator->SetCalibrationData(records, {}, imageAt(0x38100, 0x20));
    onClock([&] { result = calibrator->ProcessAllHdrRecs(); });
    EXPECT_EQ(result, 14);
    EXPECT_TRUE(calibrator->failed());
    EXPECT_EQ(calibrator->blocks()[0].data, imageAt(0x38100, 0x20)[0].data);
}

TEST_F(DownloadVarnelPlus, ModulesGoOutLowByteFirstOnTheLinksOwnTimeOut) {
    start();
    // The image has 18 bytes but the table's only module has 6, so the rest must not be sent.
    const auto image = imageAt(0x1000, 18);
    int32_t result = -1;
    onClock([&] { result = calibrator->WriteModules(image, varnelPlusTable(4, {0x1000}, {6})); });
    EXPECT_EQ(result, 0);
    const auto calls = wnx.calls();
    // One write announces the length and two carry the data: 6 bytes and 2 of CRC make 8, in
    // chunks of 4.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_NE(calls[0].args.find("type=1 name=24"), std::string::npos) << calls[0].args;
    EXPECT_EQ(calls[0].data, (std::vector<uint8_t>{8, 0, 0, 0}));
    for (size_t i = 1; i < 3; ++i) {
        // The data writes must not carry a time-out of 30000; they run on the one the link already
        // has.
        EXPECT_EQ(calls[i].args.find("timeout=30000"), std::string::npos) << calls[i].args;
        EXPECT_NE(calls[i].args.find("length=4 type=0"), std::string::npos) << calls[i].args;
    }
    std::vector<uint8_t> expected(image[0].data.begin(), image[0].data.begin() + 6);
    const uint16_t crc = util::CrcKermit16(expected.data(), expected.size());
    // The CRC follows the data low byte first, the reverse of the Hobsel order, so 0x1234 would be
    // stored as 0x34, 0x12.
    expected.insert(expected.end(), {uint8_t(crc), uint8_t(crc >> 8)});
    EXPECT_EQ(module.get(0x1000, 8), expected);
    // Progress stays at 98 or below until the jump to 100, so 99 must never be reported.
    for (int32_t percentage : calibrator->progress)
        EXPECT_TRUE(percentage <= 98 || percentage == 100);

    // No modules: nothing written, done.
    start();
    // An empty table counts as success and still ends on 100. The zero write count holds only
    // because start has cleared the calls of the first part.
    onClock([&] { result = calibrator->WriteModules(image, varnelPlusTable(4, {}, {})); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(wnx.count("wnxWrite"), 0u);
    EXPECT_EQ(calibrator->progress.back(), 100);
}

class DownloadVarnelPlusLoad : public DownloadVarnelPlus {
  protected:
    // A module with a program, its words low byte first.
    void moduleWithProgram() {
        module.setName(0xB, {0x0D, 0x60});  // identification word
        module.setName(0x10, {0xEE});       // state byte: ready to prepare
        module.setName(0xD, {0, 0});        // status word
        module.set(0x38044, {1, 2, 3, 4});
        module.setName(0x40, {0x11});
    }
    // The default matches the 0x11 that moduleWithProgram stores under name 0x40, so the header
    // records pass. Any other value makes the compare record fail and gives a load that has to
    // stop.
    void loadable(uint8_t compared = 0x11) {
        calibrator->SetCalibrationData({countRecord(2), "", compareRecord('5', 0x40, {compared})},
                                       varnelPlusTable(0x20, {0x1000}, {0x30}),
                                       imageAt(0x1000, 0x30));
    }
};

TEST_F(DownloadVarnelPlusLoad, LoadsAModuleWithAProgramInItsOrder) {
    start();
    moduleWithProgram();
    loadable();
    EXPECT_EQ(load(), 0);
    EXPECT_FALSE(calibrator->failed());
    // The whole sequence is compared, so an added, missing or moved step fails. The words are the
    // Hobsel ones with their bytes swapped: 0x1D0A goes out as 0A1D and 0x2B16 as 162B. The length
    // 0x32 is 0x30 data bytes plus the CRC, sent as 32 and 18.
    EXPECT_EQ(traffic(), (std::vector<std::string>{
                             "command 20",    // prepare for download
                             "name 11 0A1D",  // download in progress, low byte first
                             "command 10",    // download mode
                             "command 1",     // erase
                             "name 24 32000000", "data 32", "data 18",
                             "name 11 162B",  // memory valid
                             "command 6",     // run the new program
                         }));
    EXPECT_EQ(module.get(0x1000, 2), (std::vector<uint8_t>{2, 7}));
}

TEST_F(DownloadVarnelPlusLoad, AFailedHeaderRecordStopsTheLoadBeforeTheErase) {
    start();
    moduleWithProgram();
    loadable(0x22);
    // ProcessAllHdrRecs may return 0 after a failed record, but the load still refuses with 29.
    // Not even command 20 has gone out by then, so the module keeps its program.
    EXPECT_EQ(load(), 29);
    EXPECT_TRUE(calibrator->failed());
    EXPECT_TRUE(traffic().empty());
    EXPECT_EQ(calibrator->progress.back(), 0);
}

TEST_F(DownloadVarnelPlusLoad, TheDownloadModeIsAskedTwiceUnlessTheModuleRefusedIt) {
    struct Row {
        const char* what;
        int32_t protocol;
        std::vector<int32_t> modeStatuses;  // of command 67's calls, each tried three times
        int32_t result;
        size_t commandsBefore;  // prepare for download, and the key's on J1708
    };
    // The statuses count whole calls, not tries. In the first row {23, 0} becomes three refusals
    // and then one success; in the second, six refusals end the load with 24. On J1708 one refused
    // call is enough, with 14 as its result.
    const Row rows[] = {
        {"J1939, the second try takes", kProtocolJ1939, {23, 0}, 0, 1},
        {"J1939, both fail", kProtocolJ1939, {23, 23}, 24, 1},
        // The module answers its error code: no second try.
        {"J1708, the module tells why", kProtocolJ1708, {23}, 14, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        start(row.protocol, 11);
        moduleWithProgram();
        loadable();
        // These successes are used up by the commands that come before the download mode, so the
        // refusals that follow land on it and not on the preparation.
        for (size_t i = 0; i < row.commandsBefore; ++i) wnx.script("wnxCommand", 0);
        for (int32_t status : row.modeStatuses)
            for (int i = 0; i < (status == 0 ? 1 : 3); ++i) wnx.script("wnxCommand", status);
        EXPECT_EQ(load(), row.result);
        EXPECT_EQ(calibrator->failed(), row.result != 0);
        // The module records only the commands that got through. A full load makes four, 20, 10, 1
        // and 6, however many refusals came between; a failed one leaves just those before the
        // download mode.
        EXPECT_EQ(module.commands.size(), row.result == 0 ? 4u : row.commandsBefore);
    }
}

TEST_F(DownloadVarnelPlusLoad, AProgramWhoseStateSaysBootLoaderIsLoadedAsInDownload) {
    start();
    moduleWithProgram();
    // The identification word still says 0x600D, but the state byte 0xBB overrides it: the
    // calibrator ends up with the boot loader word and variant 2 instead.
    module.setName(0x10, {0xBB});
    loadable();
    EXPECT_EQ(load(), 0);
    EXPECT_EQ(calibrator->ecmIdWord(), uint32_t(kEcmIdBootA));
    EXPECT_EQ(calibrator->ecmVariant(), 2u);
    // No preparation and no first key: the module is in download already.
    const auto seen = traffic();
    ASSERT_FALSE(seen.empty());
    // In the ordinary load command 10 is the third step, after command 20 and the first key. Here
    // it has to be the very first.
    EXPECT_EQ(seen[0], "command 10");
}

}  // namespace
}  // namespace download::test
