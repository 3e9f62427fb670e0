// What the administration and the device lookup call of the firmware package reader: clearing
// the per-unit concept tables at KavoAdmInit and reading the package description of a firmware
// set that announces dynamic concepts.
#pragma once

#include "errors/ifh_error.h"

namespace kavolib {
struct KavoContext;
}

namespace kavolib::firmware {

void clearConceptTables();
// Prepares the firmware package of the context's unit from its firmware set (package.h):
// 0, or 19, 36, 51, 52, 55. The firmware set record does not name the package script and the
// concepts file yet, so until it does this answers 55 (incomplete configuration).
IfhError readPackageDescription(KavoContext& context);

}  // namespace kavolib::firmware
