// The start and stop calls of the Brastle build (device control calls them for its first and
// last device component). The Wnx library runs the same start and stop when it is loaded and
// unloaded (wnx/wnx_module.cpp) and exports neither.
#include "datalink/wnx.h"
#include "kernel/library.h"

extern "C" {

wnxStatus wnxInitialize(void) {
    return datalink::libraryStart();
}

void wnxTerminate(void) {
    datalink::libraryStop();
}

}  // extern "C"
