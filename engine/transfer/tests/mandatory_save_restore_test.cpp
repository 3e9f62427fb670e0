// The mandatory save and restore against the module double behind a real data server: which
// parameters are kept across a download, and what the product check and a missing table do.
#include <functional>

#include "symtree/symbolic_data.h"
#include "transfer/configuration_setting.h"
#include "transfer/mandatory_save_restore_process.h"
#include "transfer/yorl_messages.h"
#include "upload_fixtures.h"

namespace transfer::test {
namespace {

// Runs a mandatory save and restore around a simulated download and checks which parameter bytes
// come back and which messages are posted. setUp builds the image, the configuration tree and the
// module memory. download then runs PreProcess, overwrites the parameters with zeros, runs
// PostProcess and gathers the results, messages and bytes in a SaveRestoreRun. setUp has to come
// first, because it fills the address map that download wipes and reads back. The tests vary the
// setup, the calibration mode, the recorder's answer and the failing request, and compare the run
// with the expected one.
constexpr int32_t kTisId = 5;
constexpr int32_t kKeptId = 101, kUnlistedId = 102, kUnflaggedId = 103;

// What the module and the image hold: the module's product identifier bytes, the image's
// identifier, whether the module has its table of TIS identifiers.
struct SaveRestoreSetup {
    // The defaults describe a matching pair, so `setUp({})` gives a module that passes the product
    // check and has its table. A row changes only what it is about.
    BlockBytes moduleProduct = {'T', 'Q', 'M', 0};
    std::string imageProduct = "TQM";
    bool tisTable = true;
};

// What a download did: PreProcess's result, the messages and each parameter's bytes after
// PostProcess (the download wrote zeros over all of them).
struct SaveRestoreRun {
    // Both results are kept because a refused save does not keep download() from running
    // PostProcess.
    HRESULT pre = S_OK, post = S_OK;
    std::vector<int32_t> messages;
    std::vector<std::string> asked;  // the texts of diagnostic 63
    std::map<int32_t, BlockBytes> after;
};

// Each setUp() starts from a fresh calibration, so one test can run several rows, calling setUp()
// and then download() for each.
class TransferSaveRestore : public TransferUploadTest {
  protected:
    void setUp(const SaveRestoreSetup& setup) {
        freshCalibration();
        nextImageItem_ = 0xE000;
        auto headers = addNode(nullptr, symbol("CalHeaders", tagQzSymbolicType::SymGrouping).get());
        BlockBytes text(setup.imageProduct.begin(), setup.imageProduct.end());
        // The terminator counts towards max_length: "TQM" is stored as four bytes and gets a
        // max_length of 4.
        text.push_back(0);
        addImage(nextImageItem_, text);
        auto product = placeItem("product_id", tagQzSymbolicType::SymString, nextImageItem_,
                                 com::Variant(), headers.get());
        itemAttribute(product.get(), "max_length", com::Variant(int32_t(text.size())));
        moduleItem("_Product_ID", tagQzSymbolicType::SymDataBlock, setup.moduleProduct);
        // The table's single element, 5, leads to the tree entry whose ID is 0x10000000 + 5.
        // Without the table nothing in the module points to that entry.
        if (setup.tisTable) moduleArray("_Supported_TIS_IDs", {uint8_t(kTisId)});
        // The TIS entry lists the kept and the unflagged parameter.
        auto tis = addNode(configFile_.get(), symbolWithId("Tis5", 0x10000000 + kTisId).get());
        auto parameters =
            addNode(tis.get(), symbol("Parameters", tagQzSymbolicType::SymGrouping).get());
        // These entries are named Listed101 and Listed103 while the parameters are Param101 and
        // Param103, so the shared ID is what ties a listing to its parameter.
        for (int32_t id : {kKeptId, kUnflaggedId})
            addNode(parameters.get(), symbolWithId("Listed" + std::to_string(id), id).get());
        // The three parameters cover the two conditions separately: 101 is listed and flagged, 102
        // is flagged but not listed, 103 is listed but not flagged.
        for (auto [id, flagged] : {std::pair{kKeptId, true}, std::pair{kUnlistedId, true},
                                   std::pair{kUnflaggedId, false}}) {
            // The first byte is the ID, so parameter 101 holds 101, 2, 3, 4. That differs from the
            // other parameters and from the zeros written later.
            auto node = moduleItem("Param" + std::to_string(id), tagQzSymbolicType::SymInteger,
                                   {uint8_t(id), 2, 3, 4});
            // lastItem belongs to the item just placed, so it has to be read before another one is
            // made.
            addresses_[id] = lastItem;
            com::Ptr<IDispatch> data;
            ASSERT_EQ(node->get_Data(data.put()), S_OK);
            ASSERT_EQ(data.as<IQzSymbolicData>()->put_ID(id), S_OK);
            if (flagged)
                itemAttribute(node.get(), "mandatory_save_and_restore", com::Variant(true));
        }
    }

    // `beforeSave` and `beforeRestore` run just before each phase (a fault to script).
    SaveRestoreRun download(int32_t mode, std::optional<MsgReturnTypeEnum> answer = std::nullopt,
                            const std::function<void()>& beforeSave = nullptr,
                            const std::function<void()>& beforeRestore = nullptr) {
        // A recorder for each run keeps one row's messages and answer out of the next row's.
        kernel::testsupport::MessageRecorder rowRecorder;
        if (answer) rowRecorder.respond(*answer);
        CConfigurationSetting job(blockJob("Wend45"));
        CMandatorySaveRestoreProcess process(&job);
        process.SetCalibrationMode(mode);
        auto source = imageServer();
        auto destination = moduleServer();
        SaveRestoreRun out;
        if (beforeSave) beforeSave();
        // The result is stored without being acted on: the wipe and PostProcess follow even after
        // E_FAIL, which the row cancelling a failed save depends on.
        out.pre = process.PreProcess(source, destination);
        // All the parameters are wiped, not just the kept one, so nonzero bytes in `after` can
        // only have been written by the restore.
        for (const auto& [id, address] : addresses_) module.setMemory(address, {0, 0, 0, 0});
        // Running this after PreProcess means a write fault scripted here can only meet the
        // restore.
        if (beforeRestore) beforeRestore();
        out.post = process.PostProcess(source, destination);
        for (const auto& message : postedMessages(rowRecorder)) {
            out.messages.push_back(message.identifier);
            if (message.identifier == MSG_DIAG_SR_PROCESS_ERROR) out.asked.push_back(message.text);
        }
        // The bytes come straight from the double's memory, not through the data server, so they
        // show what the module really holds.
        for (const auto& [id, address] : addresses_) out.after[id] = module.memory(address, 4);
        return out;
    }

    // Which of a download's module reads (from 1) reads the parameter `id`.
    int readOfParameter(int32_t id) {
        // A trial download without faults finds the position. It holds for a later run only if
        // that run uses the same default setup and mode, and so makes the same reads in the same
        // order.
        setUp({});
        // Clearing after setUp() makes the count start with the download's own first read.
        module.clearCalls();
        download(2);
        int nth = 0;
        for (const auto& call : module.calls()) {
            // Other request types do not advance the count. If the second read is the first at the
            // parameter's address, the result is 2, however many other requests lie between.
            if (call.type != BRASTLE_READ) continue;
            ++nth;
            if (call.address == addresses_.at(id)) return nth;
        }
        ADD_FAILURE() << "parameter " << id << " was not read";
        return 0;
    }

  private:
    com::Ptr<IQzSymbolicData> symbolWithId(const std::string& name, int32_t id) {
        auto data = symbol(name, tagQzSymbolicType::SymGrouping);
        EXPECT_EQ(data->put_ID(id), S_OK);
        return data;
    }

    uint32_t nextImageItem_ = 0xE000;
    // Parameter ID to module address. The IDs are the same in every setUp(), so a new setup
    // overwrites the old addresses and leaves no stale entries.
    std::map<int32_t, uint32_t> addresses_;
};

constexpr int32_t kRecalibration = 2;
const BlockBytes kWiped = {0, 0, 0, 0};
// The full message sequence of an undisturbed run. Comparing it whole also shows that no
// diagnostic was posted.
const std::vector<int32_t> kSavedAndRestored = {
    MSG_PROG_START_SR_PREPROCESS, MSG_PROG_END_SR_PREPROCESS, MSG_PROG_START_SR_POSTPROCESS,
    MSG_PROG_END_SR_POSTPROCESS};

TEST_F(TransferSaveRestore, OnlyAListedFlaggedParameterIsBackAfterTheDownload) {
    setUp({});
    const SaveRestoreRun run = download(kRecalibration);
    EXPECT_EQ(run.pre, S_OK);
    EXPECT_EQ(run.post, S_OK);
    EXPECT_EQ(run.messages, kSavedAndRestored);
    EXPECT_EQ(run.after.at(kKeptId), (BlockBytes{uint8_t(kKeptId), 2, 3, 4}));
    EXPECT_EQ(run.after.at(kUnlistedId), kWiped);
    EXPECT_EQ(run.after.at(kUnflaggedId), kWiped);
}

TEST_F(TransferSaveRestore, ProductIdsAreComparedAsFarAsTheModuleKeepsThem) {
    struct Row {
        BlockBytes module;
        std::string image;
        bool asked;
    };
    // The first row differs only in case and passes. In the second the module keeps three bytes,
    // so "-2" is not compared. In the third its fourth byte, the terminator, meets '-' and the
    // question is asked.
    for (const Row& row :
         {Row{{'T', 'Q', 'M', 0}, "tqm", false}, Row{{'T', 'Q', 'M'}, "TQM-2", false},
          Row{{'T', 'Q', 'M', 0}, "TQM-2", true}}) {
        setUp({row.module, row.image, true});
        const SaveRestoreRun run = download(kRecalibration);
        const bool asked = std::count(run.messages.begin(), run.messages.end(),
                                      MSG_DIAG_SR_PRODUCT_MISMATCH_NOT_PROCESS) == 1;
        EXPECT_EQ(asked, row.asked) << row.image;
        // Unanswered, the save goes on either way.
        EXPECT_EQ(run.after.at(kKeptId), (BlockBytes{uint8_t(kKeptId), 2, 3, 4})) << row.image;
    }
}

TEST_F(TransferSaveRestore, WhatEndsASaveWithoutStoppingTheDownload) {
    struct Row {
        const char* what;
        int32_t mode;
        SaveRestoreSetup setup;
        std::optional<MsgReturnTypeEnum> answer;
        std::vector<int32_t> messages;
    };
    for (const Row& row : {
             // The three rows end at different points. Mode 1 leaves out the end message of
             // PreProcess, but PostProcess still posts its pair. Cancel on the product question
             // silences PostProcess altogether. OK on the missing table lets both phases finish
             // with nothing restored.
             Row{"not a recalibration",
                 1,
                 {},
                 std::nullopt,
                 {MSG_PROG_START_SR_PREPROCESS, MSG_DIAG_SR_INITIAL_ERROR,
                  MSG_PROG_START_SR_POSTPROCESS, MSG_PROG_END_SR_POSTPROCESS}},
             Row{"Cancel to another product",
                 kRecalibration,
                 {{'A', 'B', 0}, "TQM", true},
                 MSGRT_CANCEL,
                 {MSG_PROG_START_SR_PREPROCESS, MSG_DIAG_SR_PRODUCT_MISMATCH_NOT_PROCESS}},
             Row{"no table of TIS identifiers, OK",
                 kRecalibration,
                 {{'T', 'Q', 'M', 0}, "TQM", false},
                 MSGRT_OK,
                 {MSG_PROG_START_SR_PREPROCESS, MSG_DIAG_SR_PROCESS_ERROR,
                  MSG_PROG_END_SR_PREPROCESS, MSG_PROG_START_SR_POSTPROCESS,
                  MSG_PROG_END_SR_POSTPROCESS}},
         }) {
        setUp(row.setup);
        const SaveRestoreRun run = download(row.mode, row.answer);
        EXPECT_EQ(run.pre, S_OK) << row.what;
        EXPECT_EQ(run.post, S_OK) << row.what;
        EXPECT_EQ(run.messages, row.messages) << row.what;
        EXPECT_EQ(run.after.at(kKeptId), kWiped) << row.what;
    }
}

TEST_F(TransferSaveRestore, AParameterThatCannotBeSavedOrRestoredIsAskedAbout) {
    // Found before the rows run, since the search does its own setup and download. Each row then
    // calls setUp({}) again, which discards what the search left behind.
    const int keptRead = readOfParameter(kKeptId);
    // The error text follows this question but precedes the restore question, so one is compared
    // as a prefix and the other as a suffix.
    const std::string saveQuestion = "Unable to read parameter: Param101, with error: ";
    const std::string restoreQuestion = ". Unable to restore the parameter ConfigFile.Param101";
    struct Row {
        const char* what;
        bool failSave;
        MsgReturnTypeEnum answer;
        HRESULT pre;
    };
    // Only Cancel on a failed save changes a result, making PreProcess return E_FAIL. On a failed
    // restore OK and Cancel end alike.
    for (const Row& row : {
             Row{"save fails, OK", true, MSGRT_OK, S_OK},
             Row{"save fails, Cancel", true, MSGRT_CANCEL, E_FAIL},
             Row{"restore fails, OK", false, MSGRT_OK, S_OK},
             Row{"restore fails, Cancel", false, MSGRT_CANCEL, S_OK},
         }) {
        setUp({});
        const SaveRestoreRun run = download(
            kRecalibration, row.answer,
            [&] {
                if (row.failSave) module.failRequest({BRASTLE_READ, -1}, keptRead, {});
            },
            [&] {
                // Parameter 101 is the only one restored, so failing the first write hits it.
                if (!row.failSave) module.failRequest({BRASTLE_WRITE, -1}, 1, {});
            });
        EXPECT_EQ(run.pre, row.pre) << row.what;
        // The download goes on and the restore ends normally.
        EXPECT_EQ(run.post, S_OK) << row.what;
        EXPECT_EQ(run.messages.back(), MSG_PROG_END_SR_POSTPROCESS) << row.what;
        // Exactly one question is expected, and the ASSERT also guards the access to asked[0]
        // below.
        ASSERT_EQ(run.asked.size(), 1u) << row.what;
        if (row.failSave) {
            EXPECT_EQ(run.asked[0].substr(0, saveQuestion.size()), saveQuestion) << row.what;
        } else {
            EXPECT_TRUE(run.asked[0].ends_with(restoreQuestion)) << run.asked[0];
        }
        // Zeros in every row: either no value was saved or its write was refused.
        EXPECT_EQ(run.after.at(kKeptId), kWiped) << row.what;
    }
}

}  // namespace
}  // namespace transfer::test
