// The gas-engine controller's label file and calibrator on the data link: the blocks the file
// gives, the controller's reads, the pieces and their sequence numbers, and the checksums.
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>

#include "calibrator_selection.h"
#include "gcm_fixture.h"
#include "win/debug_output.h"

namespace download::test {
namespace {

// A label record's text after its '#': count, address, type, then the data bytes.
std::string record(uint16_t address, uint8_t type, const std::vector<uint8_t>& data = {}) {
    // The eight digits of the head and the closing null fit in 16 bytes. record(0x0100, 0,
    // counting(3)) gives "03010000000102": count 03, address 0100, type 00, then the data. The
    // count stays two digits wide only up to 255 data bytes.
    char head[16];
    std::snprintf(head, sizeof head, "%02X%04X%02X", unsigned(data.size()), address, type);
    std::string text = head;
    // The head has already been copied into the text, so its buffer can take each byte's two
    // digits in turn.
    for (uint8_t byte : data) {
        std::snprintf(head, sizeof head, "%02X", byte);
        text += head;
    }
    return text;
}

// The values rise by one from the given start and wrap after 0xFF. counting(15) followed by
// counting(10, 15) equals counting(25), so two joined records can be checked against one call.
std::vector<uint8_t> counting(size_t length, uint8_t from = 0) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(from + i);
    return bytes;
}

// Container 0x0102 with kind-1 checksum 0x1234: block 0 of 25 bytes from two records, block 1
// of 3 bytes after a gap.
const std::string kOtherContainer = "000000100999000000001111";
// After the eight-digit head come container 0102, the value 00ABCDEF and the checksums 1234, 5678
// and 7777, which the image gives back as kinds 1, 2 and 4.
const std::string kContainer = "00000010010200ABCDEF123456787777";
// Decoys surround the wanted data: another container with a record at 0x0050, a second header for
// 0x0102 with checksums of 0x9999, and a record at 0x0300 behind the type 01 record that ends the
// section. None of them may reach the blocks or the checksums.
const std::vector<std::string> kCalibrationFile = {
    kOtherContainer,
    record(0x0050, 0x00, {0xEE}),
    kContainer,
    record(0x0100, 0x00, counting(15)),
    record(0x010F, 0x00, counting(10, 15)),
    "00000010010200000000999999999999",
    record(0x0200, 0x00, {0xA0, 0xA1, 0xA2}),
    record(0x0000, 0x01),
    record(0x0300, 0x00, {0xFF}),
};

// Label header: five unused values, containers' checksum 0x0203, label data's 0x0405.
const std::string kLabelHeader =
    "0000001100010002000300000004000000050203"
    "0405";

using DownloadGcmLabelFile = GcmFixture;

// Making the calibrator changes the settings object it is given. Options 5 and 77 become 9 and 240
// on J1708 but stay as they were on J1939, so the getters are read only after the calibrator
// exists.
TEST(DownloadGcmSelection, TypeFortySixMakesTheControllerCalibratorWithItsSettings) {
    struct Row {
        int32_t protocol;
        int32_t option2;
        int32_t option1;
    };
    for (const Row& row : {Row{kProtocolJ1708, 9, 240}, Row{kProtocolJ1939, 5, 77}}) {
        CCalibrationSettings each;
        each.SetEcmType(46);
        each.SetDataLinkProtocol(row.protocol);
        each.SetFamilyOption2(5);
        each.SetFamilyOption1(77);
        auto calibrator = MakeCalibrator(CalibratorClassOf(46), &each, nullptr);
        // The checks below call through this pointer, so a missing calibrator or one of another
        // class has to stop the test here.
        ASSERT_NE(dynamic_cast<CCalibrateGCM*>(calibrator.get()), nullptr);
        EXPECT_EQ(calibrator->GetEcmName(), u"Woodward GCM");
        EXPECT_EQ(calibrator->auditTrailValue(), 0u);
        EXPECT_TRUE(calibrator->noKeyDialog());
        EXPECT_FALSE(calibrator->dialogPending());
        EXPECT_EQ(each.GetFamilyOption2(), row.option2);
        EXPECT_EQ(each.GetFamilyOption1(), row.option1);
    }
}

TEST_F(DownloadGcmLabelFile, ContinuingRecordsFormOneBlockAndTheFirstMatchingHeaderCounts) {
    writeLabelFile(kCalibrationFile);
    CCalibrationImageWoodWard image;
    ASSERT_TRUE(image.SetSettings(&settings));
    // The container number picks the header and the second argument is the checksum kind. The
    // header must match 0x0102, so the container 0x0999 ahead of it is passed over with its data.
    ASSERT_EQ(image.LoadCalibration(0x0102, 1), 0);
    WoodWardBlocks blocks;
    image.GetCalibrationBlocks(blocks);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].start, 0x0100u);
    // The end is exclusive: 0x0100 plus 15 and 10 bytes is 0x0119. The second record starts at
    // 0x010F, exactly where the first stops, and that is what joins them.
    EXPECT_EQ(blocks[0].end, 0x0119u);
    EXPECT_EQ(blocks[0].byteCount, 25u);
    EXPECT_EQ(std::vector<uint8_t>(blocks[0].bytes.begin(), blocks[0].bytes.end()), counting(25));
    EXPECT_EQ(blocks[1].number, 1u);
    EXPECT_EQ(blocks[1].start, 0x0200u);
    EXPECT_EQ(blocks[1].bytes, "\xA0\xA1\xA2");
    // These values come from the first header for 0x0102. Had the repeated header replaced it, the
    // value would be 0 and the checksums 0x9999.
    EXPECT_EQ(image.containerValue(), 0x00ABCDEFu);
    EXPECT_EQ(image.GetChecksum(1), 0x1234);
    EXPECT_EQ(image.GetChecksum(2), 0x5678);
    EXPECT_EQ(image.GetChecksum(4), 0x7777);
    // The kinds with a checksum are 1, 2 and 4, so 3 is not the third checksum but a kind without
    // one, which gives 0.
    EXPECT_EQ(image.GetChecksum(3), 0);
}

TEST_F(DownloadGcmLabelFile, BadFilesAndRecordsGiveTheirCodes) {
    struct Row {
        const char* what;
        std::vector<std::string> records;
        const char* lead;
        bool listed;  // the label file in the list at all
        int32_t code;
    };
    // Where a fault stands decides the code. A malformed head gives 45 while the container's
    // header is still being sought, even if a good header follows, and 20 once the header has been
    // found. Count 03 with two data bytes also gives 20.
    const Row rows[] = {
        {"no name at the index", {kContainer}, "#", false, 2},
        {"first word without '#'", {kContainer}, "X#", true, 26},
        {"leading blanks before '#'", {kContainer, record(0x10, 0, {1})}, " \r\n#", true, 0},
        {"no container header", {record(0x10, 0, {1}), record(0, 1)}, "#", true, 45},
        {"another container only", {kOtherContainer}, "#", true, 45},
        {"header with two values", {"00000010010200ABCDEF"}, "#", true, 45},
        {"bad head before the header", {"0000XY10", kContainer}, "#", true, 45},
        {"bad head after the header", {kContainer, "01G00000AA"}, "#", true, 20},
        {"data record short of its bytes", {kContainer, "03001000AABB"}, "#", true, 20},
        {"data byte not hex", {kContainer, "020010000AZZ"}, "#", true, 20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        writeLabelFile(row.records, row.lead);
        // This replaces the list that names the label file, so it has to come after the file is
        // written. With a single name left there is nothing at index 1.
        if (!row.listed) settings.SetCalibrationFileList(u"a.cal");
        CCalibrationImageWoodWard image;
        image.SetSettings(&settings);
        EXPECT_EQ(image.LoadCalibration(0x0102, 1), row.code);
    }
    // A list entry naming no file that exists.
    settings.SetCalibrationFileList(u"a.cal, missing.lab");
    CCalibrationImageWoodWard image;
    image.SetSettings(&settings);
    EXPECT_EQ(image.LoadCalibration(0x0102, 1), 15);
    // Label data is optional: the same missing file that fails LoadCalibration with 15 is no error
    // for LoadLabels.
    EXPECT_EQ(image.LoadLabels(1), 0);
    EXPECT_FALSE(image.SetSettings(nullptr));
}

TEST_F(DownloadGcmLabelFile, LabelsSplitAtTheFirstSectionEndAfterTheirHeader) {
    // The record at 0x0010 and the header without values come before the full label header and
    // count for nothing. The unreadable "zz" is skipped, unlike in LoadCalibration, where a bad
    // head after the header is an error.
    writeLabelFile({record(0x0010, 0x00, {0x99}), "00000011", kLabelHeader,
                    record(0x0000, 0x00, {1, 2}), record(0x0002, 0x00, {3}), record(0x0000, 0x01),
                    record(0x0040, 0x00, {4}), "zz", record(0x0000, 0x01),
                    record(0x0041, 0x00, {5})});
    CCalibrationImageWoodWard image;
    image.SetSettings(&settings);
    ASSERT_EQ(image.LoadLabels(1), 0);
    WoodWardBlocks containers, data;
    image.GetContainerBlocks(containers);
    image.GetLabelDataBlocks(data);
    ASSERT_EQ(containers.size(), 1u);
    EXPECT_EQ(containers[0].bytes, "\x01\x02\x03");
    // Only the first type 01 record separates containers from label data. The second one leaves
    // 0x0040 and 0x0041 in the same part, and as their addresses follow on they form one block.
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].start, 0x0040u);
    EXPECT_EQ(data[0].bytes, "\x04\x05");
    EXPECT_EQ(image.GetLabelChecksum(1), 0x0203u);
    EXPECT_EQ(image.GetLabelChecksum(2), 0x0405u);
    EXPECT_EQ(image.GetLabelChecksum(3), 0u);

    // The same image object is loaded again, and the first word is checked on this load too.
    writeLabelFile({kLabelHeader}, "x#");
    EXPECT_EQ(image.LoadLabels(1), 26);
}

class DownloadGcmSend : public GcmFixture {
  protected:
    // Send on the clock; the debug lines it wrote.
    std::vector<std::string> send(bool& succeeded) {
        std::mutex mutex;
        std::vector<std::string> lines;
        // Only lines about checksums are kept, so other debug output can't upset the exact
        // comparisons. The sink is declared after the mutex and the list because it refers to both
        // and must be destroyed before them.
        win::ScopedDebugSink sink([&](std::string_view text) {
            std::lock_guard lock(mutex);
            if (text.find("Checksum") != std::string_view::npos) lines.emplace_back(text);
        });
        onClock([&] { succeeded = calibrator->Send(); });
        return lines;
    }
};

TEST_F(DownloadGcmSend, BlocksGoOutInPiecesOfTenAfterTheFirstBlocksAnnouncement) {
    writeLabelFile(kCalibrationFile);
    start();
    bool succeeded = false;
    // Equal checksums write no line at all.
    EXPECT_TRUE(send(succeeded).empty());
    EXPECT_TRUE(succeeded);
    EXPECT_FALSE(calibrator->failed());
    EXPECT_EQ(calibrator->identification(), "GCM-1");
    EXPECT_EQ(calibrator->containerNumber(), 0x0102);
    EXPECT_EQ(calibrator->checksumKind(), 1);
    EXPECT_EQ(calibrator->controllerChecksum(), 0x1234);
    // The 25 bytes go as 10, 10 and 5, at 0x0100, 0x010A and 0x0114. The sequence number runs on
    // into the second block, whose piece is number 4 and has no announcement of its own.
    EXPECT_EQ(traffic(), (std::vector<std::string>{"prepare", "announce 0100", "piece 0100 10 1",
                                                   "piece 010A 10 2", "piece 0114 5 3",
                                                   "piece 0200 3 4", "checksum"}));
    EXPECT_EQ(controller.get(0x0100, 25), counting(25));
}

TEST_F(DownloadGcmSend, AChecksumMismatchIsOnlyWrittenToTheDebugger) {
    writeLabelFile(kCalibrationFile);
    // Item 7 answers the checksum read, high byte first, so the controller now reports 0x4321
    // against the file's 0x1234.
    controller.items[7] = {0x43, 0x21};
    start();
    bool succeeded = false;
    EXPECT_EQ(send(succeeded),
              (std::vector<std::string>{
                  "Checksum of downloaded GCM data doesnt match that in cal file.\n"}));
    EXPECT_TRUE(succeeded);
    EXPECT_FALSE(calibrator->failed());
}

TEST_F(DownloadGcmSend, AReadThatGivesNothingOrABadFileFailsTheDownload) {
    struct Row {
        const char* what;
        uint32_t silentItem;  // 0: every item answers
        std::vector<std::string> file;
        std::vector<std::string> traffic;
    };
    // The first four rows fail before anything is sent, so their traffic is empty. The checksum is
    // read last, so that row shows the whole transfer and still fails.
    const Row rows[] = {
        {"identification", 4, kCalibrationFile, {}},
        {"container number", 5, kCalibrationFile, {}},
        {"checksum kind", 10, kCalibrationFile, {}},
        {"no header for the container", 0, {kOtherContainer}, {}},
        {"checksum",
         7,
         kCalibrationFile,
         {"prepare", "announce 0100", "piece 0100 10 1", "piece 010A 10 2", "piece 0114 5 3",
          "piece 0200 3 4", "checksum"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        writeLabelFile(row.file);
        // Erasing item 0 changes nothing, which is how the row with a bad file keeps all its
        // answers.
        controller.items.erase(row.silentItem);
        controller.log.clear();
        start();
        // Starting from true shows that the false comes from Send.
        bool succeeded = true;
        send(succeeded);
        EXPECT_FALSE(succeeded);
        EXPECT_TRUE(calibrator->failed());
        EXPECT_EQ(traffic(), row.traffic);
        // The erased item has to be put back, or the next row would fail at this row's read
        // instead of its own.
        controller.items = {{4, {'G'}}, {5, {0x01, 0x02}}, {10, {1}}, {7, {0x12, 0x34}}};
    }
}

TEST_F(DownloadGcmSend, RunReachesTheControllerAtItsAddressAndReportsAFailedDownloadInFailed) {
    writeLabelFile(kCalibrationFile);
    start();
    int32_t result = -1;
    onClock([&] { result = calibrator->Run(); });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(calibrator->failed());
    EXPECT_EQ(calibrator->communicator().GetRemoteAddress(), 175);
    EXPECT_EQ(settings.GetFamilyOption2(), 9);

    controller.items.erase(4);
    start();
    onClock([&] { result = calibrator->Run(); });
    // Run gives 0 although the download failed, so a caller has to look at failed() as well as the
    // result.
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(calibrator->failed());

    start();
    // The eight scripted refusals cover the repeated tries to open the device. Item 4 is still
    // missing, but that alone gave 0 above, so the 11 comes from the failed open.
    for (int i = 0; i < 8; ++i) wnx.script("wnxOpenDevice", 7);
    onClock([&] { result = calibrator->Run(); });
    EXPECT_EQ(result, 11);
    EXPECT_TRUE(calibrator->failed());
}

class DownloadGcmLabels : public DownloadGcmSend {
  protected:
    int32_t download(uint16_t kind, std::vector<std::string>& lines) {
        std::mutex mutex;
        win::ScopedDebugSink sink([&](std::string_view text) {
            std::lock_guard lock(mutex);
            if (text.find("Checksum") != std::string_view::npos) lines.emplace_back(text);
        });
        int32_t result = -1;
        onClock([&] { result = calibrator->DownloadLabels(kind); });
        return result;
    }
};

TEST_F(DownloadGcmLabels, TheControllersChecksumDecides) {
    struct Row {
        const char* what;
        uint16_t kind;
        std::optional<uint16_t> checksum;  // none: nothing answered
        int32_t result;
        std::vector<std::string> lines;
    };
    // The debug line prints both checksums in decimal: 0x0203 is 515 and 0x0405 is 1029. A
    // controller that does not answer counts as 0, which differs from the file's 515 and so gives
    // 42.
    const Row rows[] = {
        {"containers equal",
         1,
         0x0203,
         0,
         {"DownloadLabels :: Checksum_in_cal=515 Checksum_in_ECM=515\n"}},
        {"label data equal",
         2,
         0x0405,
         0,
         {"DownloadLabels :: Checksum_in_cal=1029 Checksum_in_ECM=1029\n"}},
        {"label data different",
         2,
         0x0203,
         42,
         {"DownloadLabels :: Checksum_in_cal=1029 Checksum_in_ECM=515\n",
          "Checksum match failure.\n"}},
        {"nothing answered",
         1,
         std::nullopt,
         42,
         {"DownloadLabels :: Checksum_in_cal=515 Checksum_in_ECM=0\n",
          "Checksum match failure.\n"}},
    };
    // Twelve container bytes are just enough to need a second piece.
    writeLabelFile({kLabelHeader, record(0x0000, 0x00, counting(12)), record(0x0000, 0x01),
                    record(0x0040, 0x00, {4})});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        start();
        // The label file has to be loaded before DownloadLabels, which takes its blocks and the
        // checksum to compare from it.
        ASSERT_EQ(calibrator->LoadLabelFile(), 0);
        controller.checksum = row.checksum;
        controller.log.clear();
        std::vector<std::string> lines;
        EXPECT_EQ(download(row.kind, lines), row.result);
        EXPECT_EQ(lines, row.lines);
    }
    // The containers went as 10 and 2 bytes after their announcement.
    start();
    calibrator->LoadLabelFile();
    controller.log.clear();
    std::vector<std::string> lines;
    download(1, lines);
    EXPECT_EQ(traffic(), (std::vector<std::string>{"announce 0000", "piece 0000 10 1",
                                                   "piece 000A 2 2", "checksum"}));
}

TEST_F(DownloadGcmLabels, WithoutALabelFileNothingIsSentAndAZeroChecksumMatches) {
    settings.SetCalibrationFileList(u"a.cal");
    start();
    EXPECT_EQ(calibrator->LoadLabelFile(), 0);
    onClock([&] { calibrator->communicator().InitializeWnx(false); });
    // With no label file the expected checksum is 0, and a missing answer also counts as 0, so the
    // two match. Any other answer, such as 0x0001 below, gives 42.
    controller.checksum = std::nullopt;
    std::vector<std::string> lines;
    EXPECT_EQ(download(2, lines), 0);
    EXPECT_EQ(traffic(), (std::vector<std::string>{"checksum"}));
    controller.checksum = 0x0001;
    EXPECT_EQ(download(2, lines), 42);
}

}  // namespace
}  // namespace download::test
