// A library unloaded while a worker thread does something under a lock the library's
// destructor waits for: the destructor runs under the loader's lock, as those of a library
// that stops its workers on unload do (a plug-in closing a secured session whose receiving
// thread is busy). What the worker does must not wait for the loader.
#pragma once

#include <functional>

namespace testsupport {

// Loads the test library libunload_hook.so, starts a worker that takes the lock, then unloads
// the library; once its destructor has begun (and waits for the lock), the worker runs
// `underLock` and lets go. True when the library was loaded and unloaded. When the two
// threads still wait for each other after 60 s, neither can ever end: it says so on the
// standard error and ends the process (std::_Exit(1)) rather than wait at exit too.
bool unloadWhileAWorkerHoldsTheLockItsDestructorWaitsFor(const std::function<void()>& underLock);

}  // namespace testsupport
