// The sets-of-requests message poster, recorded by a receiver advised on the process's
// message manager.
#include "caldata/sets_message_poster.h"

#include <memory>
#include <string>
#include <vector>

#include "caldata/sor_results.h"
#include "caldata_fixtures.h"
#include "kernel_testsupport/message_recorder.h"

namespace caldata::test {
namespace {

using Seen = kernel::testsupport::SeenMessage;

// The poster is declared after the recorder, so it is built while the recorder already exists and
// is destroyed before it.
class CaldataSetsPoster : public CaldataTest {
  protected:
    std::unique_ptr<kernel::testsupport::MessageRecorder> recorder =
        std::make_unique<kernel::testsupport::MessageRecorder>();
    SetsMessagePoster poster;
};

TEST_F(CaldataSetsPoster, DiagnosticsCarryTheRowAndTheFailuresTheirResultCode) {
    // A new poster has group -1, and the first message is posted before setGroup so that it must
    // carry that value.
    EXPECT_EQ(poster.group(), -1);
    poster.postDiagnostic(SetsDiagnostic::SetFailed, "SetsOfRequests\\Processor", 120,
                          "CProcessor::process", SOR_E_SETFAILED);
    // The group changes between the two posts: each message keeps the group in force when it was
    // posted, so seen[0] has -1 and seen[1] has 42.
    poster.setGroup(42);
    poster.postDiagnostic(SetsDiagnostic::InvalidEntityType, "file", 7, "f", E_FAIL);
    std::vector<Seen> seen = recorder->waitFor(2);

    const Seen& failed = seen[0];
    EXPECT_EQ(failed.identifier, 1);
    EXPECT_EQ(failed.group, -1);
    EXPECT_EQ(failed.originator, 15);
    EXPECT_EQ(failed.type, MTYPE_DIAGNOSTIC);
    EXPECT_EQ(failed.text, "Set processing failed");
    EXPECT_EQ(failed.fileName, "SetsOfRequests\\Processor");
    EXPECT_EQ(failed.line, 120);
    EXPECT_EQ(failed.signature, "CProcessor::process");
    EXPECT_EQ(failed.severity, MSGSEV_ERROR);
    EXPECT_EQ(failed.requestType, MSGREQ_INFORMATION);
    // An ASSERT, because the next lines index parameters[0].
    ASSERT_EQ(failed.parameters.size(), 1u);
    EXPECT_EQ(failed.parameters[0].first, "ResultCode");
    EXPECT_EQ(failed.parameters[0].second.vt(), VT_ERROR);
    // The literal pins the number behind SOR_E_SETFAILED; comparing with the constant itself would
    // not notice a change of its value.
    EXPECT_EQ(failed.parameters[0].second.get().scode, hresultFromCode(0x800402F3));

    const Seen& invalid = seen[1];
    EXPECT_EQ(invalid.identifier, 3);
    EXPECT_EQ(invalid.group, 42);
    EXPECT_EQ(invalid.text, "Invalid entity type for request set");
    // E_FAIL was passed for this row too, but the row posts no ResultCode parameter.
    EXPECT_TRUE(invalid.parameters.empty());
}

TEST_F(CaldataSetsPoster, EveryRowHasItsIdentifierTextAndKind) {
    poster.setGroup(3);
    poster.postDiagnostic(SetsDiagnostic::RequestFailed, "f", 1, "s", E_FAIL);
    poster.postDiagnostic(SetsDiagnostic::InvalidRequestType, "f", 1, "s", E_FAIL);
    poster.postDiagnostic(SetsDiagnostic::Underflow, "f", 1, "s", E_FAIL);
    poster.postDiagnostic(SetsDiagnostic::Overflow, "f", 1, "s", E_FAIL);
    poster.postProgress(SetsProgress::Started, 5, 6);
    poster.postProgress(SetsProgress::Ended, 5, 6);
    poster.postProgress(SetsProgress::RequestProcessed, 3, 10);
    std::vector<Seen> seen = recorder->waitFor(7);

    struct Row {
        int32_t identifier;
        const char* text;
        std::size_t parameters;
    };
    // Rows stand in posting order, since seen[i] is compared with rows[i]. A new row needs its
    // post at the same position and a higher count in waitFor. All four diagnostics were given
    // E_FAIL, yet only RequestFailed is expected to carry a parameter.
    const Row rows[] = {
        {2, "Processing for a single request failed", 1},
        {4, "Invalid request type for entity", 0},
        {5, "Set failed check for underflow.", 0},
        {6, "Set failed check for overflow.", 0},
        {101, "Set processing started", 0},
        {102, "Set processing ended", 0},
        {103, "Request processed", 0},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].text);
        EXPECT_EQ(seen[i].identifier, rows[i].identifier);
        EXPECT_EQ(seen[i].text, rows[i].text);
        EXPECT_EQ(seen[i].parameters.size(), rows[i].parameters);
        EXPECT_EQ(seen[i].group, 3);
        EXPECT_EQ(seen[i].originator, 15);
    }
    // Index 4 is the Started message and index 6 is RequestProcessed, whose arguments 3 and 10
    // must arrive as processed and total.
    EXPECT_EQ(seen[4].type, MTYPE_PROGRESS);
    EXPECT_EQ(seen[4].progressType, MSGPROG_MAJOR);
    EXPECT_EQ(seen[6].progressType, MSGPROG_INCREMENTAL);
    EXPECT_EQ(seen[6].processed, 3);
    EXPECT_EQ(seen[6].total, 10);
}

}  // namespace
}  // namespace caldata::test
