// The start and stop calls of the Brastle build (device control calls them for its first and
// last device component). The Wnx library runs the same start and stop when it is loaded and
// unloaded (wnx/wnx_module.cpp) and exports neither.
//
// Inside Brastle the library's tables outlive a stop, so its stop first releases what callers
// left open: a later start must not find a record whose locks and threads the stop ended.
#include "api/library_stop.h"
#include "datalink/wnx.h"
#include "kernel/library.h"

extern "C" {

wnxStatus wnxInitialize(void) {
    return datalink::libraryStart();
}

void wnxTerminate(void) {
    datalink::libraryStopReleasingLeftovers();
}

}  // extern "C"
