// The named mutexes a thread owns are tracked per thread, so that a thread that ends still
// owning one leaves it the way the platform does: abandoned. (The in-process mutex keeps a
// lighter list of its own, mutex.cpp.) Private to the kernel-object sources.
#pragma once

#include <cstdint>
#include <memory>

#include "win/handle.h"

namespace win::detail {

// Runs on the ending thread, during its thread-end clean-up, for each object it still owns.
using ThreadEndHandler = void (*)(KernelObject& object, uint32_t thread);

// The calling thread became the owner of `object` (call once per first take, not per
// recursion). The registry keeps the object alive until released or handled at thread end.
void noteOwnedByThisThread(std::shared_ptr<KernelObject> object, ThreadEndHandler onEnd);

// The calling thread gave up its ownership of `object` (last release).
void noteReleasedByThisThread(const KernelObject* object);

}  // namespace win::detail
