// The calling thread's kernel id, asked of the kernel once per thread: every take and release
// of a lock needs it, and the system call would cost more than the lock. Private to the layer's
// sources; callers outside use win::currentThreadId(), which reads the same cache.
//
// The cache uses the initial-exec TLS model (a fixed offset from the thread pointer, no look-up
// call). The layer's library is loaded with the program or as a dependency of what the program
// loads, and the loader keeps room for a few bytes of such data in libraries opened later.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace win::detail {

inline thread_local uint32_t cachedThreadId __attribute__((tls_model("initial-exec"))) = 0;

inline uint32_t threadId() {
    if (__builtin_expect(cachedThreadId == 0, 0)) cachedThreadId = uint32_t(::syscall(SYS_gettid));
    return cachedThreadId;
}

}  // namespace win::detail
