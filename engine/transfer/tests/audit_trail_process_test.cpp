// The audit-trail process against the outside component's stand-in: which downloads write an
// entry, what the component is initialised with and how often, and the failures of a missing
// or refusing component.
#include "transfer/audit_trail_process.h"

#include <fstream>
#include <functional>

#include "transfer/configuration_setting.h"
#include "transfer/yorl_messages.h"
#include "transfer_fixtures.h"
#include "win/ini_file.h"
#include "win/install_root.h"

namespace transfer::test {
namespace {

// Builds the job text around the two values that vary. The items go in verbatim after the version,
// so they must be well-formed elements, or an empty string for a job without serial numbers.
std::u16string auditJob(const std::string& wend, const std::string& items) {
    return com::Bstr("<YORL><ProductID>TQM</ProductID><WendVersion>" + wend + "</WendVersion>" +
                     items + "</YORL>")
        .str();
}

// The record parts its fields with tabs, so the space inside the tool number shows that the value
// arrives whole: "Initialize", "P-17", "T 4".
const std::string kSerials = "<AuditTrail ProgramSerialNumber='P-17' ToolSerialNumber='T 4'/>";

// The lines the stand-in recorded, in order.
std::vector<std::string> auditRecord() {
    // When no record file exists the stream fails to open and the loop never runs. The result is
    // then an empty list, which is what the rows expecting no entry compare with.
    std::ifstream in(win::installRoot() / "audittrail" / "record.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Keeps the order of arrival, so a comparison checks the sequence of messages as well as their
// presence.
std::vector<int32_t> identifiersOf(const std::vector<kernel::testsupport::SeenMessage>& seen) {
    std::vector<int32_t> out;
    for (const auto& message : seen) out.push_back(message.identifier);
    return out;
}

class TransferAuditTrail : public TransferTest {
  protected:
    TransferAuditTrail() : TransferTest({"libaudittrail.so"}) {}
    kernel::testsupport::MessageRecorder recorder;
    com::Ptr<IQzAmbrel> none;
};

TEST_F(TransferAuditTrail, OnlyJobsOutsideWend45WriteTheEntry) {
    struct Row {
        const char* wend;
        std::vector<std::string> record;
    };
    const std::vector<std::string> written = {"Initialize\tP-17\tT 4",
                                              "Entry\tCalibration Download"};
    // The version is matched with regard to case: "Wend45" suppresses the entry while "wend45" is
    // treated like any other version and writes it.
    for (const Row& row : {Row{"Wend45", {}}, Row{"Wend4.5", {}}, Row{"WEND38_TO_WEND45", {}},
                           Row{"wend45", written}, Row{"Wend38", written}}) {
        // The record file outlasts a row, so without this a row expecting no entry would read the
        // lines of an earlier one.
        std::filesystem::remove(win::installRoot() / "audittrail" / "record.txt");
        kernel::testsupport::MessageRecorder rowRecorder;
        CConfigurationSetting job(auditJob(row.wend, kSerials));
        CAuditTrailProcess process(&job);
        EXPECT_EQ(process.PreProcess(none, none), S_OK) << row.wend;
        EXPECT_EQ(process.PostProcess(none, none), S_OK) << row.wend;
        EXPECT_EQ(auditRecord(), row.record) << row.wend;
        // The start and end messages are expected in each row, including those where no entry is
        // written, so they do not prove that the component was called.
        EXPECT_EQ(
            identifiersOf(postedMessages(rowRecorder)),
            (std::vector<int32_t>{MSG_PROG_START_AT_POSTPROCESS, MSG_PROG_END_AT_POSTPROCESS}))
            << row.wend;
    }
}

TEST_F(TransferAuditTrail, AJobWithoutSerialNumbersInitialisesWithEmptyOnes) {
    CConfigurationSetting job(auditJob("Wend38", ""));
    CAuditTrailProcess process(&job);
    // Missing serial numbers give S_FALSE, which is still a success code, so the download goes on
    // and PostProcess writes its entry with two empty fields.
    EXPECT_EQ(process.PreProcess(none, none), S_FALSE);
    EXPECT_EQ(process.PostProcess(none, none), S_OK);
    EXPECT_EQ(auditRecord(),
              (std::vector<std::string>{"Initialize\t\t", "Entry\tCalibration Download"}));
}

TEST_F(TransferAuditTrail, UpdateAndClearInOneDownloadInitialiseOnce) {
    CConfigurationSetting job(auditJob("Wend38", kSerials));
    CAuditTrailProcess process(&job);
    EXPECT_EQ(process.PreProcess(none, none), S_OK);
    EXPECT_EQ(process.ClearAuditTrail(none), S_OK);
    EXPECT_EQ(process.PostProcess(none, none), S_OK);
    // Clearing and writing both need an initialised component, yet a single Initialize line
    // precedes them. A second one would mean that the process had not kept its component between
    // the calls.
    EXPECT_EQ(auditRecord(), (std::vector<std::string>{"Initialize\tP-17\tT 4", "Clear",
                                                       "Entry\tCalibration Download"}));
    EXPECT_EQ(identifiersOf(postedMessages(recorder)),
              (std::vector<int32_t>{MSG_PROG_START_CLEAR_AT, MSG_PROG_END_CLEAR_AT,
                                    MSG_PROG_START_AT_POSTPROCESS, MSG_PROG_END_AT_POSTPROCESS}));
}

TEST_F(TransferAuditTrail, ARefusedEntryIsPostedAndRaised) {
    win::writePrivateProfileString("Test", "FailingMethod", "2", "QZAUDIT.INI");
    CConfigurationSetting job(auditJob("Wend38", kSerials));
    CAuditTrailProcess process(&job);
    process.PreProcess(none, none);
    const com::ComError error = raisedBy([&] { process.PostProcess(none, none); });
    EXPECT_EQ(error.hr(), E_FAIL);
    const std::vector<std::string> chain = chainOf(error);
    ASSERT_FALSE(chain.empty());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The component's own text follows the prefix and is looked for separately.
    EXPECT_EQ(chain.front().rfind("Failed to update the Audit Trail with error: ", 0), 0u);
    EXPECT_NE(chain.front().find("The audit trail refused the call."), std::string::npos);
    const auto seen = postedMessages(recorder);
    // The failure message takes the place of the end message, so a listener cannot count on each
    // start being followed by an end. The assertion also fixes the size at two, which the uses of
    // seen[1] below depend on.
    ASSERT_EQ(identifiersOf(seen),
              (std::vector<int32_t>{MSG_PROG_START_AT_POSTPROCESS, MSG_DIAG_AT_FAILED}));
    EXPECT_EQ(seen[1].text, chain.front());
    EXPECT_EQ(seen[1].signature, "CAuditTrailProcess::PostProcess");
    EXPECT_EQ(seen[1].severity, MSGSEV_INFORMATIONAL);
}

// Names no library to the base fixture, so the audit component cannot be created in these tests.
class TransferAuditTrailMissing : public TransferTest {
  protected:
    com::Ptr<IQzAmbrel> none;
};

TEST_F(TransferAuditTrailMissing, WritingAndClearingFailButReadingDoesNot) {
    CConfigurationSetting job(auditJob("Wend38", kSerials));
    CAuditTrailProcess process(&job);
    EXPECT_EQ(process.PreProcess(none, none), S_OK);
    // The two lambdas have different types, and a braced list needs a single one, hence the
    // std::function wrappers. PreProcess has already succeeded without the component, so only
    // these two calls depend on it.
    for (auto call : {std::function<void()>([&] { process.PostProcess(none, none); }),
                      std::function<void()>([&] { process.ClearAuditTrail(none); })}) {
        const com::ComError error = raisedBy(call);
        EXPECT_EQ(error.hr(), E_FAIL);
        const std::vector<std::string> chain = chainOf(error);
        ASSERT_FALSE(chain.empty());
        EXPECT_EQ(chain.front(),
                  "Unexpected error happened, the AuditTrail object is not created.");
    }
}

}  // namespace
}  // namespace transfer::test
