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
// Reads the package description for the context's unit from its firmware set.
IfhError readPackageDescription(KavoContext& context);

}  // namespace kavolib::firmware
