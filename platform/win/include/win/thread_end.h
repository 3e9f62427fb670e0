// Clean-up a thread runs when it ends, without a thread_local object that has a destructor.
#pragma once

namespace win {

// Has `atEnd` run when the calling thread ends, with `value`, which must not be null; a later
// call with the same `atEnd` on the same thread replaces the value. Per-thread state with a
// clean-up is armed this way rather than with a thread_local that has a destructor: the C++
// runtime registers such a destructor on the thread's first use under the loader's lock, and
// a thread doing so while it held a lock then waited for a library being unloaded on another
// thread, whose destructors (run under the loader's lock) waited for that same lock.
void runAtThisThreadEnd(void (*atEnd)(void*), void* value);

}  // namespace win
