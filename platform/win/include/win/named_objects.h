// Named mutexes, events and semaphores shared between processes.
//
// Any process that creates or opens the same name (within one install root) reaches the same
// object. The object exists while some process holds it open; when the last holder closes (or
// dies), a later create starts it fresh. A process that dies holding a named mutex leaves it
// abandoned: the next taker gets it with WAIT_ABANDONED_0 and owns it, as on the platform (robust
// process-shared mutex). A dead process never leaves a waiter blocked: mutexes are freed by the
// kernel, and event and semaphore waits sleep on a futex word and look at the state again at
// least every kSharedRecheckMs.
//
// These are Waitables: they go into waitForObjects together with in-process objects (such a
// mixed wait polls; see wait.cpp). A wait on one of them alone blocks on its shared primitive.
// Each create reports through `alreadyExisted` whether the name was already there (the handle
// functions turn that into ERROR_ALREADY_EXISTS).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "win/sync.h"

namespace win {

namespace detail {
class NamedBlock;
}

// Longest real time a wait on a named event or semaphore sleeps before it looks at the state
// again even without a wake-up (guards against a waker that died between its two steps).
inline constexpr uint32_t kSharedRecheckMs = 200;

// A named object: the mapped shared block it lives in. Closing the last reference in this
// process drops this process's hold on the name.
class NamedObject : public Waitable {
  public:
    ~NamedObject() override;
    bool crossProcess() const override { return true; }
    bool readyLocked() const override { return false; }
    // Sleeps on the block's wake-up word between takes (events and semaphores).
    uint32_t wait(uint32_t timeoutMs) override;

  protected:
    explicit NamedObject(std::unique_ptr<detail::NamedBlock> block);
    std::unique_ptr<detail::NamedBlock> block_;
};

class NamedMutex : public NamedObject, public std::enable_shared_from_this<NamedMutex> {
  public:
    // `initialOwner` is honoured only when the mutex is new, as on the platform.
    static std::shared_ptr<NamedMutex> create(std::string_view name, bool initialOwner,
                                              bool* alreadyExisted = nullptr);
    static std::shared_ptr<NamedMutex> open(std::string_view name);

    // WAIT_OBJECT_0, WAIT_ABANDONED_0 (taken, its former owner died), WAIT_TIMEOUT, WAIT_FAILED.
    uint32_t wait(uint32_t timeoutMs) override;
    // False and ERROR_NOT_OWNER when the calling thread does not own it.
    bool release();

    Take tryTakeLocked() override;
    void undoTake(Take take) override;

  private:
    using NamedObject::NamedObject;
    static std::shared_ptr<NamedMutex> make(std::unique_ptr<detail::NamedBlock> block);
    // Books a successful pthread lock result; returns the Take it means.
    Take tookLock(int lockResult);
    static void ownerThreadEnded(KernelObject& self, uint32_t thread);
    std::atomic<uint32_t> owner_{0};  // thread of this process that owns it, 0 = none here
    uint32_t depth_ = 0;              // its takes; only the owning thread touches it
};

class NamedEvent : public NamedObject {
  public:
    static std::shared_ptr<NamedEvent> create(std::string_view name, bool manualReset,
                                              bool initiallySignalled,
                                              bool* alreadyExisted = nullptr);
    static std::shared_ptr<NamedEvent> open(std::string_view name);

    void set();
    void reset();

    Take tryTakeLocked() override;
    void undoTake(Take take) override;

  private:
    using NamedObject::NamedObject;
    static std::shared_ptr<NamedEvent> make(std::unique_ptr<detail::NamedBlock> block);
};

class NamedSemaphore : public NamedObject {
  public:
    // Null and ERROR_INVALID_PARAMETER for counts a Semaphore refuses. An existing semaphore
    // keeps its own counts.
    static std::shared_ptr<NamedSemaphore> create(std::string_view name, int32_t initialCount,
                                                  int32_t maximumCount,
                                                  bool* alreadyExisted = nullptr);
    static std::shared_ptr<NamedSemaphore> open(std::string_view name);

    // As Semaphore::release.
    bool release(int32_t count, int32_t* previous = nullptr);

    Take tryTakeLocked() override;
    void undoTake(Take take) override;

  private:
    using NamedObject::NamedObject;
    static std::shared_ptr<NamedSemaphore> make(std::unique_ptr<detail::NamedBlock> block);
};

}  // namespace win
