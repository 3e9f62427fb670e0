// libwnx.so: the data-link library as a library of its own. It is the Wnx build from the moment
// it is loaded, and starts then; it stops when it is unloaded. A loader here cannot be refused
// by the library, so a start that fails leaves the library in its failed state: every lock call
// answers 5 and every API call 102.
//
// An unload first releases what callers left open, as wnxTerminate does: the adapters' own
// libraries stay loaded, and a link or device left open would keep their threads calling into
// the receive path of a library that is gone. The process's exit only stops (see
// leftoversReleasable): by then the static objects that a release walks are destroyed.
//
// The service thread runs callers' callbacks (mailbox notices, set completions) in its pass,
// holding channel 2, which the release takes; such a callback may wait for the loader's lock
// (a symbol look-up, the first use of a thread-local object), which the unload holds. So the
// unload ends the service thread first, within the stop's grace, and releases only when it has
// ended; a thread still in its pass is abandoned and the unload only stops.
//
// Lock order: the loader's lock (an unload runs under it), then the service's mutex with the
// bounded wait for the service thread's end, then the library's channels as wnxTerminate takes
// them. No other thread of the library or of an adapter's library takes the loader's lock while
// it holds a channel: the drivers load their libraries in a connect, on the caller's thread, and
// a caller does not call the library while it unloads it.
#include "api/library_stop.h"
#include "kernel/library.h"
#include "kernel/service.h"

namespace {

__attribute__((constructor)) void wnxProcessAttach() {
    datalink::setVariant(datalink::Variant::Wnx);
    datalink::setModuleHandle(reinterpret_cast<const void*>(&wnxProcessAttach));
    if (!datalink::libraryStart()) datalink::libraryEnterFailedState();
}

__attribute__((destructor)) void wnxProcessDetach() {
    if (datalink::leftoversReleasable() && datalink::svcEndThread())
        datalink::libraryStopReleasingLeftovers();
    else
        datalink::libraryStop();
}

}  // namespace
