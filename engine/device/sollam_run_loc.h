// The run-from-RAM preparation of a Sollam module, run by the device before it sends the module
// MFP_RUN_DEV_CODE_AND_DATA over the old J1708 protocol: a fixed parameter write, a look at two
// words of module memory and, when they hold the pattern that asks for it, the copy of the
// development code and data from the default area. Each step is an ordinary Mfp request that
// the device processes through its own Process, nested in the processing of the client's
// command (the device lock is re-entrant).
#pragma once

#include "device/wnx_device.h"

namespace brastle {

// Runs the sequence on `device` (open, not processing). A failing step ends it at once and
// raises E_FAIL "Unable to Run From Ram in Sollam!" as a new error chain; the client's command
// must then not be sent.
void SollamRunFromRam(IQzWnxDevice* device);

}  // namespace brastle
