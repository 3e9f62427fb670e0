/*
 * Stages an unload that blocks on a lock held by another thread. The worker takes workerLock and
 * signals holding, then a second thread unloads the library, whose hook signals unloading and
 * waits for the lock. Only then does the worker run underLock and let go. The state is shared by
 * the whole process, so calls must not overlap.
 */
#include "testsupport/unload_while.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "testsupport/build_paths.h"
#include "win/library.h"

namespace testsupport {
namespace {

// The library's destructor calls back through a plain function: the state it reaches.
std::mutex workerLock;
std::promise<void> unloading;

void waitForTheWorker() {
    unloading.set_value();
    std::lock_guard<std::mutex> wait(workerLock);
}

}  // namespace

bool unloadWhileAWorkerHoldsTheLockItsDestructorWaitsFor(const std::function<void()>& underLock) {
    // A promise can be fulfilled only once, so each call needs a fresh one.
    unloading = std::promise<void>();
    win::ModuleHandle library =
        win::loadLibrary((buildLibraryDir() / "libunload_hook.so").string());
    auto setHook = library == nullptr ? nullptr
                                      : reinterpret_cast<void (*)(void (*)())>(
                                            win::getProcAddress(library, "SetUnloadHook"));
    if (setHook == nullptr) return false;
    setHook(&waitForTheWorker);

    std::promise<void> holding;
    std::thread worker([&] {
        std::lock_guard<std::mutex> hold(workerLock);
        holding.set_value();
        unloading.get_future().wait();
        underLock();
    });
    // If the unload began before the worker had the lock, the hook could pass without waiting.
    holding.get_future().wait();
    auto unloaded = std::async(std::launch::async, [&] { return win::freeLibrary(library); });
    if (unloaded.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        // Both threads wait for each other for good, and so would the process's exit.
        std::fprintf(stderr, "the worker waited for the loader while the unload waited for it\n");
        std::_Exit(1);
    }
    worker.join();
    return unloaded.get();
}

}  // namespace testsupport
