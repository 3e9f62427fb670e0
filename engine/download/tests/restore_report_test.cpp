// The restore report: which lines a classic calibration shows for what it did.
#include "restore_report.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

namespace download::test {
namespace {

std::u16string reportTextOf(uint32_t number) {
    return number == 126   ? u"ok"
           : number == 127 ? u"FAILED"
                           : base::utf8ToUtf16(std::to_string(number));
}

TEST(DownloadCalibrateEcmReport, LinesFollowWhatWasTriedAndTheEcmType) {
    RestoreOutcome everything;
    everything.dataPlateRead = everything.tokensSaveTried = everything.tokensSaved = true;
    everything.blockingTableSaveTried = everything.blockingTableSaved = true;
    everything.calibrationLoaded = everything.adjustablesRestored = true;
    // The flag for restoring the blocking table stays false, which gives the line "125 FAILED" in
    // the full run.
    everything.dataPlateRestored = true;  // the blocking table not put back
    RestoreOutcome noApplication;
    noApplication.noApplication = true;
    noApplication.calibrationLoaded = true;
    struct Row {
        const char* what;
        RestoreOutcome outcome;
        uint16_t ecmType;
        uint16_t connected;
        std::u16string report;
    };
    const Row rows[] = {
        {"a full run", everything, 1, 1,
         u"115 ok\n116 ok\n124 ok\n118 ok\n119 ok\n125 FAILED\n120 ok"},
        {"another module type connected", everything, 1, 2,
         u"115 ok\n116 ok\n124 ok\n118 ok\n120 ok"},
        {"nothing done", {}, 1, 0, u"115 FAILED\n118 FAILED\n120 FAILED"},
        {"no data plate on type 110", everything, 110, 110, u"118 ok"},
        {"no application", noApplication, 1, 1, u"118 ok"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(BuildRestoreReport(row.outcome, row.ecmType, row.connected, reportTextOf),
                  row.report)
            << row.what;
}

}  // namespace
}  // namespace download::test
