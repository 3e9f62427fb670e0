// The Wend 2.0/3.8 engine on the module double: the Mfp walk into the boot loader and back, the
// branches the module's status, run location, calibration type and link take, the final check,
// the run location read from the calibration entity, and uploads.
#include "transfer/wend20_38_calibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "com/registration.h"
#include "dataplate_fixtures.h"
#include "device/vorn_request.h"
#include "mfp_family_fixtures.h"
#include "trace_records.h"
#include "transfer/configuration_setting.h"
#include "transfer/yorl_messages.h"

namespace transfer::test {
namespace {

// Differs from E_FAIL, which the engine's own refusals return, so the row using it shows that the
// code of a failed status read reaches the caller unchanged.
constexpr HRESULT kFinalReadFault = HRESULT(0x80041235);

// Stop broadcast, acknowledge, prepare, the safe check and acknowledge (status reads between),
// the recalibration status, the boot loader.
const Steps kWalk = {"command 4",  "read 11",       "command 13", "read 11",
                     "command 21", "read 11",       "read 13",    "command 13",
                     "read 11",    "write 11 1D0A", "command 11"};
// The status reads of a module that does not run a valid program.
const Steps kStatusOnly = {"read 11", "read 11", "read 11"};

// Runs the engine against the module double on a J1708 link. The tests judge a run by its recorded
// steps, cut in two at the first "erase": what comes before is the way into the boot loader, the
// rest is the blocks and the way back.
class TransferWend2038Test : public TransferMfpFamilyTest {
  protected:
    TransferWend2038Test() : TransferMfpFamilyTest(moduledouble::Link::J1708) {}

    // Detection and confirmation are off in this job, so no device call is expected from looking
    // for the module. The test that wants the module looked for builds its own job with
    // NeedDetect='1'.
    static std::u16string job(const std::string& wend, const std::string& product = "TQM",
                              const std::string& rest = "") {
        return blockJob(wend, product, "<ScrydenConfiguration NeedDetect='0' Confirm='0'/>" + rest);
    }
    // The steps from the first block on, as the block loop takes them.
    Steps blocksAndBack() const {
        // A run that never erased anything gives an empty list here, because the search then ends
        // at the end of the steps.
        Steps done = steps(true);
        const auto first = std::find(done.begin(), done.end(), "erase");
        return Steps(first, done.end());
    }
    // Without an "erase" this returns the whole run. A refused download is therefore compared with
    // everything it did, and a step taken after the refusal fails the comparison.
    Steps untilBlocks() const {
        Steps done = steps(true);
        return Steps(done.begin(), std::find(done.begin(), done.end(), "erase"));
    }
    // Works on the recorder it is given, so a table test can make one per row and count that row's
    // messages alone.
    std::vector<int32_t> postedIdentifiers(kernel::testsupport::MessageRecorder& recorder) {
        std::vector<int32_t> out;
        for (const auto& message : postedMessages(recorder)) out.push_back(message.identifier);
        return out;
    }
};

// The full round trip with nothing going wrong: the running module is walked through kWalk, takes
// both blocks and ends at a valid program again. The rows of the next test are departures from
// this run.
TEST_F(TransferWend2038Test, DownloadWalksARunningModuleIntoItsBootLoaderAndBack) {
    twoPackedBlocks("BLOKDATA", 2);
    CConfigurationSetting settings(job("Wend2.0"));
    CWend20_38Calibration calibration(&settings);
    attach(calibration, kRunLocationApplication);
    EXPECT_EQ(calibration.XferProcess(), S_OK);
    EXPECT_EQ(untilBlocks(), kWalk);
    const Steps back = blocksAndBack();
    // Must stop the test here, since back() on an empty vector is undefined.
    ASSERT_FALSE(back.empty());
    // The last step is a status read: the engine asks the module for its state after the blocks
    // before it reports success.
    EXPECT_EQ(back.back(), "read 11");
    EXPECT_EQ(module.statusWord(), moduledouble::kStatusValidProgram);
    // The length read includes the CRC that follows the block in the module, so both the data and
    // its check value are compared.
    EXPECT_EQ(module.memory(0x8000, 0x102), withBlockCrc(blocks[0]));
    EXPECT_EQ(module.memory(0x9000, 0x82), withBlockCrc(blocks[1]));
    // The comparison with kWalk has already shown that 1D0A is written to entry 11. This loop only
    // checks how that word is written and passes over other writes to the entry.
    for (const auto& call : writesTo(11)) {
        if (call.data == BlockBytes{0x1D, 0x0A}) {
            EXPECT_EQ(call.writeMethod, MFP_WRITE_SCRATCH_CRC_SWAP);
        }
    }
    // The engine also changes the destination's default write method during the download. The
    // J1939 test below is the counterpart in which the default has to stay as it was.
    tagQzWriteMethod method{};
    ASSERT_EQ(destination->get_DefaultWriteMethod(&method), S_OK);
    EXPECT_EQ(method, WRITE_SCRATCH_CRC_SWAP) << "J1708 with an MSB module";
    // The status wait, the reconnect after the switch, the block loop's wait, the reconnect.
    EXPECT_EQ(clock.sleeps(), (std::vector<uint32_t>{5000, 6000, 5000, 6000}));
    // Each announcement must appear exactly once, so a step announced twice fails just as a
    // missing one does.
    const auto posted = messageIdentifiers();
    for (int32_t id : {MSG_PROG_STOPBROAD, MSG_PROG_REQUESTACKNOWLEDGE, MSG_PROG_PREPCALIBDL,
                       MSG_PROG_CHECKSAFE, MSG_PROG_WRITERIP, MSG_PROG_RUNFROMBL})
        EXPECT_EQ(std::count(posted.begin(), posted.end(), id), 1) << id;
}

// One download per row, each with its own module state, run location, family or refused request. A
// row gives the steps expected before the blocks, the level the destination shows while blocks go,
// and the result. The module double is shared by the rows, so whatever one row changes has to be
// undone before the next.
TEST_F(TransferWend2038Test, TheModulesStateTypeAndLinkChooseTheSteps) {
    struct Row {
        const char* what;
        const char* wend;
        const char* product;
        int32_t runLocation;
        // Runs after the module is reset and the calibration is built, but before the engine
        // exists, so a status word set here is what the engine's first read finds.
        std::function<void(moduledouble::ModuleDouble&)> arrange;
        const char* protocol;
        HRESULT hr;
        Steps untilBlocks;
        const char* levelDuringBlocks;  // the destination's configuration while blocks go
        // Null where the download succeeds. Otherwise it is the first entry of the error chain,
        // the cause, while the last entry names XferProcess.
        const char* raised = nullptr;
        bool keyRequests = false;
    } rows[] = {
        {"Wend 2.0 in its boot loader", "Wend2.0", "TQM", kRunLocationBootLoader,
         [](moduledouble::ModuleDouble& m) { m.setStatusWord(0x5EED); }, "", S_OK,
         joined(kStatusOnly, {"write 11 1D0A"}), "Wend2"},
        // The destination keeps the level it had: no Wend 3.8 text before the blocks.
        {"Wend 3.8 in its boot loader", "Wend3.8", "TQM", kRunLocationBootLoader,
         [](moduledouble::ModuleDouble& m) { m.setStatusWord(0x5EED); }, "", S_OK,
         joined(kStatusOnly, {"write 11 1D0A"}), "Wend2"},
        {"a status other than valid program skips acknowledge, prepare and the safe check",
         "Wend2.0", "TQM", kRunLocationApplication,
         [](moduledouble::ModuleDouble& m) { m.setStatusWord(0x5EED); }, "", S_OK,
         joined(joined({"command 4"}, kStatusOnly), {"write 11 1D0A", "command 11"}), "Wend2"},
        {"recalibration already in progress: no status write", "Wend2.0", "TQM",
         kRunLocationApplication, [](moduledouble::ModuleDouble& m) { m.setStatusWord(0x1D0A); },
         "", S_OK, joined(joined({"command 4"}, kStatusOnly), {"command 11"}), "Wend2"},
        {"Wend 3.8 running", "Wend3.8", "TQM", kRunLocationApplication,
         [](moduledouble::ModuleDouble&) {}, "", S_OK, kWalk, "Wend38"},
        {"safe to program 1", "Wend2.0", "TQM", kRunLocationApplication,
         [](moduledouble::ModuleDouble& m) { m.setNamedValue(kSafeToProgramEntry, 1, 1); }, "",
         E_FAIL, Steps(kWalk.begin(), kWalk.begin() + 7), nullptr,
         "Unsafe to download, the Safe2Program is 1."},
        {"safe to program 2 counts as safe", "Wend2.0", "TQM", kRunLocationApplication,
         [](moduledouble::ModuleDouble& m) { m.setNamedValue(kSafeToProgramEntry, 2, 1); }, "",
         S_OK, kWalk, "Wend2"},
        {"stop broadcast refused", "Wend2.0", "TQM", kRunLocationApplication,
         [](moduledouble::ModuleDouble& m) {
             // The call itself returns S_OK and only the request's own result is REQUEST_FAIL, so
             // the engine has to look beyond the HRESULT. The refused command still counts as a
             // step, which is why one step of kWalk is expected and not none.
             m.failRequest({BRASTLE_COMMAND, MFP_STOP_BROADCAST}, 1,
                           moduledouble::Outcome{S_OK, 0, REQUEST_FAIL});
         },
         "", E_FAIL, Steps(kWalk.begin(), kWalk.begin() + 1), nullptr,
         "Failed to execute stop braodcast command."},
        {"acknowledge refused", "Wend2.0", "TQM", kRunLocationApplication,
         [](moduledouble::ModuleDouble& m) {
             // The 1 picks the first acknowledge, the third step of kWalk ("command 13"). The run
             // must end there, before prepare.
             m.failRequest({BRASTLE_COMMAND, MFP_REQUEST_ACK}, 1,
                           moduledouble::Outcome{S_OK, 0, REQUEST_FAIL});
         },
         "", E_FAIL, Steps(kWalk.begin(), kWalk.begin() + 3), nullptr,
         "Failed to execute request acknowledge restricted command."},
        {"acknowledge after the safe check refused", "Wend2.0", "TQM", kRunLocationApplication,
         [](moduledouble::ModuleDouble& m) {
             // The 2 lets the first acknowledge through and refuses the second, which follows the
             // safe check. That is the eighth step of kWalk, and the error text differs from that
             // of the first acknowledge.
             m.failRequest({BRASTLE_COMMAND, MFP_REQUEST_ACK}, 2,
                           moduledouble::Outcome{S_OK, 0, REQUEST_FAIL});
         },
         "", E_FAIL, Steps(kWalk.begin(), kWalk.begin() + 8), nullptr,
         "Failed to execute request acknowledge restricted command after query safe 2 "
         "program."},
        {"run from boot loader refused", "Wend2.0", "TQM", kRunLocationApplication,
         [](moduledouble::ModuleDouble& m) {
             // This command is the last step of kWalk, so the whole walk is expected although no
             // block follows. The recalibration status has already been written by then.
             m.failRequest({BRASTLE_COMMAND, MFP_RUN_BOOT_LOADER}, 1,
                           moduledouble::Outcome{S_OK, 0, REQUEST_FAIL});
         },
         "", E_FAIL, kWalk, nullptr, "Failed to execute the run from boot loader command."},
        {"prepare refused", "Wend2.0", "TQM", kRunLocationApplication,
         [](moduledouble::ModuleDouble& m) {
             // Prepare is "command 21", the fifth step of kWalk, so neither the safe check nor the
             // status write may follow.
             m.failRequest({BRASTLE_COMMAND, MFP_PREPARE_CAL_DOWNLOAD}, 1,
                           moduledouble::Outcome{S_OK, 0, REQUEST_FAIL});
         },
         "", E_FAIL, Steps(kWalk.begin(), kWalk.begin() + 5), nullptr,
         "Failed to execute prepare for calibration download command."},
        {"the module does not come back to a valid program", "Wend2.0", "TQM",
         kRunLocationApplication,
         [](moduledouble::ModuleDouble& m) {
             // The do-nothing hook takes the place of the module's restart, so the blocks go in
             // but the status never returns to valid program.
             m.setCommandHook(MFP_RUN_DEF_CODE_AND_DATA, [](moduledouble::ModuleDouble&) {});
         },
         "", E_FAIL, kWalk, "Wend2",
         "Ecm did not go in to Valid Program after the caliration download process."},
        {"the final status read fails", "Wend2.0", "TQM", kRunLocationApplication,
         [](moduledouble::ModuleDouble& m) {
             // kWalk reads entry 11 four times, so the fifth read is the first one after the walk.
             // Here the call's HRESULT fails, unlike the rows where only the request result does,
             // and that HRESULT is expected back instead of E_FAIL.
             m.failRequest({BRASTLE_READ, 11}, 5, moduledouble::Outcome{kFinalReadFault});
         },
         "", kFinalReadFault, kWalk, "Wend2"},
        {"a product that differs from the switched one only in case is not looked for again",
         "Wend2.0", "zkq", kRunLocationApplication, [](moduledouble::ModuleDouble&) {}, "", S_OK,
         kWalk, "Wend2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        runningModule();
        // Removes the do-nothing hook of the row whose module does not come back. Left in place,
        // it would keep the modules of later rows from reaching a valid program.
        module.setCommandHook(MFP_RUN_DEF_CODE_AND_DATA, nullptr);
        freshCalibration();
        // The family decides the name of the block record in the tree, Block_Data_Structure for
        // Wend 3.8 and BLOKDATA otherwise, as well as the layout the fixture builds.
        const bool wend38 = std::string(row.wend) == "Wend3.8";
        twoPackedBlocks(wend38 ? "Block_Data_Structure" : "BLOKDATA", 2, false, wend38);
        row.arrange(module);
        // A recorder for each row, because the count of MSG_PROG_WRITERIP below must not include
        // messages of earlier rows.
        kernel::testsupport::MessageRecorder rowMessages;
        CConfigurationSetting settings(job(row.wend, row.product));
        CWend20_38Calibration calibration(&settings);
        attach(calibration, row.runLocation, 0, tagQzByteOrder::MSB, row.protocol);
        // Marks the source's description with Wend38 even in the Wend 2.0 rows. When the text
        // turns up in the destination after such a run, it can only have been carried over from
        // the source.
        ASSERT_EQ(source->put_Configuration(com::Bstr("<Wend_Level>Wend38</Wend_Level>")), S_OK);
        std::string levelDuringBlocks;
        // Catches the destination's configuration at the first block write, since by the end of a
        // good run the source's description has replaced it. Writes by address are the blocks; the
        // write to entry 11 goes by name and does not match.
        module.setCallHook([&](const moduledouble::Call& call) {
            if (levelDuringBlocks.empty() && call.type == BRASTLE_WRITE &&
                call.mfpType == MFP_WRITE_DATA_BY_ADDR) {
                com::Bstr level;
                destination->get_Configuration(level.out());
                levelDuringBlocks = level.ansi();
            }
        });
        const auto [hr, chain] = outcome([&] { return calibration.XferProcess(); });
        // The hook refers to locals of this row and the module outlives them, so it has to go
        // before the row ends.
        module.setCallHook(nullptr);
        EXPECT_EQ(hr, row.hr);
        EXPECT_EQ(untilBlocks(), row.untilBlocks);
        if (row.levelDuringBlocks) {
            EXPECT_NE(levelDuringBlocks.find(row.levelDuringBlocks), std::string::npos)
                << levelDuringBlocks;
        }
        // At least two entries are required so that the cause and the outermost method are checked
        // on separate entries and not on one and the same.
        if (row.raised) {
            ASSERT_GE(chain.size(), 2u);
            EXPECT_EQ(chain.front(), row.raised);
            EXPECT_EQ(chain.back(), "CWend20_38Calibration::XferProcess");
        }
        // Only a module back at a valid program gets the calibration's description.
        com::Bstr after;
        ASSERT_EQ(destination->get_Configuration(after.out()), S_OK);
        // The rows expected to fail are all Wend 2.0, where the level set before the blocks is
        // Wend2, so Wend38 in the destination means the description was copied.
        EXPECT_EQ(after.ansi().find("Wend38") != std::string::npos, row.hr == S_OK) << after.ansi();
        EXPECT_TRUE(module.takeDeviceCalls().empty()) << "no module looked for again";
        const auto posted = postedIdentifiers(rowMessages);
        // Announced once by every run that got past the safe check, whether or not the word is
        // written.
        const bool pastSafeCheck =
            row.levelDuringBlocks != nullptr ||
            std::count(row.untilBlocks.begin(), row.untilBlocks.end(), "command 11") > 0;
        // The bool compares as 1 or 0. "Run from boot loader refused" has no level but contains
        // "command 11", so one message is expected; "acknowledge after the safe check refused"
        // stops at eight steps without that command, so none is.
        EXPECT_EQ(std::count(posted.begin(), posted.end(), MSG_PROG_WRITERIP), pastSafeCheck);
    }
}

// Detection is on in all rows, so the product alone decides whether the module is looked for
// again. The match is case-sensitive: ZKQ triggers the search, zkq and Zkq do not.
TEST_F(TransferWend2038Test, OnlyTheProductZKQAsWrittenIsLookedForAgainBeforeTheBlocks) {
    struct Row {
        const char* product;
        bool lookedFor;
    } rows[] = {{"ZKQ", true}, {"zkq", false}, {"Zkq", false}, {"TQM", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.product);
        runningModule();
        freshCalibration();
        twoPackedBlocks("BLOKDATA", 2);
        CConfigurationSetting settings(
            blockJob("Wend2.0", row.product, "<ScrydenConfiguration NeedDetect='1' Confirm='0'/>"));
        CWend20_38Calibration calibration(&settings);
        attach(calibration, kRunLocationApplication);
        // Discards the device calls made while setting up, so that a "Close" found later belongs
        // to the transfer.
        module.takeDeviceCalls();
        std::vector<std::string> beforeBlocks;
        bool blocksReached = false;
        // Takes the device calls at the first block write only. Calls made later, such as those
        // for finding the module after the blocks, must not count as a search before them.
        module.setCallHook([&](const moduledouble::Call& call) {
            if (!blocksReached && call.type == BRASTLE_WRITE &&
                call.mfpType == MFP_WRITE_DATA_BY_ADDR) {
                blocksReached = true;
                beforeBlocks = module.takeDeviceCalls();
            }
        });
        const auto [hr, chain] = outcome([&] { return calibration.XferProcess(); });
        module.setCallHook(nullptr);
        // If no block was reached, beforeBlocks was never filled. The run then counts as having
        // looked for the module, and the chain is checked below for the matching error.
        const bool closed =
            std::count(beforeBlocks.begin(), beforeBlocks.end(), "Close") > 0 || !blocksReached;
        EXPECT_EQ(closed, row.lookedFor) << ::testing::PrintToString(beforeBlocks);
        // For ZKQ both endings are accepted: the module is found and the download succeeds, or it
        // is not found and no block is written. For the other products the blocks must be reached.
        EXPECT_EQ(blocksReached, !row.lookedFor || hr == S_OK)
            << "the module not found again ends the download before the blocks";
        if (!blocksReached) {
            EXPECT_NE(
                std::find(chain.begin(), chain.end(),
                          "Unable to find the ECM after set the run location to boot loader."),
                chain.end());
        }
    }
}

// A Tervin module with its low byte first, already in its boot loader. The keyswitch requests, the
// byte order of the recalibration word and the trace records are what set this run apart from the
// Wend 2.0 ones.
TEST_F(TransferWend2038Test, TervinModulesAreSwitchedOffAndOnAroundTheTransfer) {
    module.setByteOrderMsbFirst(false);
    module.setStatusWord(0x5EED);
    twoPackedBlocks("BLOKDATA", 2, true);
    kernel::testsupport::MessageRecorder answers;
    CConfigurationSetting settings(job("Tervin"));
    CWend20_38Calibration calibration(&settings);
    attach(calibration, kRunLocationBootLoader, 0, tagQzByteOrder::LSB);
    std::string levelDuringBlocks;
    module.setCallHook([&](const moduledouble::Call& call) {
        if (levelDuringBlocks.empty() && call.mfpType == MFP_WRITE_DATA_BY_ADDR) {
            com::Bstr level;
            destination->get_Configuration(level.out());
            levelDuringBlocks = level.ansi();
        }
    });
    EXPECT_EQ(calibration.XferProcess(), S_OK);
    module.setCallHook(nullptr);
    EXPECT_NE(levelDuringBlocks.find("Wend2"), std::string::npos) << levelDuringBlocks;
    // Kept in the order posted, so the comparison demands key off before key on and each of them
    // once.
    std::vector<std::pair<int32_t, std::string>> requests;
    for (const auto& message : postedMessages(answers))
        if (message.identifier == MSG_REQ_KEYOFF || message.identifier == MSG_REQ_KEYON)
            requests.emplace_back(message.identifier, message.text);
    EXPECT_EQ(requests, (std::vector<std::pair<int32_t, std::string>>{
                            {MSG_REQ_KEYOFF, "KEYOFF - Turn off keyswitch"},
                            {MSG_REQ_KEYON, "KEYON - Turn on keyswitch"}}));
    // The recalibration word in the module's order, to its scratch memory.
    const auto written = writesTo(11);
    ASSERT_FALSE(written.empty());
    // The word 0x1D0A goes out low byte first, as 0A 1D. The Wend 2.0 module on the same link,
    // with its high byte first, gets 1D 0A and MFP_WRITE_SCRATCH_CRC_SWAP instead.
    EXPECT_EQ(written.front().data, (BlockBytes{0x0A, 0x1D}));
    EXPECT_EQ(written.front().writeMethod, MFP_WRITE_SCRATCH_MEM);
    // The engine's steps, the loop's status step and the layout open their trace records.
    const std::string text = log.text();
    // For the engine it is enough that each of the three signatures is present, and other records
    // may stand beside them. The layout's list further down is compared whole, so it must hold its
    // one record and nothing else.
    const std::vector<std::string> engine = traceRecords(text, "Wend20_38Calibration");
    for (const char* signature :
         {"CWend20_38Calibration::XferProcess", "CWend20_38Calibration::GetECMStatus",
          "CWend20_38Calibration::PutECMStatus2RIP"})
        EXPECT_TRUE(traced(engine, signature)) << signature;
    EXPECT_TRUE(traced(traceRecords(text, "Download"), "CDownload::putTervin_Status2RIP"));
    EXPECT_EQ(traceRecords(text, "TervinBlockDataStructure"),
              (std::vector<std::string>{"CTervinBlockDataStructure::Initialize"}));
}

// The protocol name given to attach makes this a J1939 device although the fixture's link is
// J1708, so it is that name which changes the write method.
TEST_F(TransferWend2038Test, AJ1939DeviceKeepsTheWriteMethodAndWritesAutomatically) {
    twoPackedBlocks("BLOKDATA", 2);
    CConfigurationSetting settings(job("Wend2.0"));
    CWend20_38Calibration calibration(&settings);
    attach(calibration, kRunLocationApplication, 0, tagQzByteOrder::MSB, "BRASTLE_MFPJ1939");
    // Read after attach and before the transfer, so the comparison shows what the transfer alone
    // does to the default.
    tagQzWriteMethod before{};
    ASSERT_EQ(destination->get_DefaultWriteMethod(&before), S_OK);
    EXPECT_EQ(calibration.XferProcess(), S_OK);
    tagQzWriteMethod after{};
    ASSERT_EQ(destination->get_DefaultWriteMethod(&after), S_OK);
    EXPECT_EQ(after, before);
    const auto written = writesTo(11);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.front().data, (BlockBytes{0x1D, 0x0A}));
    EXPECT_EQ(written.front().writeMethod, MFP_WRITE_AUTOMATIC);
    // The status reads must carry the J1939 protocol too, not just the write of the recalibration
    // word.
    for (const auto& call : module.calls())
        if (call.type == BRASTLE_READ && call.name == 11) {
            EXPECT_EQ(call.instructionProtocol, BRASTLE_MFPJ1939);
        }
}

// The codes are accepted in a one-byte and a two-byte form: 0xBB and 0xBBBB mean the boot loader,
// 0xAA and 0xEAEA the application. 0xAB fits neither and gives unknown.
TEST_F(TransferWend2038Test, RunLocationComesFromTheCalibrationEntity) {
    struct Row {
        const char* wend;
        uint32_t code;
        int32_t location;
    } rows[] = {
        {"Wend2.0", 0xBB, kRunLocationBootLoader},    {"Wend2.0", 0xBBBB, kRunLocationBootLoader},
        {"Wend2.0", 0xAB, kRunLocationUnknown},       {"Wend2.0", 0xEAEA, kRunLocationApplication},
        {"Wend3.8", 0x00AA, kRunLocationApplication},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        freshCalibration();
        const bool wend38 = std::string(row.wend) == "Wend3.8";
        // The item's name depends on the family. Its two bytes are given low byte first, so 0xBB
        // becomes BB 00 and 0xBBBB becomes BB BB.
        moduleItem(wend38 ? "Run_Location" : "RUN_LOC", tagQzSymbolicType::SymInteger,
                   {uint8_t(row.code), uint8_t(row.code >> 8)});
        CConfigurationSetting settings(job(row.wend));
        CWend20_38Calibration calibration(&settings);
        attach(calibration, 0);
        int32_t location = 0;
        // S_OK is expected for the unknown code as well, so a caller has to look at the location
        // and cannot rely on the result alone.
        EXPECT_EQ(calibration.GetRunLocation(&location), S_OK);
        EXPECT_EQ(location, row.location);
    }
}

// The module holds a complete calibration in every row and only its run-location code changes, so
// a refusal can come from nothing else.
TEST_F(TransferWend2038Test, UploadRunsOnlyFromTheApplication) {
    struct Row {
        uint32_t code;
        const char* refused;
    } rows[] = {
        {0xEEEE, nullptr},
        {0xBBBB, "Calibration upload cannot proceed because ECM is running from boot loader."},
        {0x1234, "Calibration upload cannot proceed because ECM run location is unknown."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        freshCalibration();
        const BlockBytes record = twoPackedBlocks("BLOKDATA", 2);
        module.setMemory(kItemArea, record);
        module.setMemory(0x8000, blocks[0]);
        module.setMemory(0x9000, blocks[1]);
        moduleItem("RUN_LOC", tagQzSymbolicType::SymInteger,
                   {uint8_t(row.code), uint8_t(row.code >> 8)});
        kernel::testsupport::MessageRecorder rowMessages;
        CConfigurationSetting settings(job("Wend2.0"));
        CWend20_38Calibration calibration(&settings);
        attach(calibration, 0);
        // The server over the module is the destination of a download. An upload reads from the
        // module, so the same server becomes the source.
        calibration.SetSource(destination.get());
        // The code is part of the name, in decimal (0xEEEE gives wend20_61166.cal), so a refused
        // row cannot mistake the file of an earlier row for its own.
        const auto file = folder / ("wend20_" + std::to_string(row.code) + ".cal");
        const auto [hr, chain] = outcome([&] { return calibration.ExecuteUpload(file.string()); });
        const auto posted = postedIdentifiers(rowMessages);
        // Only the boot loader code posts this message. The unknown location is refused as well,
        // but without it.
        EXPECT_EQ(std::count(posted.begin(), posted.end(), MSG_DIAG_ECM_ROM_BOOT),
                  row.code == 0xBBBB);
        expectUpload(hr, chain, file, row.refused);
    }
}

class TransferWend2038DataPlate : public WithDataPlateProducts<TransferMfpFamilyTest> {
  protected:
    TransferWend2038DataPlate() : WithDataPlateProducts(moduledouble::Link::J1708) {}
};

// The numbers read from the module end up in the image's data plate before it is downloaded. In
// the boot loader row nothing is read, and the image keeps the numbers it had.
TEST_F(TransferWend2038DataPlate, AWend38DownloadReadsEachOpenNumberOfTheModuleOnce) {
    struct Row {
        int32_t runLocation;
        int reads;  // of each number
        BlockBytes serial, part;
    } rows[] = {
        {kRunLocationApplication, 1, textBytes("SN000007"), kPart123456},
        // Already in its boot loader: the plate is not touched.
        {kRunLocationBootLoader, 0, kOldSerial, kOldPart},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.runLocation);
        runningModule();
        freshCalibration();
        twoPackedBlocks("Block_Data_Structure", 2, false, true);
        plate();
        // The data plate asks where the module runs; this one answers its application.
        moduleItem("Run_Location", tagQzSymbolicType::SymInteger, {0xEE, 0xEE});
        CConfigurationSetting settings(
            blockJob("Wend3.8", "DPW",
                     "<ScrydenConfiguration NeedDetect='0' Confirm='0'/><Processes><Process "
                     "ProcessName='DataPlate' Enable='1'/></Processes>"));
        CWend20_38Calibration calibration(&settings);
        // The Run_Location item says application in both rows, so the run location handed over
        // here is the only thing that differs and that keeps the second row from reading the
        // plate.
        attach(calibration, row.runLocation);
        EXPECT_EQ(calibration.XferProcess(), S_OK);
        int serialReads = 0, partReads = 0;
        for (const auto& call : module.calls()) {
            if (call.type != BRASTLE_READ) continue;
            // The serial number is recognised by entry name and the part number by address. Each
            // comparison adds 1 or 0, so a number read twice shows up as 2.
            serialReads += call.name == kSerialEntry;
            partReads += call.address == kPartAt;
        }
        EXPECT_EQ(serialReads, row.reads);
        EXPECT_EQ(partReads, row.reads);
        EXPECT_EQ(imageBytes(kPlateSerialAt, 8), row.serial);
        EXPECT_EQ(imageBytes(kPlatePartAt, 4), row.part);
    }
}

class TransferWend2038Secured : public TransferMfpFamilyTest {
  protected:
    // A J1939 link with the secured session switched on. The registration is checked with EXPECT
    // because gtest's ASSERT macros return from the function and cannot be used in a constructor.
    TransferWend2038Secured() : TransferMfpFamilyTest(moduledouble::Link::J1939, true) {
        // The tool context of the secured session.
        EXPECT_EQ(testsupport::registerComponent("libdictionary.so"), S_OK);
    }
};

TEST_F(TransferWend2038Secured, AWend45ApplicationIsSwitchedThroughItsSecuredSession) {
    twoPackedBlocks("Block_Data_Structure", 2, false, true);
    CConfigurationSetting settings(
        blockJob("Wend3.8", "TQM", "<ScrydenConfiguration NeedDetect='0'/>"));
    CWend20_38Calibration calibration(&settings);
    attach(calibration, kRunLocationApplication, kModeWend45Application);
    // Drops the calls made while attaching, so that the list compared later starts with the
    // engine's own Disconnect.
    module.takeDeviceCalls();
    EXPECT_EQ(calibration.XferProcess(), S_OK);
    std::vector<std::pair<uint32_t, BlockBytes>> operations;
    bool mfpBeforeSwitch = false;
    // Mfp requests are held against the run only until the second operation has been seen. After
    // the switch the boot loader is addressed by Mfp, and the blocks need it.
    for (const auto& call : module.calls()) {
        if (call.protocol == REQUEST_VORN && call.instruction == VORN_EXECUTE_OPERATION)
            operations.emplace_back(call.address, call.data);
        else if (operations.size() < 2 && call.protocol == REQUEST_MFP)
            mfpBeforeSwitch = true;
    }
    // Operation 11 asks for the change lock and carries no data; operation 23 then sets the run
    // location with a single zero byte. The order matters, as the next test shows: without the
    // lock, 23 is not sent.
    EXPECT_EQ(operations, (std::vector<std::pair<uint32_t, BlockBytes>>{{11, {}}, {23, {0}}}));
    EXPECT_FALSE(mfpBeforeSwitch);
    // The session is connected anew before the switch and left after it.
    EXPECT_EQ(module.takeDeviceCalls(),
              (std::vector<std::string>{"Disconnect", "Connect", "Disconnect"}));
    const Steps done = steps();
    // Neither the first nor the last command of the Mfp walk may appear. "command 11" is the Mfp
    // run-from-boot-loader command and has nothing to do with session operation 11.
    EXPECT_EQ(std::count(done.begin(), done.end(), "command 4"), 0) << "no stop broadcast";
    EXPECT_EQ(std::count(done.begin(), done.end(), "command 11"), 0);
    EXPECT_EQ(module.memory(0x8000, 0x102), withBlockCrc(blocks[0]));
}

// Each row breaks the switch one stage further on or earlier: at the lock, at the run location, or
// before a request exists. In all of them the error must name its stage and nothing may be sent by
// Mfp.
TEST_F(TransferWend2038Secured, AFailedSwitchEndsTheDownloadBeforeAnyBlock) {
    struct Row {
        const char* what;
        std::function<void(moduledouble::ModuleDouble&)> arrange;
        std::vector<uint32_t> operations;  // the Vorn operations the module saw
        const char* raised;
    } rows[] = {
        {"change lock refused",
         [](moduledouble::ModuleDouble& m) {
             // The refused operation still reaches the module and is recorded, so 11 is expected
             // in the list while 23 is not.
             m.failRequest({BRASTLE_UNKNOWN, 11, true}, 1, moduledouble::Outcome{E_FAIL});
         },
         {11},
         "Failed to request the change lock in the process to set the runlocation to boot."},
        {"run location refused",
         [](moduledouble::ModuleDouble& m) {
             m.failRequest({BRASTLE_UNKNOWN, 23, true}, 1, moduledouble::Outcome{E_FAIL});
         },
         {11, 23},
         "Failed to process the set run location request in the process to set the runlocation "
         "to boot."},
        // Last: the class stays unregistered for the rest of the test.
        {"no Vorn request can be made",
         [](moduledouble::ModuleDouble&) {
             EXPECT_EQ(com::unregisterClass({device::CLSID_VornRequest, "Halvard.VornRequest.1",
                                             "Halvard.VornRequest", "Vorn request"}),
                       S_OK);
         },
         {},
         "Can not create the VornRequest object in the process to set the runlocation to boot."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        runningModule();
        freshCalibration();
        twoPackedBlocks("Block_Data_Structure", 2, false, true);
        CConfigurationSetting settings(
            blockJob("Wend3.8", "TQM", "<ScrydenConfiguration NeedDetect='0'/>"));
        CWend20_38Calibration calibration(&settings);
        attach(calibration, kRunLocationApplication, kModeWend45Application);
        // Arranged after attach, so the engine is set up normally and the failure, including the
        // unregistered class, first meets it inside XferProcess.
        row.arrange(module);
        const auto [hr, chain] = outcome([&] { return calibration.XferProcess(); });
        EXPECT_EQ(hr, E_FAIL);
        ASSERT_GE(chain.size(), 2u);
        EXPECT_EQ(chain.front(), row.raised);
        EXPECT_EQ(chain.back(), "CWend20_38Calibration::XferProcess");
        std::vector<uint32_t> operations;
        for (const auto& call : module.calls()) {
            if (call.protocol == REQUEST_VORN && call.instruction == VORN_EXECUTE_OPERATION)
                operations.push_back(call.address);
            // Blocks travel as Mfp writes, so the absence of any Mfp call also proves that no
            // block was sent.
            EXPECT_NE(call.protocol, REQUEST_MFP) << "no Mfp traffic";
        }
        EXPECT_EQ(operations, row.operations);
    }
}

}  // namespace
}  // namespace transfer::test
