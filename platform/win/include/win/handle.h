// Handles: the 32-bit ids by which callers hold kernel objects (events, mutexes, semaphores,
// file mappings, and whatever else the layer hands out as a handle), as the platform's callers
// store them in plain integer fields and close them when done.
//
// A handle names a KernelObject held by a process-wide table. The object lives while a handle,
// a running wait or a mapped view still holds it; closing the last handle does not pull the
// object from under a thread that is waiting on it. A closed or never-issued handle is
// refused with ERROR_INVALID_HANDLE instead of crashing. Ids are not reused until the 32-bit
// counter wraps, so a stale handle does not silently name a newer object.
#pragma once

#include <cstdint>
#include <memory>

#include "win/error.h"

namespace win {

using Handle = uint32_t;

// Handle value of "no object" returned by failed creates (besides 0, which they return).
inline constexpr Handle INVALID_HANDLE_VALUE = 0xFFFFFFFFu;

// Base of every object a handle may name.
class KernelObject {
  public:
    virtual ~KernelObject() = default;
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;

  protected:
    KernelObject() = default;
};

// Enters `object` into the handle table; returns its new handle (never 0 nor
// INVALID_HANDLE_VALUE). A null object gives 0.
Handle addHandle(std::shared_ptr<KernelObject> object);

// The object a handle names; null and ERROR_INVALID_HANDLE when the handle is not open.
std::shared_ptr<KernelObject> handleObject(Handle handle);

// The object a handle names as type T; null and ERROR_INVALID_HANDLE when the handle is not
// open or names an object of another type.
template <class T>
std::shared_ptr<T> handleObjectAs(Handle handle) {
    auto typed = std::dynamic_pointer_cast<T>(handleObject(handle));
    if (!typed) setLastError(ERROR_INVALID_HANDLE);
    return typed;
}

// Closes a handle. False and ERROR_INVALID_HANDLE when it is not open.
bool closeHandle(Handle handle);

// A second handle to the same object (the process-local form of DuplicateHandle); 0 and
// ERROR_INVALID_HANDLE when the handle is not open.
Handle duplicateHandle(Handle handle);

}  // namespace win
