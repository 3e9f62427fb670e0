// Start, stop and failure of the data-link library, and the two builds it is made for.
//
// The library is built twice from the same sources: inside Brastle (device control starts it
// with wnxInitialize and stops it with wnxTerminate) and as the Wnx library (started when the
// library is loaded, stopped when it is unloaded). Their differences are one process-wide
// Variant, fixed by the Wnx module when it loads and otherwise Brastle; tests select it.
//
// Start: the lock list and thread list, the 34 channel locks in order, then the two service
// semaphores; any failure stops what was made and answers 0. Stop: every worker ended, the
// channel table cleared, every lock object destroyed, the lists freed, the semaphores closed.
//
// Failure: a lock call that meets an unexpected error of the operating system runs osFail,
// which puts the library into the failed state for the rest of the process (ERROR_INVALID_HANDLE
// is forgiven in the Brastle build only): every worker is stopped, every lock destroyed, every
// later lock call answers 5 and every API call 102.
#pragma once

#include <atomic>
#include <cstdint>

namespace datalink {

enum class Variant : uint8_t { Brastle, Wnx };

Variant variant();
void setVariant(Variant v);
// The drivers and link stacks ask this wherever the Wnx build behaves differently.
inline bool wnxBuild() {
    return variant() == Variant::Wnx;
}

// 1 started, 0 failed (the body of wnxInitialize and of the Wnx load).
int16_t libraryStart();
// The body of wnxTerminate and of the Wnx unload; safe when nothing was started.
void libraryStop();
bool libraryStarted();

namespace detail {
extern std::atomic<uint16_t> failedFlag;  // 0 at load; 1 for the rest of the process
}
// Read by every lock call, so inline.
inline bool libraryFailed() {
    return detail::failedFlag.load(std::memory_order_acquire) != 0;
}
// The failure handler of the lock calls: reads the calling thread's last error.
void osFail();
// Enters the failed state without an error to read (a Wnx load whose start failed).
void libraryEnterFailedState();

// The process's exit as the Wnx unload needs to tell it from an unload at run time: the exit
// destroys the static objects (the library's handle tables and the drivers' shared records
// among them) before the loader runs the unload, so the unload then only stops. An exit
// handler, registered when the Wnx build's service first starts, marks the exit: registered
// after the process's main began, it runs before the loader's destructors do. The records the
// release walks are built just before it (buildWhatTheReleaseWalks), so that the exit destroys
// them only after the mark. (A first start from the constructor of a library loaded with the
// program would come too early; the library is loaded at run time, or used from main on.)
// The handler cannot outlive the library: std::atexit called inside a shared library
// registers against that library's own handle, and its unload runs the handler after the
// library's destructor and drops it.
void watchProcessExit();
// True when the unload may release what callers left open: the service has started since the
// load (nothing can be open before) and the process's exit has not begun.
bool leftoversReleasable();

// An address inside the Wnx module, by which a driver finds the module's folder; none in the
// Brastle build.
const void* osModuleHandle();
void setModuleHandle(const void* addressInModule);

// Tests only: leaves the failed state again, so that one test process can run several cases.
void libraryForgetFailure();

}  // namespace datalink
