// BuildRestoreReport; see restore_report.h.
#include "restore_report.h"

namespace download {
namespace {

constexpr uint32_t kReportDone = 126;
constexpr uint32_t kReportNotDone = 127;
constexpr uint32_t kLabelDataPlateRead = 115;
constexpr uint32_t kLabelTokensSaved = 116;
constexpr uint32_t kLabelCalibrationLoaded = 118;
constexpr uint32_t kLabelAdjustablesRestored = 119;
constexpr uint32_t kLabelDataPlateRestored = 120;
constexpr uint32_t kLabelBlockingTableSaved = 124;
constexpr uint32_t kLabelBlockingTableRestored = 125;

}  // namespace

std::u16string BuildRestoreReport(const RestoreOutcome& outcome, uint16_t ecmType,
                                  uint16_t connectedEcmType,
                                  const std::function<std::u16string(uint32_t)>& textOf) {
    std::u16string report;
    const auto line = [&](uint32_t label, bool done) {
        if (!report.empty()) report += u'\n';
        report += textOf(label) + u' ' + textOf(done ? kReportDone : kReportNotDone);
    };
    const bool hasDataPlate = ecmType != kEcmTypeWithoutDataPlate;
    if (!outcome.noApplication && hasDataPlate) {
        line(kLabelDataPlateRead, outcome.dataPlateRead);
        if (outcome.tokensSaveTried) line(kLabelTokensSaved, outcome.tokensSaved);
        if (outcome.blockingTableSaveTried)
            line(kLabelBlockingTableSaved, outcome.blockingTableSaved);
    }
    line(kLabelCalibrationLoaded, outcome.calibrationLoaded);
    if (!outcome.noApplication) {
        if (ecmType == connectedEcmType && hasDataPlate) {
            if (outcome.tokensSaveTried)
                line(kLabelAdjustablesRestored, outcome.adjustablesRestored);
            if (outcome.blockingTableSaveTried)
                line(kLabelBlockingTableRestored, outcome.blockingTableRestored);
        }
        if (hasDataPlate) line(kLabelDataPlateRestored, outcome.dataPlateRestored);
    }
    return report;
}

}  // namespace download
