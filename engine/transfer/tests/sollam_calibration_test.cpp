// The Sollam engine on ecmsim's Sollam module: a blank module, the states an earlier download
// leaves, the EE end, the pieces through the RAM buffer, the read-back, refusals, the run
// location, the security check and uploads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel_testsupport/log_capture.h"
#include "sollam_fixtures.h"
#include "trace_records.h"
#include "transfer/yorl_messages.h"
#include "win/debug_output.h"

namespace transfer::test {
namespace {

// Drives CSollamCalibration through whole downloads, run-location reads and uploads against a
// simulated module, and judges it by what reached that module. A download test prepares image and
// module with calibration(), bends the module's state, then calls download(), which leaves the
// engine in calibration_ for its final state to be read. The evidence is the recorded commands,
// copied word counts, sleeps, raised errors and EE bytes. Table tests reuse one fixture for all
// their rows, so each row calls freshCalibration() or sets again what an earlier row changed. The
// run-location and upload tests build their own engine over a device instead.
class TransferSollamDownload : public TransferSollamTest {};

TEST_F(TransferSollamDownload, ABlankModuleIsWrittenAndReinitialised) {
    // The capture has to exist before the download starts, because the trace records checked at
    // the end are taken from its text.
    kernel::testsupport::LogCapture log;
    const BlockBytes image = calibration(0x8040);
    sollam.makeBlank();
    ASSERT_EQ(download(), S_OK);

    EXPECT_EQ(calibration_->downloadState(), SollamState::Finished);
    // The re-initialisation entry is cleared first and given the word before the restart.
    const auto reinit = writesTo(0x4042);
    ASSERT_EQ(reinit.size(), 2u);
    EXPECT_EQ(reinit[0].data, (BlockBytes{0, 0}));
    const uint16_t w = constants.reinitialisationWord;
    EXPECT_EQ(reinit[1].data, (BlockBytes{uint8_t(w), uint8_t(w >> 8)}));
    // No copy of the parameter area before the parameter block: its 2 words come first.
    EXPECT_EQ(copiedWords().front(), 2u);
    // A blank module gets neither MFP_RUN_BOOT_LOADER nor MFP_STOP_BROADCAST, which a calibrated
    // module is given between its two runs. MFP_STOP_EXECUTION comes last, as it also does for a
    // faulty checksum after an interrupted download.
    EXPECT_EQ(commands(), (std::vector<int32_t>{MFP_RUN_DEF_CODE_AND_DATA, MFP_STOP_EXECUTION}));
    EXPECT_EQ(clock.sleeps(), (std::vector<uint32_t>{2000}));
    // The image's checksum address is 0x8040 and the EE starts at 0x8000, so the bytes compared
    // are the 0x40 that lie before the checksum word.
    EXPECT_EQ(sollam.ee(0x40), BlockBytes(image.begin(), image.begin() + 0x40));
    EXPECT_EQ(sollam.footprint(), ecmsim::kSollamFootprintClear);
    EXPECT_FALSE(sollam.checksumFault());
    // Each operation the download ran opened its trace record.
    const std::vector<std::string> traces = traceRecords(log.text(), "SollamCalibration");
    for (const char* operation :
         {"XferProcess", "checkMotorolaTestPattern", "getMfpParamValue", "putMfpParamValue",
          "processMfpCommand", "writeBlockToEE", "compareEEBlockToCal"})
        EXPECT_TRUE(traced(traces, std::string("CSollamCalibration::") + operation)) << operation;
}

// Two flags choose the path. With the footprint clear the engine first gives
// MFP_RUN_DEF_CODE_AND_DATA; with it set, that first run is left out and the sequence starts at
// the boot loader. A checksum fault adds a closing MFP_STOP_EXECUTION, but only where the
// footprint was already set. A fault without a footprint ends in failure after the first command,
// with the EE written and the footprint left set.
TEST_F(TransferSollamDownload, TheStateAnEarlierDownloadLeftDecidesTheSequence) {
    struct Row {
        const char* what;
        bool footprint, fault;
        HRESULT hr;
        SollamState state;
        std::vector<int32_t> commands;
        uint16_t footprintAfter;
    } rows[] = {
        {"a calibrated module",
         false,
         false,
         S_OK,
         SollamState::Finished,
         {MFP_RUN_DEF_CODE_AND_DATA, MFP_RUN_BOOT_LOADER, MFP_STOP_BROADCAST,
          MFP_RUN_DEF_CODE_AND_DATA},
         ecmsim::kSollamFootprintClear},
        {"an interrupted download with a checksum fault",
         true,
         true,
         S_OK,
         SollamState::Finished,
         {MFP_RUN_BOOT_LOADER, MFP_STOP_BROADCAST, MFP_RUN_DEF_CODE_AND_DATA, MFP_STOP_EXECUTION},
         ecmsim::kSollamFootprintClear},
        {"a calibrated module with a checksum fault",
         false,
         true,
         E_FAIL,
         SollamState::Failed,
         {MFP_RUN_DEF_CODE_AND_DATA},
         ecmsim::kSollamFootprintSet},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        freshCalibration();
        const BlockBytes image = calibration(0x8040);
        sollam.setFootprint(row.footprint);
        sollam.setChecksumFault(row.fault);
        // The list collects errors across downloads, so without this the front entry could belong
        // to an earlier row.
        raised.clear();
        EXPECT_EQ(download(), row.hr);
        EXPECT_EQ(calibration_->downloadState(), row.state);
        EXPECT_EQ(commands(), row.commands);
        EXPECT_EQ(sollam.footprint(), row.footprintAfter);
        // The EE is written in every case.
        EXPECT_EQ(sollam.ee(0x40), BlockBytes(image.begin(), image.begin() + 0x40));
        if (FAILED(row.hr)) {
            ASSERT_FALSE(raised.empty());
            EXPECT_EQ(raised.front(), "Sollam EE checksum fault not cleared.");
        }
    }
}

// With faultClears off the module keeps its fault through every restart, so the engine must give
// up by itself rather than loop.
TEST_F(TransferSollamDownload, AChecksumFaultThatStaysFailsAfterThreeRounds) {
    calibration(0x8040);
    sollam.setChecksumFault(true);
    // The footprint is what leads to the restart rounds: with a fault alone the download fails
    // before any MFP_STOP_EXECUTION is given, and the count of 3 below would be 0.
    sollam.setFootprint(true);
    faultClears = false;
    EXPECT_EQ(download(), E_FAIL);
    EXPECT_EQ(calibration_->downloadState(), SollamState::Failed);
    ASSERT_FALSE(raised.empty());
    EXPECT_EQ(raised.front(), "Sollam EE checksum fault not cleared.");
    const auto given = commands();
    EXPECT_EQ(std::count(given.begin(), given.end(), int32_t(MFP_STOP_EXECUTION)), 3);
    // This counts the sleeps of the whole download, not only those of one round, so a wait added
    // anywhere in the sequence changes it.
    EXPECT_EQ(clock.sleeps().size(), 90u);
}

// The expected end is two bytes past the higher of the module's last word and the checksum address
// 0x8040. A last word of 0x803E gives way to 0x8040 and yields 0x8042, while 0x8060 is higher and
// yields 0x8062.
TEST_F(TransferSollamDownload, TheEeEndIsTheModulesUnlessBelowTheChecksumAddress) {
    struct Row {
        uint32_t lastWord, eeEnd;
    } rows[] = {{0x803E, 0x8042}, {0x8040, 0x8042}, {0x8060, 0x8062}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lastWord);
        freshCalibration();
        calibration(0x8040, 0x100, row.lastWord);
        EXPECT_EQ(download(), S_OK);
        EXPECT_EQ(calibration_->eeEnd(), row.eeEnd);
        // The parameter block: 0x8000 and the EE end, least significant byte first.
        const auto block = CurrentSollamProcessValues().parameterBlock;
        // For an end of 0x8062 the four bytes are 00 80 62 80.
        EXPECT_EQ(block, (std::array<uint8_t, 4>{0x00, 0x80, uint8_t(row.eeEnd),
                                                 uint8_t(row.eeEnd >> 8)}));
    }
}

// The range runs from 0x8000 to 0xB000, which is 0x3000 bytes or 0x1800 words. A buffer of 0x1400
// bytes takes 0xA00 words at a time, leaving 0x400 for the third piece. A buffer of 0x13FF bytes
// is rounded down to 0x9FF whole words, so two pieces cover 0x13FE words and the last one carries
// 0x402.
TEST_F(TransferSollamDownload, TheRangeGoesThroughTheRamBufferPieceByPiece) {
    struct Row {
        uint32_t bufferSize;
        std::vector<uint32_t> pieceWords;
    } rows[] = {{0x1400, {0xA00, 0xA00, 0x400}}, {0x13FF, {0x9FF, 0x9FF, 0x402}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bufferSize);
        freshCalibration();
        const BlockBytes image = calibration(0xB000, 0x3100);
        sollam.setRamBuffer(0xD000, uint16_t(row.bufferSize));
        EXPECT_EQ(download(), S_OK);
        EXPECT_EQ(calibration_->downloadState(), SollamState::Finished);
        // Parameter area copy, parameter block, footprint set, the pieces, footprint cleared.
        std::vector<uint32_t> expected = {row.bufferSize / 2, 2, 1};
        expected.insert(expected.end(), row.pieceWords.begin(), row.pieceWords.end());
        expected.push_back(1);
        // The whole list is compared in order, so the footprint's single word must come before the
        // first piece and again after the last one.
        EXPECT_EQ(copiedWords(), expected);
        EXPECT_LE(std::ranges::max(chunkLengths()), 128);
        // Every byte of the range reaches the EE, also with an odd buffer size.
        EXPECT_EQ(sollam.ee(0x3000), BlockBytes(image.begin(), image.begin() + 0x3000));
    }
}

// The longer lengths keep a closing piece of 6 and shorten the one before it: 30 is read as 14, 10
// and 6, and 34 as 14, 14 and 6. A length of 16 does not follow this and is read as 14 and 2.
TEST_F(TransferSollamDownload, TheReadBackComesInPiecesOfFourteenAndEndsWithSix) {
    struct Row {
        uint32_t length;
        std::vector<int32_t> reads;
    } rows[] = {{30, {14, 10, 6}}, {34, {14, 14, 6}}, {20, {14, 6}}, {16, {14, 2}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        freshCalibration();
        calibration(kSollamEe + row.length);
        EXPECT_EQ(download(), S_OK);
        EXPECT_EQ(calibration_->downloadState(), SollamState::Finished);
        std::vector<int32_t> reads;
        // Reads made before the first scratch pad write do not belong to the read-back and are
        // left out. The flag is never cleared, so a second comparison pass would show up as extra
        // pieces.
        bool written = false;
        for (const auto& call : module.calls()) {
            if (call.type == BRASTLE_COMMAND && call.mfpType == MFP_WRITE_SCRATCH_PAD)
                written = true;
            // The address limits keep out reads of the module's other entries and of the checksum
            // word, which sits at kSollamEe + length.
            if (written && call.type == BRASTLE_READ && call.mfpType == MFP_GET_DATA_BY_ADDR &&
                call.address >= kSollamEe && call.address < kSollamEe + row.length) {
                reads.push_back(call.length);
            }
        }
        EXPECT_EQ(reads, row.reads);
    }
}

TEST_F(TransferSollamDownload, AWriteThatDoesNotReadBackTwiceFails) {
    calibration(0x8040);
    // The address lies at offset 0x21 of the 0x40 bytes written, so the comparison with the image
    // is bound to meet it.
    stuckEeByte = 0x8021;
    EXPECT_EQ(download(), E_FAIL);
    EXPECT_EQ(calibration_->downloadState(), SollamState::Failed);
    ASSERT_FALSE(raised.empty());
    EXPECT_EQ(raised.front(), "Sollam EE verification failed.");
    // The footprint is cleared only after a good write, so a failed one leaves the mark by which
    // the next download recognises an interrupted one.
    EXPECT_EQ(sollam.footprint(), ecmsim::kSollamFootprintSet);
    // Only the run before the write: no restart after it.
    const auto given = commands();
    EXPECT_EQ(std::count(given.begin(), given.end(), int32_t(MFP_RUN_DEF_CODE_AND_DATA)), 1);
}

// The order of the rows matters: the last one relies on the odd buffer address that the row before
// it left behind. The two address errors differ only in "/ odd" and "or odd", which tells the
// calibrated path from the blank one.
TEST_F(TransferSollamDownload, AModuleThatMayNotBeWrittenIsRefused) {
    struct Row {
        const char* what;
        std::function<void()> arrange;
        const char* protocol;
        std::string text;
    } rows[] = {
        {"32-bit protocol", [] {}, "BRASTLE_MFPJ1708_32", "Unknown Protocol Selected for Sollam."},
        {"wrong identifier", [this] { sollam.setIdentifier(0x1234); }, "BRASTLE_MFPJ1708_16",
         "Failed to find a valid QRN_ID for Sollam."},
        {"engine running", [this] { sollam.setSpeeds(600, 0); }, "BRASTLE_MFPJ1708_16",
         "Engine Speed or Vehicle Speed is not 0"},
        {"vehicle moving", [this] { sollam.setSpeeds(0, 12); }, "BRASTLE_MFPJ1708_16",
         "Engine Speed or Vehicle Speed is not 0"},
        {"odd RAM buffer", [this] { sollam.setRamBuffer(0xD001, 0x1400); }, "BRASTLE_MFPJ1708_16",
         "Abort - RAM & EE Addresses are not consistantly even / odd!"},
        // The odd buffer address stays the process's, which a blank module is written with.
        {"blank module after it", [this] { sollam.makeBlank(); }, "BRASTLE_MFPJ1708_16",
         "Abort - RAM & EE Addresses are not consistantly even or odd!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        freshCalibration();
        calibration(0x8040);
        // Identifier and speeds are put back before arrange() runs. Otherwise the wrong identifier
        // or the engine speed of an earlier row would cause the refusal, and done afterwards it
        // would undo the row's own change.
        sollam.setIdentifier(constants.identifiers[1]);
        sollam.setSpeeds(0, 0);
        row.arrange();
        raised.clear();
        EXPECT_EQ(download(row.protocol), E_FAIL);
        ASSERT_FALSE(raised.empty());
        // The front of the list is the error raised first, the cause; the back is the outermost
        // record, added as the failure leaves XferProcess.
        EXPECT_EQ(raised.front(), row.text);
        EXPECT_EQ(raised.back(), "CSollamCalibration::XferProcess");
    }
}

TEST_F(TransferSollamDownload, AnUnsecuredModulesPasswordGoesToTheDeviceOnly) {
    struct Row {
        const char* what;
        bool unsecured;
        std::string password;
    } rows[] = {{"secured", false, ""}, {"unsecured phase 4", true, "Qx7pw"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        freshCalibration();
        calibration(0x8040);
        // Emptied for each row, so that a password found on the device afterwards was put there by
        // this download.
        module.setPassword("");
        // The module holds the password in both rows, so the secured row also shows that it is not
        // handed over when it is not needed.
        sollam.setSecurity(4, !row.unsecured, "Qx7pw");
        std::string debugText;
        {
            // The sink lives only for the inner block, so the text holds what was written during
            // the download and nothing from the checks.
            win::ScopedDebugSink sink([&](std::string_view text) { debugText += text; });
            EXPECT_EQ(download(), S_OK);
        }
        EXPECT_EQ(calibration_->downloadState(), SollamState::Finished);
        EXPECT_EQ(module.password(), row.password);
        // Searching for the first three characters also catches a password that was cut short or
        // partly masked.
        EXPECT_EQ(debugText.find("Qx7"), std::string::npos);
        for (const auto& message : messages())
            EXPECT_EQ(message.text.find("Qx7"), std::string::npos);
    }
}

class TransferSollamRunLocation : public TransferSollamTest {};

// Both ranges leave out their first address. At 0x8000 the module is therefore not in its EE range
// and counts as boot loader (1), unless the RAM buffer starts lower: from 0x7F00 with 0x1400 bytes
// it reaches 0x9300 and the answer is 4.
TEST_F(TransferSollamRunLocation, TheExecutionAddressNamesWhereTheModuleRuns) {
    struct Row {
        uint32_t executing, ramAddress;
        bool readFails;
        int32_t location;
    } rows[] = {
        {0x8800, 0xD000, false, 3}, {0xD100, 0xD000, false, 4}, {0x7000, 0xD000, false, 1},
        {0x8000, 0xD000, false, 1}, {0x8000, 0x7F00, false, 4}, {0x8800, 0xD000, true, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.executing);
        sollam.setCalibrationRange(0x8000, 0x9000);
        sollam.setExecutionAddress(uint16_t(row.executing));
        sollam.setRamBuffer(uint16_t(row.ramAddress), 0x1400);
        if (row.readFails) module.failRequest({BRASTLE_READ, 0x406C}, 1, {S_OK, 0, REQUEST_FAIL});
        CSollamCalibration calibration(&job_);
        auto destination =
            serverOver(module.deviceWithConfiguration(j1708Configuration()).as<IDispatch>().get());
        calibration.SetDestination(destination.get());
        int32_t location = 0;
        // A refused read of the execution address is still S_OK here, with 5 for an unknown place,
        // so callers must look at the location and not only at the result.
        EXPECT_EQ(calibration.GetRunLocation(&location), S_OK);
        EXPECT_EQ(location, row.location);
    }
}

class TransferSollamUpload : public TransferSollamTest {};

TEST_F(TransferSollamUpload, OnlyAModuleRunningFromEeOrRamIsUploaded) {
    // The expected texts carry a run of thirteen spaces in mid-sentence, and the comparison is
    // exact.
    const std::string blanks(13, ' ');
    struct Row {
        uint32_t executing;
        bool readFails;
        std::string text;
    } rows[] = {
        {0x8800, false, ""},
        {0xD100, false, ""},
        {0x7000, false,
         "Calibration upload cannot proceed because ECM is running from" + blanks + "boot loader."},
        {0x8800, true,
         "Calibration upload cannot proceed because ECM run location is" + blanks + "unknown."},
    };
    // The block's place: the words at ECM_XSUM + 4 and + 6, least significant first.
    moduleItem("ECM_XSUM", tagQzSymbolicType::SymDataBlock, {0, 0, 0, 0, 0x00, 0x40, 0x40, 0x40});
    moduleItem("E2_START", tagQzSymbolicType::SymInteger, {0x00, 0x80, 0, 0});
    moduleItem("ECM_RAM", tagQzSymbolicType::SymInteger, {0x00, 0x90, 0, 0});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.executing);
        sollam.setCalibrationRange(0x8000, 0x9000);
        sollam.setExecutionAddress(uint16_t(row.executing));
        if (row.readFails) module.failRequest({BRASTLE_READ, 0x406C}, 1, {S_OK, 0, REQUEST_FAIL});
        // Messages pile up over the rows, so the search further down starts from this count.
        const std::size_t before = messages().size();
        CSollamCalibration calibration(&job_);
        auto source =
            serverOver(module.deviceWithConfiguration(j1708Configuration()).as<IDispatch>().get());
        calibration.SetSource(source.get());
        calibration.SetMsgGroup(3);
        const auto file = folder / "sollam.cal";
        // A file left by an earlier successful row would make the existence check pass without a
        // new upload.
        std::filesystem::remove(file);
        if (row.text.empty()) {
            EXPECT_EQ(calibration.ExecuteUpload(file.string()), S_OK);
            EXPECT_TRUE(std::filesystem::exists(file));
            continue;
        }
        // The upload's own result is dropped here, because a refusal is judged by the chain of
        // errors it raised.
        const auto chain = chainOf(raisedBy([&] { calibration.ExecuteUpload(file.string()); }));
        ASSERT_FALSE(chain.empty());
        EXPECT_EQ(chain.front(), row.text);
        const auto posted = messages();
        const bool diagnosed =
            std::any_of(posted.begin() + std::ptrdiff_t(before), posted.end(),
                        [](const auto& message) { return message.identifier == 261; });
        // Message 261 goes with the boot loader refusal only, 0x7000 being the one such row; an
        // unknown location is refused without it.
        EXPECT_EQ(diagnosed, row.executing == 0x7000);
    }
}

}  // namespace
}  // namespace transfer::test
