// The locks of the communications library, with one face (tvlSynchBase):
//   - tvlSynchronous: a re-entrant lock of this process, the base of every public object, of
//     the item value cache and of the shared byte buffers. Its Handle is a 32-bit number
//     that no other live lock of the process has.
//   - tvlMutex: a named system mutex shared between processes (one per data-link port). It
//     is recursive for its owner; a mutex whose owner ended without releasing it counts as
//     taken by the next caller, so Lock answers 1 exactly when the caller owns it afterwards.
//     Its Handle is the platform's handle of the mutex.
//   - tvlLock: the scoped guard; it unlocks only what it locked.
// Lock objects are never copied. Truth values are 16-bit 1 or 0.
#pragma once

#include <cstdint>

#include "commlib/platform.h"

class tvlSynchBase {
  public:
    virtual ~tvlSynchBase() = default;
    virtual uint32_t Handle() const = 0;
    // 1 when the calling thread holds the lock afterwards, 0 when it could not be taken.
    virtual short Lock() const = 0;
    virtual void Unlock() const = 0;

  protected:
    tvlSynchBase() = default;
    tvlSynchBase(const tvlSynchBase&) = delete;
    tvlSynchBase& operator=(const tvlSynchBase&) = delete;
};

class tvlSynchronous : public tvlSynchBase {
  public:
    tvlSynchronous() : section_(tvlCriticalSectionNew()) {}
    ~tvlSynchronous() override { tvlCriticalSectionFree(section_); }

    uint32_t Handle() const override { return tvlCriticalSectionId(section_); }
    // Returns 0 at once when the lock could not be made.
    short Lock() const override { return tvlCriticalSectionEnter(section_); }
    void Unlock() const override { tvlCriticalSectionLeave(section_); }
    // 1 when taken (also when this thread held it already), 0 at once while another thread
    // holds it; a 1 needs its Unlock.
    short TryLock() const { return tvlCriticalSectionTryEnter(section_); }

  private:
    tvlCriticalSection* section_;
};

class tvlMutex : public tvlSynchBase {
  public:
    // Creates or opens the named mutex, not owned (an empty or null name: one of this
    // process only).
    explicit tvlMutex(const char* name) : handle_(tvlMutexCreate(name)) {}
    ~tvlMutex() override { tvlHandleClose(handle_); }

    uint32_t Handle() const override { return handle_; }
    // Waits without limit.
    short Lock() const override { return tvlMutexWait(handle_); }
    void Unlock() const override { tvlMutexRelease(handle_); }
    // 1 when the mutex could not be taken at once (another thread or process holds it);
    // 0 when it was free: the caller then owns it one more time and must Unlock it.
    virtual short IsLocked() const { return tvlMutexTryLock(handle_); }

  private:
    uint32_t handle_;
};

class tvlLock {
  public:
    explicit tvlLock(const tvlSynchBase& object) : locked_(object.Lock()), object_(&object) {}
    ~tvlLock() {
        if (locked_) object_->Unlock();
    }
    tvlLock(const tvlLock&) = delete;
    tvlLock& operator=(const tvlLock&) = delete;

    // Whether the constructor's Lock succeeded.
    operator short() const { return locked_; }  // NOLINT(google-explicit-constructor)

  private:
    short locked_;
    const tvlSynchBase* object_;
};
