// The live-object and lock counts of one component library, which its DllCanUnloadNow reads.
//
// The counters are hidden inline functions: every shared library (and the program) that
// compiles the object templates gets its own pair, so an object counts in the library whose
// code it runs. Objects made by the runtime itself (error information, enumerators, streams)
// count in the runtime library, which is never unloaded.
#pragma once

#include <atomic>
#include <cstdint>

#include "com/hresult.h"

namespace com::detail {

[[gnu::visibility("hidden")]] inline std::atomic<int32_t>& moduleObjectCount() {
    static constinit std::atomic<int32_t> count{0};
    return count;
}
[[gnu::visibility("hidden")]] inline std::atomic<int32_t>& moduleLockCount() {
    static constinit std::atomic<int32_t> count{0};
    return count;
}
// S_OK when no object of this library lives and no lock is held (LockServer, references on
// its class factories), else S_FALSE.
[[gnu::visibility("hidden")]] inline HRESULT moduleCanUnloadNow() {
    bool idle = moduleObjectCount().load(std::memory_order_acquire) == 0 &&
                moduleLockCount().load(std::memory_order_acquire) == 0;
    return idle ? S_OK : S_FALSE;
}

}  // namespace com::detail
