// The Pavrik engine on the module double over J1708: the requests from the stop broadcast to the
// final status, the branches the module's status and run location take, its refusals, the run
// location read from the status word, and uploads.
#include "transfer/pavrik_calibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "mfp_family_fixtures.h"
#include "trace_records.h"
#include "transfer/configuration_setting.h"
#include "transfer/yorl_messages.h"

namespace transfer::test {
namespace {

// The protocol on which the engine goes ahead. The table test swaps it for a J1939 name and for a
// name without CRC, and both are refused.
constexpr const char* kPavrikProtocol = "BRASTLE_MFPJ1708_16";
constexpr const char* kCannotAttach =
    "YORL was unable to attach structures to the target Ambrel after successful download.";

// Stop broadcast, the status, the run location's status and calibration date, the safe check
// and the status again, then the recalibration status and the boot loader.
const Steps kToBootLoader = {"command 4", "read 11", "read 11",       "read 3",
                             "read 13",   "read 11", "write 11 1D0A", "command 11"};
// The blocks without an erase, the memory marked valid, the restart, the final status.
const Steps kBlocksAndBack = {"write 24 0102", "chunk", "write 24 0082", "chunk",
                              "write 11 2B16", "run",   "read 11"};

// A made-up failure code unlike E_FAIL, so a row that expects it proves the engine hands the
// read's own result to its caller instead of replacing it.
constexpr HRESULT kStatusReadFault = HRESULT(0x80041234);

// Puts the shared family fixture on a J1708 link and packs two blocks before each test. The tests
// compare the module's memory with `blocks`, and the upload tests also need the packed record
// itself.
class TransferPavrikTest : public TransferMfpFamilyTest {
  protected:
    TransferPavrikTest() : TransferMfpFamilyTest(moduledouble::Link::J1708) {
        record = twoPackedBlocks("BLOKDATA", 1);
    }
    static std::u16string pavrikJob() { return blockJob("Pavrik"); }

    // Kept from the constructor because an upload reads the block layout from the module, so those
    // tests must first place these bytes at 0xD000.
    BlockBytes record;
};

TEST_F(TransferPavrikTest, DownloadWalksTheModuleIntoItsBootLoaderAndBack) {
    CConfigurationSetting job(pavrikJob());
    CPavrikCalibration calibration(&job);
    // Passing the application as the run location makes the engine send command 11 after the
    // recalibration status. With the boot loader passed instead, that step drops out, as the table
    // test shows.
    attach(calibration, kRunLocationApplication, 0, tagQzByteOrder::MSB, kPavrikProtocol);
    com::Bstr sourceConfiguration;
    // The description is put on the source only. Finding it on the destination at the end
    // therefore shows that the engine copied it after the download.
    ASSERT_EQ(source->put_Configuration(com::Bstr("<Wend_Level>Wend38</Wend_Level>")), S_OK);
    ASSERT_EQ(source->get_Configuration(sourceConfiguration.out()), S_OK);

    EXPECT_EQ(calibration.XferProcess(), S_OK);
    // The whole sequence is compared, so an extra, missing or reordered request fails here. The
    // loop below relies on this: it would pass silently if the requests it looks for had not been
    // sent.
    EXPECT_EQ(steps(true), joined(kToBootLoader, kBlocksAndBack));
    for (const auto& call : module.calls()) {
        if (call.type == BRASTLE_COMMAND && call.mfpType == MFP_STOP_BROADCAST) {
            EXPECT_EQ(call.data, (BlockBytes{0xFE, 0xFE}));
        }
        // Entry 11 is written twice, with 1D0A before the blocks and 2B16 after them. Matching the
        // data as well as the entry picks out the recalibration write alone.
        if (call.type == BRASTLE_WRITE && call.name == 11 && call.data == BlockBytes{0x1D, 0x0A}) {
            EXPECT_EQ(call.writeMethod, MFP_WRITE_DEVELOP_MEM);
            EXPECT_EQ(call.instructionProtocol, BRASTLE_MFPJ1708_16);
        }
    }
    // The length covers the block and its two CRC bytes: 0x102 is 256 + 2, and 0x82 below is 128 +
    // 2. The same lengths appear as 0102 and 0082 in the two writes of entry 24.
    EXPECT_EQ(module.memory(0x8000, 0x102), withBlockCrc(blocks[0]));
    EXPECT_EQ(module.memory(0x9000, 0x82), withBlockCrc(blocks[1]));
    // Fourteen messages are expected, with one TRANSFERDATA and TRANSFERDATAUPD pair for each of
    // the two blocks. The erase message is among them although the step list holds no erase.
    EXPECT_EQ(messageIdentifiers(),
              (std::vector<int32_t>{
                  MSG_PROG_STOPBROAD, MSG_PROG_QUERY_MODULSTATUS, MSG_PROG_QUERY_RUNLOCATION,
                  MSG_PROG_QUERY_MODULSTATUS, MSG_PROG_CHECKSAFE, MSG_PROG_QUERY_MODULSTATUS,
                  MSG_PROG_WRITERIP, MSG_PROG_RUNFROMBL, MSG_PROG_ERASEDEFCAL,
                  MSG_PROG_TRANSFERDATA, MSG_PROG_TRANSFERDATAUPD, MSG_PROG_TRANSFERDATA,
                  MSG_PROG_TRANSFERDATAUPD, MSG_PROG_QUERY_MODULSTATUS}));
    // The status wait, the block loop's own, the reconnect wait.
    EXPECT_EQ(clock.sleeps(), (std::vector<uint32_t>{5000, 5000, 6000}));
    com::Bstr after;
    ASSERT_EQ(destination->get_Configuration(after.out()), S_OK);
    EXPECT_EQ(after, sourceConfiguration);
    // No module is found at the device's address on the double: logged, still a success.
    EXPECT_NE(log.text().find(kCannotAttach), std::string::npos);
}

// Each row changes one condition of the normal download and gives the steps that must remain. For
// a refusal the list ends at the last request sent, which shows that nothing reached the module
// afterwards.
TEST_F(TransferPavrikTest, TheModulesStateAndTheLinkChooseTheSteps) {
    struct Row {
        const char* what;
        // Runs on the freshly reset module just before the download, so a row states only how it
        // differs from a normally running module.
        std::function<void(moduledouble::ModuleDouble&)> arrange;
        int32_t runLocation;
        const char* protocol;
        HRESULT hr;
        Steps steps;
        const char* raised;  // the innermost record, or none
        // Set for the two protocol refusals alone, which come before the stop broadcast is
        // announced. The other refusals happen after messages have gone out.
        bool noMessages = false;
    } rows[] = {
        {"recalibration already in progress: no safe check, no second status write",
         [](moduledouble::ModuleDouble& m) { m.setStatusWord(0x1D0A); }, kRunLocationApplication,
         kPavrikProtocol, S_OK,
         joined({"command 4", "read 11", "read 11", "command 11"}, kBlocksAndBack), nullptr},
        {"safe to program 2 passes",
         [](moduledouble::ModuleDouble& m) { m.setNamedValue(13, 2, 1); }, kRunLocationApplication,
         kPavrikProtocol, S_OK, joined(kToBootLoader, kBlocksAndBack), nullptr},
        {"safe to program 1 is refused",
         [](moduledouble::ModuleDouble& m) { m.setNamedValue(13, 1, 1); },
         kRunLocationApplication,
         kPavrikProtocol,
         E_FAIL,
         {"command 4", "read 11", "read 11", "read 3", "read 13"},
         "Unsafe to download, the Safe2Program is 1."},
        {"already in the boot loader: no run-from-boot-loader command", [](auto&) {},
         kRunLocationBootLoader, kPavrikProtocol, S_OK,
         joined(Steps(kToBootLoader.begin(), kToBootLoader.end() - 1), kBlocksAndBack), nullptr},
        {"the module does not restart into its program",
         [](moduledouble::ModuleDouble& m) {
             // The empty hook takes the restart command and does nothing with it. All the steps
             // are still sent, and only the final status read reveals that the module is not back
             // in its program.
             m.setCommandHook(MFP_RUN_DEF_CODE_AND_DATA, [](auto&) {});
         },
         kRunLocationApplication, kPavrikProtocol, E_FAIL, joined(kToBootLoader, kBlocksAndBack),
         "Ecm did not go in to Valid Program after the calibration download process."},
        {"the final status read fails",
         [](moduledouble::ModuleDouble& m) {
             // The 4 picks the fourth read of entry 11. Three reads happen on the way to the boot
             // loader, so the fourth is the final status after the restart. A change in the number
             // of earlier status reads must change this count too.
             m.failRequest({BRASTLE_READ, 11}, 4, moduledouble::Outcome{kStatusReadFault});
         },
         kRunLocationApplication, kPavrikProtocol, kStatusReadFault,
         joined(kToBootLoader, kBlocksAndBack), nullptr},
        {"the stop broadcast is refused",
         [](moduledouble::ModuleDouble& m) {
             // The call itself returns S_OK and only the module's answer is REQUEST_FAIL. The row
             // passes only if the engine looks at the answer as well as at the HRESULT.
             m.failRequest({BRASTLE_COMMAND, MFP_STOP_BROADCAST}, 1,
                           moduledouble::Outcome{S_OK, 0, REQUEST_FAIL});
         },
         kRunLocationApplication,
         kPavrikProtocol,
         E_FAIL,
         {"command 4"},
         "Failed to execute stop braodcast command."},
        {"a J1939 device",
         [](moduledouble::ModuleDouble&) {},
         kRunLocationApplication,
         "BRASTLE_MFPJ1939",
         E_FAIL,
         {},
         "Can not use J1939 Protocol for this download.",
         true},
        {"a protocol without CRC",
         [](moduledouble::ModuleDouble&) {},
         kRunLocationApplication,
         "BRASTLE_MFPJ1708_16_NOCRC",
         E_FAIL,
         {},
         "Unknown Protocol Selected.",
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // All rows share one module double, so its state has to be restored before each of them.
        // Arranging the row comes after this, or the reset could undo it.
        runningModule();
        // Removes the empty restart hook that an earlier row may have installed. Left in place, it
        // would keep the following rows from returning to a valid program.
        module.setCommandHook(MFP_RUN_DEF_CODE_AND_DATA, nullptr);
        row.arrange(module);
        // A recorder for each row keeps the messages of earlier rows out of the checks below.
        kernel::testsupport::MessageRecorder rowMessages;
        CConfigurationSetting job(pavrikJob());
        CPavrikCalibration calibration(&job);
        attach(calibration, row.runLocation, 0, tagQzByteOrder::MSB, row.protocol);
        ASSERT_EQ(source->put_Configuration(com::Bstr("<Wend_Level>Wend38</Wend_Level>")), S_OK);
        const auto [hr, chain] = outcome([&] { return calibration.XferProcess(); });
        EXPECT_EQ(hr, row.hr);
        // Only a module back at a valid program gets the calibration's description.
        com::Bstr after;
        ASSERT_EQ(destination->get_Configuration(after.out()), S_OK);
        // Failing rows follow successful ones, so this also depends on the row's setup leaving the
        // destination without the description of the row before.
        EXPECT_EQ(after.ansi().find("Wend38") != std::string::npos, row.hr == S_OK);
        EXPECT_EQ(steps(true), row.steps);
        if (row.raised) {
            // At least two records are needed because the innermost message and the outermost hop
            // are checked separately. Hops between them are allowed and not compared.
            ASSERT_GE(chain.size(), 2u);
            EXPECT_EQ(chain.front(), row.raised);
            EXPECT_EQ(chain.back(), "CPavrikCalibration::XferProcess");
        }
        std::vector<int32_t> posted;
        for (const auto& message : postedMessages(rowMessages))
            posted.push_back(message.identifier);
        if (row.noMessages) {
            EXPECT_TRUE(posted.empty());
        }
        // The recalibration step is announced whether or not the word is written.
        if (row.hr == S_OK) {
            EXPECT_NE(std::find(posted.begin(), posted.end(), MSG_PROG_WRITERIP), posted.end());
        }
    }
}

// Word 0x600D counts as the application only if the calibration date can be read too. Four listed
// words mean the boot loader, while 0x0105 and 0x1234 give unknown, so an unlisted word must not
// fall back to either place.
TEST_F(TransferPavrikTest, RunLocationFollowsTheStatusWord) {
    struct Row {
        uint32_t status;
        bool dateReadFails;
        int32_t location;
    } rows[] = {
        {0x600D, false, kRunLocationApplication}, {0x600D, true, kRunLocationUnknown},
        {0x5EED, false, kRunLocationBootLoader},  {0x1D0A, false, kRunLocationBootLoader},
        {0x2B16, false, kRunLocationBootLoader},  {0x00FF, false, kRunLocationBootLoader},
        {0x0105, false, kRunLocationUnknown},     {0x1234, false, kRunLocationUnknown},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        module.setStatusWord(row.status);
        if (row.dateReadFails)
            module.failRequest({BRASTLE_READ, kCalibrationDateEntry}, 1, moduledouble::Outcome{});
        CConfigurationSetting job(pavrikJob());
        CPavrikCalibration calibration(&job);
        attach(calibration, 0, 0, tagQzByteOrder::MSB, kPavrikProtocol);
        int32_t location = 0;
        // The call succeeds for an unknown location and for a failed date read as well. A caller
        // has to look at the location, since the HRESULT does not tell these cases apart.
        EXPECT_EQ(calibration.GetRunLocation(&location), S_OK);
        EXPECT_EQ(location, row.location);
    }
    // The log gathers all rows, so one check after the loop is enough. The line comes from the row
    // whose date read is made to fail.
    EXPECT_NE(log.text().find("YORL was unable to get Cal_Date from ECM."), std::string::npos);
}

TEST_F(TransferPavrikTest, UploadRunsOnlyFromTheApplication) {
    // The module holds the record at its upload place and the blocks.
    module.setMemory(0xD000, record);
    // The blocks are stored here without CRC bytes, unlike the memory a download leaves behind.
    module.setMemory(0x8000, blocks[0]);
    module.setMemory(0x9000, blocks[1]);
    struct Row {
        uint32_t status;
        const char* refused;
    } rows[] = {
        {0x600D, nullptr},
        {0x00FF, "Calibration upload cannot proceed because ECM is running from boot loader."},
        {0x0105, "Calibration upload cannot proceed because ECM run location is unknown."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        module.setStatusWord(row.status);
        kernel::testsupport::MessageRecorder rowMessages;
        CConfigurationSetting job(pavrikJob());
        CPavrikCalibration calibration(&job);
        attach(calibration, 0, 0, tagQzByteOrder::MSB, kPavrikProtocol);
        // An upload reads from the module, so the server that is the destination of a download
        // becomes the source here. It must be set before ExecuteUpload.
        calibration.SetSource(destination.get());
        // The status goes into the name in decimal, so 0x600D gives pavrik24589.cal and 0x00FF
        // gives pavrik255.cal. A file written by the accepted row can then not be taken for one
        // left by a refused row.
        const auto file = folder / ("pavrik" + std::to_string(row.status) + ".cal");
        const auto [hr, chain] = outcome([&] { return calibration.ExecuteUpload(file.string()); });
        std::vector<int32_t> posted;
        for (const auto& message : postedMessages(rowMessages))
            posted.push_back(message.identifier);
        const bool diagnosed =
            std::find(posted.begin(), posted.end(), MSG_DIAG_ECM_ROM_BOOT) != posted.end();
        // Both refusals fail the upload, but the diagnostic message belongs to the boot loader
        // alone. An unknown location is refused without it.
        EXPECT_EQ(diagnosed, row.status == 0x00FF);
        expectUpload(hr, chain, file, row.refused);
    }
}

TEST_F(TransferPavrikTest, EveryOperationOpensItsTraceRecord) {
    CConfigurationSetting job(pavrikJob());
    {
        // The download runs first because it prepares the module for the upload: it leaves the two
        // blocks in memory and the module back in its application, the only place an upload is
        // accepted from.
        CPavrikCalibration download(&job);
        attach(download, kRunLocationApplication, 0, tagQzByteOrder::MSB, kPavrikProtocol);
        EXPECT_EQ(download.XferProcess(), S_OK);
    }
    // Only the record has to be added, since the download has already written the blocks at 0x8000
    // and 0x9000.
    module.setMemory(0xD000, record);
    CPavrikCalibration upload(&job);
    attach(upload, 0, 0, tagQzByteOrder::MSB, kPavrikProtocol);
    upload.SetSource(destination.get());
    EXPECT_EQ(upload.ExecuteUpload((folder / "traced.cal").string()), S_OK);

    const std::string text = log.text();
    const std::vector<std::string> engine = traceRecords(text, "PavrikCalibration");
    // ExecuteUpload is a method of CCalibration, yet its record is expected under the Pavrik
    // component, because that is the engine running it.
    for (const char* signature : {"CPavrikCalibration::XferProcess()",
                                  "CPavrikCalibration::GetECMStatus(ECMStatus &valStatus)",
                                  "CPavrikCalibration::PutECMStatus2RIP(...)",
                                  "CPavrikCalibration::GetRunLocation(RunLocation &",
                                  "HRESULT CCalibration::ExecuteUpload(BSTR calFilePath)"})
        EXPECT_TRUE(traced(engine, signature)) << signature;
    // The loop, its two blocks each sent in chunks, the status step.
    const std::vector<std::string> loop = traceRecords(text, "Download");
    // Six is one record for the loop, two for each of the two blocks (SendBlock and SendBuffer)
    // and one for the status step: 1 + 4 + 1. The assertion also guards the access to index 2
    // below.
    ASSERT_GE(loop.size(), 6u);
    EXPECT_EQ(loop.front(), "CDownload::TransferBlocks");
    EXPECT_EQ(std::count(loop.begin(), loop.end(), "CDownload::SendBlock"), 2);
    EXPECT_EQ(loop[2], "CDownload::SendBuffer");
    EXPECT_EQ(loop.back(), "CDownload::UpdateECMStatusToValidMem");
    EXPECT_EQ(traceRecords(text, "Upload"),
              (std::vector<std::string>{"CUpload::SetDestinationCalFile", "CUpload::Upload",
                                        "CUpload::WriteCalibrationToDisk"}));
    // The layout read the record twice: for the download and for the upload.
    EXPECT_EQ(traceRecords(text, "PavrikBlockDataStructure"),
              (std::vector<std::string>(2, "CPavrikBlockDataStructure::Initialize")));
}

}  // namespace
}  // namespace transfer::test
