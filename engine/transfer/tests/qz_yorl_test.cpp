// The transfer service created by its ProgID, on the module double: the messages of a download
// and an upload in their order, the refused inputs and jobs, Cancel before, during and after a
// transfer, the product query and the message group.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "factory_fixtures.h"
#include "kernel/assign_msg_group.h"
#include "testsupport/thread_error.h"
#include "transfer/yorl.h"

namespace transfer::test {
namespace {

// Reaches the service only through its ProgID and interfaces, as a client would. Failures are read
// from the error chain on the thread, progress from the posted messages, and effects from the
// module double.
class TransferService : public TransferFactoryTest {
  protected:
    TransferService() {
        // Registration has to come before the create call, which looks the class up by its ProgID.
        EXPECT_EQ(testsupport::registerComponent("libyorl.so"), S_OK);
        yorl = com::create<IQzYorl>("Halvard.QzYorl");
        EXPECT_EQ(yorl.as<IQzAssignMsgGroup>()->put_Group(kGroup), S_OK);
    }

    // A Wend 2.0 calibration of two blocks for the running module.
    void wend20Calibration() {
        headerLevel("2.0");
        twoPackedBlocks("BLOKDATA", 2);
        servers();
        // Cleared last, so that blockWrites counts only what the service itself sends and an empty
        // result means that no block data went out.
        module.clearCalls();
    }
    HRESULT download(const std::u16string& job) {
        return yorl->ExecuteDownload(source.get(), destination.get(), com::Bstr(job));
    }
    HRESULT upload(const std::u16string& job, const std::string& file = "upload.cal") {
        return yorl->ExecuteUpload(destination.get(), com::Bstr((folder / file).string()),
                                   com::Bstr(job));
    }
    // The descriptions of the chain the last call left on the thread.
    static std::vector<std::string> lastChain() {
        // The chain runs from the cause to the outermost hop, so front is the reason and back is
        // the service method. A test that checks it more than once keeps the result in a local.
        std::vector<std::string> out;
        for (const auto& record : testsupport::takeThreadError().chain)
            out.push_back(record.description);
        return out;
    }
    // Matches a whole description, not a part of one. It serves the tests that do not fix the hops
    // in between.
    static bool contains(const std::vector<std::string>& list, const std::string& item) {
        return std::find(list.begin(), list.end(), item) != list.end();
    }
    std::vector<int32_t> blockWrites() const { return chunkLengths(); }

    static constexpr int32_t kGroup = 7;
    com::Ptr<IQzYorl> yorl;
};

TEST_F(TransferService, ADownloadChecksTheServersBeforeTheJobAndEndsWith100) {
    wend20Calibration();
    // The chain is printed only when the assertion fails, which is when it explains the result.
    ASSERT_EQ(download(job("Wend2.0")), S_OK) << ::testing::PrintToString(lastChain());
    const auto seen = messages();
    std::vector<int32_t> first;
    // Stopping at the list's size turns too few messages into a readable comparison failure
    // instead of an access past the end.
    for (std::size_t i = 0; i < seen.size() && i < 8; ++i) first.push_back(seen[i].identifier);
    EXPECT_EQ(first, (std::vector<int32_t>{MSG_PROG_START_CALDL, MSG_PROG_CHECK_CALCDS,
                                           MSG_PROG_CHECK_DEVCDS, MSG_PROG_QUERY_MODULE_ID,
                                           MSG_PROG_QUERY_RUNLOCATION, MSG_PROG_QUERY_MODULSTATUS,
                                           MSG_PROG_CHECK_CALMODE, MSG_PROG_CHECK_CONFSET}));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().identifier, MSG_PROG_END_CALDL);
    EXPECT_EQ(seen.back().text, "Successfully transfer the calibration to the module.");
    for (const auto& message : seen) EXPECT_EQ(message.group, kGroup) << message.identifier;
    EXPECT_EQ(module.memory(0x8000, 0x102), withBlockCrc(blocks[0]));
    EXPECT_EQ(module.memory(0x9000, 0x82), withBlockCrc(blocks[1]));
}

TEST_F(TransferService, AJobIsReadOnlyAfterBothServersWereChecked) {
    wend20Calibration();
    // The text cannot be parsed, yet both server checks are announced first and
    // MSG_PROG_CHECK_CONFSET is not. A bad job therefore shows up only after the servers have
    // passed.
    EXPECT_EQ(download(u"<not xml"), E_FAIL);
    EXPECT_TRUE(contains(lastChain(), "Failed to load the input XML string into a DOMNode"));
    EXPECT_EQ(
        messageIdentifiers(),
        (std::vector<int32_t>{MSG_PROG_START_CALDL, MSG_PROG_CHECK_CALCDS, MSG_PROG_CHECK_DEVCDS}));
}

// The order is the reverse of a download's: MSG_PROG_CHECK_CONFSET comes before the device check.
// The upload fails later on, which does not matter for the three messages compared.
TEST_F(TransferService, AnUploadReadsTheJobBeforeCheckingTheModule) {
    servers();
    EXPECT_NE(upload(job("BOOT_TO_WEND20")), S_OK) << "the module has no run location item";
    const auto seen = messageIdentifiers();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(std::vector<int32_t>(seen.begin(), seen.begin() + 3),
              (std::vector<int32_t>{MSG_PROG_START_CALUL, MSG_PROG_CHECK_CONFSET,
                                    MSG_PROG_CHECK_DEVCDS}));
}

TEST_F(TransferService, MissingInputsAreInvalidArguments) {
    servers();
    struct Row {
        const char* what;
        std::function<HRESULT()> call;
        int32_t posted;
        const char* hop;
    };
    // A valid job is used in all rows, so the missing input is the only reason left for a refusal.
    const std::u16string wend20 = job("Wend2.0");
    // An empty file name counts as missing, just like a null server.
    const Row rows[] = {
        {"download without source",
         [&] { return yorl->ExecuteDownload(nullptr, destination.get(), com::Bstr(wend20)); },
         MSG_PROG_START_CALDL, "CQzYorl::ExecuteDownload"},
        {"download without destination",
         [&] { return yorl->ExecuteDownload(source.get(), nullptr, com::Bstr(wend20)); },
         MSG_PROG_START_CALDL, "CQzYorl::ExecuteDownload"},
        {"upload without source",
         [&] { return yorl->ExecuteUpload(nullptr, com::Bstr("x.cal"), com::Bstr(wend20)); },
         MSG_PROG_START_CALUL, "CQzYorl::ExecuteUpload"},
        {"upload without file",
         [&] { return yorl->ExecuteUpload(destination.get(), com::Bstr(""), com::Bstr(wend20)); },
         MSG_PROG_START_CALUL, "CQzYorl::ExecuteUpload"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        kernel::testsupport::MessageRecorder seen;
        EXPECT_EQ(row.call(), E_INVALIDARG);
        EXPECT_EQ(lastChain(), (std::vector<std::string>{"Invalid argument.", row.hop}));
        std::vector<int32_t> identifiers;
        for (const auto& message : postedMessages(seen)) identifiers.push_back(message.identifier);
        // The start message is posted before the arguments are checked, and nothing follows it.
        EXPECT_EQ(identifiers, std::vector<int32_t>{row.posted});
    }
}

TEST_F(TransferService, AnUploadTakesOnlyTheUploadScenarios) {
    constexpr const char* kRefusal =
        "WendVersion specified in configuration is not valid for upload.";
    servers();
    // Wend45 is a download scenario. It is refused right after the start message, before the job
    // check is announced.
    EXPECT_EQ(upload(job("Wend45")), E_FAIL);
    EXPECT_EQ(lastChain(), (std::vector<std::string>{kRefusal, "CQzYorl::ExecuteUpload"}));
    EXPECT_EQ(messageIdentifiers(), std::vector<int32_t>{MSG_PROG_START_CALUL});
    // The result is ignored because the module may still fail the upload for other reasons. Only
    // the refusal's absence counts, and the lower-case name shows that letter case plays no part
    // in it.
    upload(job("boot_to_wend45"));
    EXPECT_FALSE(contains(lastChain(), kRefusal));
}

TEST_F(TransferService, ADeviceThatIsNotOpenIsRefused) {
    wend20Calibration();
    for (tagDeviceStateEnum state : {BRASTLE_CLOSE, BRASTLE_PROCESSING, BRASTLE_UNINITIALIZE}) {
        SCOPED_TRACE(state);
        module.setState(state);
        kernel::testsupport::MessageRecorder seen;
        EXPECT_EQ(download(job("Wend2.0")), E_FAIL);
        EXPECT_EQ(lastChain(),
                  (std::vector<std::string>{"Device is not open", "CQzYorl::ExecuteDownload"}));
        const auto posted = postedMessages(seen);
        // Three progress messages come before the diagnostic, which puts it at index 3. The
        // assertion guards that access.
        ASSERT_EQ(posted.size(), 4u);
        EXPECT_EQ(posted[3].identifier, MSG_DIAG_INV_INPUTPARAMETER);
        EXPECT_EQ(posted[3].text, "Invalid input argument");
        ASSERT_EQ(posted[3].parameters.size(), 1u);
        EXPECT_EQ(posted[3].parameters[0].first, "invalidInput");
        EXPECT_EQ(com::Bstr(posted[3].parameters[0].second.get().bstrVal).ansi(),
                  "The Device Control is not Opened.");
    }
    // Checked once after the loop, so it covers all three states.
    EXPECT_TRUE(blockWrites().empty());
}

TEST_F(TransferService, AFreshServiceAnswersWithoutPostingAnything) {
    // With no job started there is nothing to cancel: the call succeeds and posts no message,
    // whereas a Cancel after a job does post one.
    EXPECT_EQ(yorl->Cancel(), S_OK);
    for (const auto& [product, expected] : std::vector<std::pair<const char*, VARIANT_BOOL>>{
             {"TQM", VARIANT_TRUE}, {"XYZ", VARIANT_FALSE}}) {
        com::Variant supported;
        ASSERT_EQ(yorl->IsProductSupported(com::Bstr(product), supported.out()), S_OK);
        EXPECT_EQ(supported.vt(), VT_BOOL);
        // Compared with the VARIANT_BOOL constants because VARIANT_TRUE is -1, so a test against 1
        // would fail.
        EXPECT_EQ(supported.get().boolVal, expected) << product;
    }
    // A null out pointer gives E_INVALIDARG here but E_POINTER from get_Group, although both leave
    // the text "Invalid pointer." Callers that look at the code must keep the two apart.
    EXPECT_EQ(yorl->IsProductSupported(com::Bstr("TQM"), nullptr), E_INVALIDARG);
    EXPECT_EQ(lastChain(),
              (std::vector<std::string>{"Invalid pointer.", "CQzYorl::IsProductSupported"}));
    EXPECT_TRUE(messages().empty());
}

TEST_F(TransferService, TheGroupIsKeptAndANullOutPointerRefused) {
    auto group = yorl.as<IQzAssignMsgGroup>();
    // Starts at 0, so reading back 7 proves that get_Group wrote the value.
    int32_t value = 0;
    ASSERT_EQ(group->get_Group(&value), S_OK);
    EXPECT_EQ(value, kGroup);
    EXPECT_EQ(group->get_Group(nullptr), E_POINTER);
    EXPECT_EQ(lastChain(), (std::vector<std::string>{"Invalid pointer.", "CQzYorl::get_Group"}));
}

TEST_F(TransferService, AFailingProcessBeforeTheTransferEndsTheDownload) {
    // A Wend 3.8 check without the calibration's module name cannot pass.
    freshCalibration();
    headerLevel("3.8");
    twoPackedBlocks("BLOKDATA", 2);
    servers();
    module.clearCalls();
    // The job asks for a process that runs before the transfer. Its failure has to end the
    // download with no block written and no end message.
    const HRESULT hr = download(job("Wend3.8", {"CalibrationCheck"}));
    EXPECT_TRUE(FAILED(hr));
    const auto chain = lastChain();
    EXPECT_TRUE(contains(chain, "CCalibration::PreCalibrationProcess"));
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.back(), "CQzYorl::ExecuteDownload");
    const auto seen = messageIdentifiers();
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), MSG_PROG_END_CALDL) == seen.end());
    EXPECT_TRUE(blockWrites().empty());
    // Cancel after the job has ended still reaches its calibration object and says so.
    EXPECT_EQ(yorl->Cancel(), S_OK);
    EXPECT_EQ(postedTexts(MSG_PROG_CANCEL), std::vector<std::string>{"Successfully canceled."});
}

TEST_F(TransferService, ACancelledDownloadReturnsAbort) {
    wend20Calibration();
    // The user cancels once the first block is being written.
    bool cancelled = false;
    // The hook runs inside ExecuteDownload, so Cancel arrives while the transfer is under way.
    // Only a write by address triggers it, which leaves out the status and length writes, and the
    // flag keeps later writes from cancelling again.
    module.setCallHook([&](const moduledouble::Call& call) {
        if (!cancelled && call.type == BRASTLE_WRITE && call.mfpType == MFP_WRITE_DATA_BY_ADDR) {
            cancelled = true;
            EXPECT_EQ(yorl->Cancel(), S_OK);
        }
    });
    EXPECT_EQ(download(job("Wend2.0")), E_ABORT);
    // The hook refers to a local variable of this test while the module belongs to the fixture and
    // lives longer, so it is removed before the test body ends.
    module.setCallHook(nullptr);
    EXPECT_EQ(lastChain(), (std::vector<std::string>{"The calibration transfer was canceled.",
                                                     "CQzYorl::ExecuteDownload"}));
    const auto seen = messageIdentifiers();
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), MSG_PROG_CANCEL) != seen.end());
    EXPECT_TRUE(std::find(seen.begin(), seen.end(), MSG_PROG_END_CALDL) == seen.end());
    // An E_ABORT alone would not show when the transfer stopped. The second block's memory shows
    // that it was cut short and not merely reported as cancelled at the end.
    EXPECT_NE(module.memory(0x9000, 0x82), withBlockCrc(blocks[1])) << "the second block";
}

}  // namespace
}  // namespace transfer::test
