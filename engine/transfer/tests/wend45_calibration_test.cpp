// The Wend 4.5 engine on the secured module double: the module's operations around the blocks
// in each mode, a run-location switch the module answers by leaving the session, a failing
// pre-transfer process, a block write the module refuses, a cancel during the blocks, the Mfp
// switch of mode 4, and uploads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel_testsupport/log_capture.h"
#include "trace_records.h"
#include "transfer/yorl_messages.h"
#include "wend45_fixtures.h"

namespace transfer::test {
namespace {

// Drives whole downloads and uploads against a module double, then compares what was recorded on
// the way. journey() gives the module's operations with the block writes folded into one "blocks"
// entry, steps() gives the single commands and writes, and the clock holds the waits. A test first
// prepares the blocks and the double's answers, then builds a calibration from a job, attaches it
// and runs it. Results are read back from the module's memory, the destination server, the posted
// messages or the written file.
class TransferWend45Download : public TransferWend45Test {};

TEST_F(TransferWend45Download, TheModulesOperationsSurroundTheBlocks) {
    using Steps = std::vector<std::string>;
    // The change lock is requested on both sides of the blocks but released just once, at the very
    // end.
    const Steps full = {"requestChangeLock", "setRunLocation", "blocks",
                        "requestChangeLock", "setSuperUser",   "saveChanges",
                        "releaseChangeLock"};
    // Rows are filled by position, so a new field goes at the end with a default; put anywhere
    // else, it shifts the values of the rows below.
    struct Row {
        const char* what;
        int32_t mode, runLocation;
        // When set, the outcome hangs on the byte the module reads: with 0xB5 the download carries
        // on through the full journey, with 0xA0 it raises before any block is written.
        bool setRunLocationFails;
        uint32_t byteAfterFailure;  // what the module reads when setRunLocation failed
        HRESULT pre;
        // The result either way it arrives: returned by ExecuteDownload or carried by the error it
        // throws.
        HRESULT hr;
        Steps journey;
        Steps deviceEvents;
        // The message first, then the methods it passed through from the innermost outwards. Left
        // empty with a failing hr, it says the failure came back as a return value, as in the
        // pre-transfer row.
        Steps raised{};
        bool chunkRefused = false;  // the module refuses the first chunk of the blocks
    } rows[] = {
        {"mode 2, the switch answered",
         2,
         2,
         false,
         0,
         S_OK,
         S_OK,
         full,
         {"Disconnect", "Connect"}},
        {"mode 2, the switch throws while the module is in its boot loader",
         2,
         2,
         true,
         0xB5,
         S_OK,
         S_OK,
         full,
         {"Disconnect", "Connect"}},
        {"mode 2, the switch throws and the module stays in its application",
         2,
         2,
         true,
         0xA0,
         S_OK,
         E_FAIL,
         {"requestChangeLock", "setRunLocation"},
         {},
         {"Unable to set the run location to boot loader.", "CWend45Calibration::XferProcess",
          "CWend45Calibration::ExecuteDownload"}},
        {"mode 1, the module in its boot loader",
         1,
         1,
         false,
         0,
         S_OK,
         S_OK,
         {"blocks", "requestChangeLock", "setSuperUser", "saveChanges", "releaseChangeLock"},
         {"Connect"}},
        {"a pre-transfer process failing by its result",
         2,
         2,
         false,
         0,
         E_FAIL,
         E_FAIL,
         {"releaseChangeLock"},
         {}},
        // Neither the module's closing operations nor the release follow: the module is in
        // its boot loader with part of the blocks and no valid memory.
        {"a block write the module refuses",
         2,
         2,
         false,
         0,
         S_OK,
         E_FAIL,
         {"requestChangeLock", "setRunLocation", "blocks"},
         {"Disconnect"},
         {"Failed to write the calibration data at address 0x8000.", "CDownload::SendBuffer",
          "CDownload::SendBlock", "CDownload::TransferBlocks", "CWend45Calibration::XferProcess",
          "CWend45Calibration::ExecuteDownload"},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        freshModule();
        twoBlocks();
        module.setRunLocation(row.mode == 1 ? kBootLoaderByte : kApplicationByte);
        if (row.setRunLocationFails) {
            // Replaces the byte set above, so the module reads this value from before the download
            // starts, not just after the failed call.
            module.setRunLocation(row.byteAfterFailure);
            module.failRequest({BRASTLE_UNKNOWN, kSetRunLocationOperation, true}, 1,
                               moduledouble::Outcome{});
            // With no hook, nothing here moves the module to another run location in answer to the
            // calls, and the byte stays as set.
            module.setCallHook(nullptr);
        } else {
            switchingModule();
        }
        if (row.chunkRefused)  // the block's length goes first
            module.failRequest({BRASTLE_WRITE, -1}, 2,
                               moduledouble::Outcome{S_OK, 0, REQUEST_FAIL});
        CConfigurationSetting job(wend45Job());
        InspectableWend45 calibration(&job);
        std::vector<std::string> log;
        addRecordingProcesses(calibration, {ProcessScript{"A", false, row.pre}}, log);
        attach(calibration, row.mode, row.runLocation);
        // Drops the device calls recorded so far, so that the row's deviceEvents cover the
        // download alone.
        module.takeDeviceCalls();
        auto harnixBefore = com::Ptr<IQzHarnix>();
        // Holding this reference keeps the old object alive, so a rebuilt one cannot turn up at
        // the same address and look unchanged.
        destination->get_Harnix(harnixBefore.put());

        HRESULT hr = S_OK;
        std::vector<std::string> raised;
        try {
            hr = calibration.ExecuteDownload();
        } catch (const com::ComError& error) {
            hr = error.hr();
            raised = chainOf(error);
        }
        EXPECT_EQ(hr, row.hr);
        EXPECT_EQ(raised, row.raised);
        EXPECT_EQ(journey(), row.journey);
        EXPECT_EQ(module.takeDeviceCalls(), row.deviceEvents);
        if (row.chunkRefused) {  // neither marked valid nor restarted
            EXPECT_EQ(steps(), (Steps{"erase", "write 24 00000102", "chunk"}));
        }
        // A raised error leaves the block transfer object to the calibration's end.
        EXPECT_EQ(calibration.hasBlockTransfer(), !row.raised.empty());
        // Mode 1 is named separately because its journey has no switch and so differs from full,
        // though its blocks are written as well.
        if (row.journey == full || row.mode == 1) {
            // 0x102 is the block's 0x100 bytes plus the two of its CRC; the second block likewise
            // reads 0x80 + 2 = 0x82.
            EXPECT_EQ(module.memory(0x8000, 0x102), withBlockCrc(blocks[0]));
            EXPECT_EQ(module.memory(0x9000, 0x82), withBlockCrc(blocks[1]));
            com::Ptr<IQzHarnix> harnixAfter;
            destination->get_Harnix(harnixAfter.put());
            EXPECT_NE(harnixAfter.get(), harnixBefore.get()) << "the data access is rebuilt";
        }
        module.setCallHook(nullptr);
    }
}

TEST_F(TransferWend45Download, TheSwitchIsAnnouncedAndTheWaitsPassOnTheClock) {
    twoBlocks();
    switchingModule();
    // Seven seconds matches no other wait of this download, so both reconnect waits stand out as
    // 7000 in the list of sleeps.
    CConfigurationSetting job(wend45Job("<ReconnectTimeout>7</ReconnectTimeout>"));
    CWend45Calibration calibration(&job);
    attach(calibration, 2, 2);
    ASSERT_EQ(calibration.ExecuteDownload(), S_OK);

    std::vector<int32_t> identifiers;
    for (const auto& message : messages())
        if (message.identifier == MSG_PROG_RUNFROMBL) {
            EXPECT_EQ(message.text, "Issuing run from boot loader command...");
            EXPECT_EQ(message.group, 3);
            identifiers.push_back(message.identifier);
        }
    EXPECT_EQ(identifiers.size(), 1u);
    // Change lock, reconnect after the switch, the status wait of the blocks, reconnect after
    // them, change lock after the blocks, release.
    EXPECT_EQ(clock.sleeps(), (std::vector<uint32_t>{1000, 7000, 5000, 7000, 1000, 1000}));
}

TEST_F(TransferWend45Download, ACancelDuringTheBlocksSkipsTheClosingOperations) {
    twoBlocks();
    switchingModule();
    CConfigurationSetting job(wend45Job());
    InspectableWend45 calibration(&job);
    attach(calibration, 2, 2);
    com::Bstr configuration;
    ASSERT_EQ(destination->get_Configuration(configuration.out()), S_OK);
    // Cancels from inside a data write, so the request arrives while the block transfer is
    // running.
    module.setCallHook([&](const moduledouble::Call& call) {
        if (call.type == BRASTLE_WRITE && call.mfpType == MFP_WRITE_DATA_BY_ADDR)
            calibration.Cancel();
    });
    // A cancelled download still returns S_OK; the result alone does not tell it from a finished
    // one.
    EXPECT_EQ(calibration.ExecuteDownload(), S_OK);
    EXPECT_EQ(journey(),
              (std::vector<std::string>{"requestChangeLock", "setRunLocation", "blocks"}));
    // Unlike a raised error, a cancel lets the block transfer object go before ExecuteDownload
    // returns.
    EXPECT_FALSE(calibration.hasBlockTransfer());
    com::Bstr after;
    ASSERT_EQ(destination->get_Configuration(after.out()), S_OK);
    // The destination must not describe the new calibration when the blocks were not completed.
    EXPECT_EQ(after, configuration);
    // The hook refers to the local calibration, so it is removed before that object goes out of
    // scope.
    module.setCallHook(nullptr);
}

TEST_F(TransferWend45Download, ModeFourGoesToTheBootLoaderByMfpCommands) {
    twoBlocks();
    CConfigurationSetting job(wend45Job("<UpdateStatusTimeout>3</UpdateStatusTimeout>"));
    CWend45Calibration calibration(&job);
    attach(calibration, 4, 2);
    ASSERT_EQ(calibration.ExecuteDownload(), S_OK);
    const auto done = steps();
    ASSERT_GE(done.size(), 4u);
    // The prepare command, the status write and the second command must all come before the erase,
    // which is the first step of the blocks.
    EXPECT_EQ(std::vector<std::string>(done.begin(), done.begin() + 4),
              (std::vector<std::string>{"command 21", "write 11 1D0A", "command 11", "erase"}));
    ASSERT_GE(clock.sleeps().size(), 2u);
    // Three seconds from UpdateStatusTimeout become 3000 on the clock.
    EXPECT_EQ(clock.sleeps()[0], 3000u) << "the status wait";
    EXPECT_EQ(clock.sleeps()[1], 6000u) << "the reconnect wait";
    // No change lock before the blocks.
    EXPECT_EQ(journey().front(), "blocks");

    // A prepare command the module refuses stops before the status is written.
    module.clearCalls();
    // The call succeeds but the request is answered with REQUEST_FAIL, so the engine has to look
    // at the module's answer and not just at the HRESULT.
    module.failRequest({BRASTLE_COMMAND, MFP_PREPARE_CAL_DOWNLOAD}, 1,
                       moduledouble::Outcome{S_OK, 0, REQUEST_FAIL});
    CWend45Calibration refused(&job);
    attach(refused, 4, 2);
    const com::ComError error = raisedBy([&] { refused.ExecuteDownload(); });
    EXPECT_EQ(chainOf(error).front(), "Failed to execute the run from boot loader command.");
    EXPECT_EQ(steps(), (std::vector<std::string>{"command 21"}));
}

TEST_F(TransferWend45Download, TheDownloadOpensTheTraceRecordOfItsTemplate) {
    twoBlocks();
    switchingModule();
    // Must exist before the download runs, or the record would be written without being captured.
    kernel::testsupport::LogCapture log;
    CConfigurationSetting job(wend45Job());
    CWend45Calibration calibration(&job);
    attach(calibration, 2, 2);
    ASSERT_EQ(calibration.ExecuteDownload(), S_OK);
    EXPECT_EQ(traceRecords(log.text(), "Wend45Calibration"),
              (std::vector<std::string>{"HRESULT CCalibration::ExecuteDownload()"}));
}

class TransferWend45Upload : public TransferWend45Test {};

// Both halves share one job and one log: the refused upload runs first, then the module is put
// back in its application and read into a file.
TEST_F(TransferWend45Upload, AModuleInItsBootLoaderIsRefusedAndAnotherReadBack) {
    kernel::testsupport::LogCapture log;
    module.setRunLocation(kBootLoaderByte);
    CConfigurationSetting job(wend45Job());
    CWend45Calibration refused(&job);
    attach(refused, 2, 2);
    // An upload reads from its source, so the server that describes the module, the destination of
    // a download, is set as the source here.
    refused.SetSource(destination.get());
    const com::ComError error =
        raisedBy([&] { refused.ExecuteUpload((folder / "boot.cal").string()); });
    EXPECT_EQ(error.hr(), E_FAIL);
    EXPECT_EQ(chainOf(error), (std::vector<std::string>{"Calibration upload can not proceed.",
                                                        "CWend45Calibration::ExecuteUpload"}));
    // Without the flag the loop would pass silently if the message had never been posted.
    bool refusal = false;
    for (const auto& message : messages())
        if (message.identifier == MSG_DIAG_ECM_ROM_BOOT) {
            refusal = true;
            EXPECT_EQ(message.text,
                      "Calibration upload cannot proceed because ECM is running from boot loader.");
            EXPECT_EQ(message.signature, "ExecuteUpload()");
            EXPECT_EQ(message.severity, MSGSEV_ERROR);
        }
    EXPECT_TRUE(refusal);
    // The refusal comes early enough that no file is left behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "boot.cal"));

    module.setRunLocation(kApplicationByte);
    // Describes a single block of 0x100 bytes at 0x8000, which is what the file must hold
    // afterwards.
    describeWend45Layout(
        {640, 1, {0x8000}, {0x100}, {0}},
        [this](uint32_t at, const BlockBytes& bytes) { module.setMemory(at, bytes); });
    // Gives the block known contents, filled in after the layout is written to the module's
    // memory.
    module.fillPattern(0x8000, 0x100);
    wend45Items(HarnessKeys::Present);
    CWend45Calibration calibration(&job);
    attach(calibration, 2, 2);
    calibration.SetSource(destination.get());
    ASSERT_EQ(calibration.ExecuteUpload((folder / "module.cal").string()), S_OK);
    const ReadBackFile file = readBack(folder / "module.cal");
    ASSERT_EQ(file.hr, S_OK);
    ASSERT_EQ(file.blocks.size(), 1u);
    // Compared with the module's own memory, so both the address and all 0x100 bytes have to
    // survive the trip through the file.
    EXPECT_EQ(file.blocks[0], std::make_pair(0x8000u, module.memory(0x8000, 0x100)));
    EXPECT_NE(file.configuration.find("<compatibility_header>"), std::string::npos);
    EXPECT_NE(file.configuration.find("<product_id>TQM</product_id>"), std::string::npos);
    // The refused upload opened its trace record too.
    EXPECT_EQ(
        traceRecords(log.text(), "Wend45Calibration"),
        (std::vector<std::string>(2, "HRESULT CCalibration::ExecuteUpload(BSTR calFilePath)")));
}

}  // namespace
}  // namespace transfer::test
