// BuildRestoreReport; see restore_report.h.
#include "restore_report.h"

#include "calibrate_ecm_texts.h"

namespace download {

// Builds the report in the order the steps ran. The loaded line is unconditional; with no
// application, or with ECM type 110, it is the only one.
std::u16string BuildRestoreReport(const RestoreOutcome& outcome, uint16_t ecmType,
                                  uint16_t connectedEcmType,
                                  const std::function<std::u16string(uint32_t)>& textOf) {
    std::u16string report;
    const auto line = [&](uint32_t label, bool done) {
        // The line feed goes before each line but the first, so the report never ends in one.
        if (!report.empty()) report += u'\n';
        report += textOf(label) + u' ' + textOf(done ? kTextReportDone : kTextReportNotDone);
    };
    const bool hasDataPlate = ecmType != kEcmTypeWithoutDataPlate;
    if (!outcome.noApplication && hasDataPlate) {
        line(kTextLabelDataPlateRead, outcome.dataPlateRead);
        if (outcome.tokensSaveTried) line(kTextLabelTokensSaved, outcome.tokensSaved);
        if (outcome.blockingTableSaveTried)
            line(kTextLabelBlockingTableSaved, outcome.blockingTableSaved);
    }
    line(kTextLabelCalibrationLoaded, outcome.calibrationLoaded);
    if (!outcome.noApplication) {
        // Tokens and the blocking table get a restore line only when both ECM types match and
        // their save was tried. The data plate's line below needs no matching types.
        if (ecmType == connectedEcmType && hasDataPlate) {
            if (outcome.tokensSaveTried)
                line(kTextLabelAdjustablesRestored, outcome.adjustablesRestored);
            if (outcome.blockingTableSaveTried)
                line(kTextLabelBlockingTableRestored, outcome.blockingTableRestored);
        }
        if (hasDataPlate) line(kTextLabelDataPlateRestored, outcome.dataPlateRestored);
    }
    return report;
}

}  // namespace download
