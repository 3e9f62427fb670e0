// The restore report a classic calibration shows at its end: one line per step that saved or
// put back what the module held, each a label and whether the step succeeded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace download {

// The steps' outcomes as the calibration recorded them.
struct RestoreOutcome {
    bool noApplication = false;
    bool dataPlateRead = false;
    bool tokensSaveTried = false;
    bool tokensSaved = false;
    bool blockingTableSaveTried = false;
    bool blockingTableSaved = false;
    bool calibrationLoaded = false;
    bool adjustablesRestored = false;
    bool blockingTableRestored = false;
    bool dataPlateRestored = false;
};

// The ECM type whose data plate is never read or restored.
inline constexpr uint16_t kEcmTypeWithoutDataPlate = 110;

// The report: lines "<label> <word>", the word string 126 for a success and 127 for a failure,
// separated by line feeds. `ecmType` is the job's, `connectedEcmType` the module's; `textOf`
// gives a resource string by number.
std::u16string BuildRestoreReport(const RestoreOutcome& outcome, uint16_t ecmType,
                                  uint16_t connectedEcmType,
                                  const std::function<std::u16string(uint32_t)>& textOf);

}  // namespace download
