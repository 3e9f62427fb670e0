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
// 0, or 19, 36, 51, 52, 55 (55 when the set names no package script or concepts file).
IfhError readPackageDescription(KavoContext& context);
// Selects a concept for the ECU parameters of the context: 0, 36 when the package was not
// prepared by the device lookup, or the selection's failure as an internal error (53 not
// available, 54 illegal number, 56 nothing left to drop, 51 or 52). `reload` tells whether
// the selection generated firmware that must be loaded.
IfhError selectEcuConcept(KavoContext& context, int32_t conceptNumber, bool& reload);

}  // namespace kavolib::firmware
