// The calibration's download template: the processes around the transfer, the audit-trail
// clear, cancels, and the destination server put back when a run does not complete; the
// destination is a real data server over the module double.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "block_loop_fixtures.h"
#include "calibration_fixtures.h"
#include "transfer/configuration_setting.h"
#include "transfer/yorl_messages.h"

namespace transfer::test {
namespace {

// What the family's transfer does in a row: it always first describes the destination anew,
// as an engine does, then answers, raises or cancels.
enum class Transfer { Succeeds, Fails, Raises };

// Lets a test supply the transfer step as a callable while the rest of the download template stays
// the real one. The callable has to be assigned before ExecuteDownload reaches XferProcess, since
// calling an empty std::function throws std::bad_function_call instead of a ComError.
class ScriptedCalibration : public CCalibration {
  public:
    using CCalibration::CCalibration;
    HRESULT XferProcess() override { return transfer(); }
    std::function<HRESULT()> transfer;
};

// The recording processes and the scripted transfer write into the same log, so one vector shows
// how their calls interleave. download() builds a new job, calibration and pair of servers for
// each call; only the log carries over from one call to the next.
class TransferCalibrationTemplate : public TransferBlockLoopTest {
  protected:
    struct Run {
        // Holds the returned result, or the one carried by the raised error; an empty `raised`
        // tells the two apart.
        HRESULT hr = S_OK;
        std::vector<std::string> raised;  // the chain when the run raised
        // Also true when the transfer was never reached, because then nothing replaced the
        // description.
        bool restored = false;            // the destination's description is the saved one
    };

    Run download(const std::vector<std::string>& enabled, const std::vector<ProcessScript>& scripts,
                 Transfer transfer) {
        // The calibration is given the job's address, so the job is declared first and thus
        // destroyed after it.
        CConfigurationSetting job(blockJob("Wend45", "TQM", enabledProcesses(enabled)));
        ScriptedCalibration calibration(&job);
        addRecordingProcesses(calibration, scripts, log);
        auto source = imageServer(tagQzByteOrder::MSB, "Wend45");
        auto destination = serverOver(module.device().as<IDispatch>().get());
        calibration.SetSource(source.get());
        calibration.SetDestination(destination.get());
        // Read before the run, as the reference that the final description is compared with.
        com::Bstr savedConfiguration;
        EXPECT_EQ(destination->get_Configuration(savedConfiguration.out()), S_OK);
        // A second tree object, so that comparing pointers after the run shows whether the
        // original tree was put back.
        auto newTree = com::create<IQzSymbolicTree>("Halvard.SymbolicTree");
        // Captures locals by reference, which holds because the callable runs only inside the
        // ExecuteDownload call below, while they are still alive.
        calibration.transfer = [&]() -> HRESULT {
            log.push_back("transfer");
            // The configuration and tree are both replaced before the outcome is chosen, so a
            // failing or raising transfer also leaves a changed destination to undo.
            EXPECT_EQ(destination->put_Configuration(com::Bstr("<Wend_Level>Wend45</Wend_Level>")),
                      S_OK);
            EXPECT_EQ(destination->put_SymbolicTree(newTree.get()), S_OK);
            if (transfer == Transfer::Raises)
                kernel::raiseError(E_ACCESSDENIED, IID_IQzYorl, "The module refused the blocks.");
            // The plain failure is returned, not raised, so such a run ends with E_FAIL and an
            // empty chain.
            return transfer == Transfer::Fails ? E_FAIL : S_OK;
        };
        Run run;
        try {
            // Only a ComError is turned into a result; another exception type would leave
            // download() and fail the test.
            run.hr = calibration.ExecuteDownload();
        } catch (const com::ComError& error) {
            run.hr = error.hr();
            run.raised = chainOf(error);
        }
        com::Bstr configuration;
        EXPECT_EQ(destination->get_Configuration(configuration.out()), S_OK);
        com::Ptr<IQzSymbolicTree> tree;
        EXPECT_EQ(destination->get_SymbolicTree(tree.put()), S_OK);
        // The configuration is compared by its text but the tree by identity: an equal copy of the
        // saved tree would not count as restored.
        run.restored = configuration == savedConfiguration && tree.get() == tree_.get();
        return run;
    }

    std::vector<std::string> log;
};

// Each row is one download, with its expected log, result and restored state. The cancel row shows
// that B is told to cancel although its PreProcess never ran, and that the run still answers S_OK.
// In the row with only ClearAuditTrail enabled, "clear T" comes before "post A" and "post T" is
// missing.
TEST_F(TransferCalibrationTemplate, ProcessesRunAroundTheTransferAndFailuresRestoreTheDestination) {
    // The second value marks T as the audit-trail process; the script's remaining fields keep
    // their defaults, so both succeed and neither cancels.
    const ProcessScript a{"A"}, trail{"T", true};
    struct Row {
        const char* what;
        std::vector<std::string> enabled;
        std::vector<ProcessScript> scripts;
        Transfer transfer;
        HRESULT hr;
        std::vector<std::string> log;
        bool restored;
        // Empty by default, so only the rows that expect a raise spell out a chain.
        std::vector<std::string> raised{};
    } rows[] = {
        {"a complete run keeps the new description",
         {"AuditTrail"},
         {a, trail},
         Transfer::Succeeds,
         S_OK,
         {"pre A", "pre T", "transfer", "post A", "post T"},
         false},
        {"a failing PreProcess stops before the transfer",
         {},
         {ProcessScript{"A", false, E_FAIL}, trail},
         Transfer::Succeeds,
         E_FAIL,
         {"pre A"},
         true},
        {"a failing transfer skips the post-transfer processes",
         {},
         {a},
         Transfer::Fails,
         E_FAIL,
         {"pre A", "transfer"},
         true},
        {"a raise inside the transfer is passed on unchanged",
         {},
         {a},
         Transfer::Raises,
         E_ACCESSDENIED,
         {"pre A", "transfer"},
         true,
         {"The module refused the blocks."}},
        {"a cancel before the transfer skips the rest and succeeds",
         {},
         {ProcessScript{"A", false, S_OK, true}, ProcessScript{"B"}},
         Transfer::Succeeds,
         S_OK,
         {"pre A", "cancel A", "cancel B"},
         true},
        {"a clear without AuditTrail clears and skips the process's PostProcess",
         {"ClearAuditTrail"},
         {a, trail},
         Transfer::Succeeds,
         S_OK,
         {"pre A", "pre T", "transfer", "clear T", "post A"},
         false},
        {"a clear without an audit-trail process fails before any PostProcess",
         {"ClearAuditTrail"},
         {a},
         Transfer::Succeeds,
         E_FAIL,
         {"pre A", "transfer"},
         true,
         {"The CAuditTrailProcess is not created to clear the audit trail.",
          "CCalibration::PostCalibrationProcess"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The log belongs to the fixture, so without this the entries of the previous row would be
        // compared too.
        log.clear();
        const Run run = download(row.enabled, row.scripts, row.transfer);
        EXPECT_EQ(run.hr, row.hr);
        EXPECT_EQ(log, row.log);
        EXPECT_EQ(run.restored, row.restored);
        EXPECT_EQ(run.raised, row.raised);
    }
}

// The last value in T's script makes its ClearAuditTrail raise. The transfer has already succeeded
// by then, yet the run has to end as E_FAIL with the old description back, and A's PostProcess
// must not run.
TEST_F(TransferCalibrationTemplate, AClearThatRaisesIsReportedAndFailsTheRun) {
    const Run run = download({"ClearAuditTrail", "AuditTrail"},
                             {ProcessScript{"A"}, ProcessScript{"T", true, S_OK, false, true}},
                             Transfer::Succeeds);
    EXPECT_EQ(run.hr, E_FAIL);
    EXPECT_TRUE(run.restored);
    EXPECT_EQ(log, (std::vector<std::string>{"pre A", "pre T", "transfer", "clear T"}));
    // Two links: the message first, then the name of the function that passed it on. The check is
    // an ASSERT because both are indexed below.
    ASSERT_EQ(run.raised.size(), 2u);
    const std::string prefix = "Failed to clear the Audit Trail with the process error message: ";
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // that the text begins with the prefix.
    EXPECT_EQ(run.raised[0].rfind(prefix, 0), 0u) << run.raised[0];
    EXPECT_NE(run.raised[0].find("The audit trail refused."), std::string::npos);
    EXPECT_EQ(run.raised[1], "CCalibration::PostCalibrationProcess");

    // Besides being raised, the failure is posted as exactly one diagnostic message.
    const auto posted = messages();
    ASSERT_EQ(posted.size(), 1u);
    const auto& diagnostic = posted[0];
    EXPECT_EQ(diagnostic.identifier, MSG_DIAG_FAILED_RESET_AT);
    EXPECT_EQ(diagnostic.signature, "ClearAuditTrail");
    EXPECT_EQ(diagnostic.severity, MSGSEV_ERROR);
    EXPECT_EQ(diagnostic.requestType, MSGREQ_INFORMATION);
    // The caught error's description (its whole chain) in the parameter and after the prefix.
    ASSERT_EQ(diagnostic.parameterNames(), std::vector<std::string>{"errorinfo"});
    // The expected text is built from the parameter itself, so the parameter and the message text
    // have to carry the same description.
    const std::string description = com::Bstr(diagnostic.parameters[0].second.get().bstrVal).ansi();
    EXPECT_NE(description.find("The audit trail refused."), std::string::npos);
    EXPECT_EQ(diagnostic.text, prefix + description);
}

// A null server is raised as E_POINTER, not returned, and no job is needed for the check. The
// chain is compared whole: it holds the message alone, with no function name after it.
TEST_F(TransferCalibrationTemplate, ANullServerIsRefused) {
    CCalibration calibration;
    const std::pair<std::function<void()>, const char*> rows[] = {
        {[&] { calibration.SetSource(nullptr); }, "Invalid source cal data server pointer"},
        {[&] { calibration.SetDestination(nullptr); },
         "Invalid destination cal data server pointer"},
    };
    for (const auto& [call, text] : rows) {
        const com::ComError error = raisedBy(call);
        EXPECT_EQ(error.hr(), E_POINTER);
        EXPECT_EQ(chainOf(error), std::vector<std::string>{text});
    }
}

}  // namespace
}  // namespace transfer::test
