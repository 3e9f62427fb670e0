// Automatic reconnection: a device whose configuration switches AutoReconnect on registers with
// the process's registry (CAutoReconnect). When the device loses its link it posts message 98
// (connection lost); the registry's listener (CMessageListner, a receiver of the message
// manager) hears it on the manager's delivery thread and triggers that device's revivifier
// (CConnectionRevivifier, a worker Thread), which tears a secured session down, probes the link
// with a small Mfp read until one gets through, closes and reopens the library device when the
// link cannot transmit, reconnects the session, and reports with messages 99, 97 and 100.
//
// The registry is one reference-counted object per process; the listener is subscribed while
// it lives. Devices are kept by address, uncounted: a device unregisters in its final release
// before it closes, and unregistering waits for a running attempt to end. A running attempt
// holds a reference to its device, so the device cannot go while the attempt uses it; when
// the attempt's reference is the last one, the device is released on the revivifier's own
// thread as its last act, and the revivifier is then freed on a thread of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "com/object.h"
#include "device/wnx_device.h"
#include "kernel/logger.h"
#include "kernel/msg_manager.h"
#include "thread.h"
#include "win/sync.h"

namespace brastle {

class CConnectionRevivifier : public Thread {
  public:
    // Raises a COM error when the message manager or logger cannot be made.
    explicit CConnectionRevivifier(IQzWnxDevice* device);
    ~CConnectionRevivifier() override;

    // Starts one attempt unless one is running or the device is closed.
    void Trigger();
    // Ends a running attempt (waiting up to 5000 ms for it).
    void Abort();
    bool running() const { return running_ != 0; }
    // Whether the caller is the revivifier's own thread (its attempt is on the stack).
    bool onOwnThread() const;
    // Blocks until no revivifier is left in the process, its thread ended (for tests).
    static void waitUntilNoneLeft();

  protected:
    void Run() override;
    void Signal(bool flag) override;

  private:
    void StartAttempt();
    int32_t connectionState();
    HRESULT probeLoop();
    void reopen();
    void post(int32_t identifier, const char* text, const std::string& function);

    // Whether a body may still run: the revivifier is not freed under it, however long its
    // last call takes after an abort.
    std::mutex bodyLock_;
    std::condition_variable bodyEnded_;
    bool bodyPending_ = false;
    // The device's reference for the attempt to come, taken by the attempt when it begins.
    com::Ptr<IQzWnxDevice> attemptDevice_;

    std::atomic<int32_t> running_ = 0;
    std::atomic<bool> abort_ = false;
    std::shared_ptr<win::Event> handshake_;
    IQzWnxDevice* device_;  // not counted
    com::Ptr<IQzMsgManager> msgManager_;
    com::Ptr<IQzLog> logger_;
    std::atomic<int32_t> savedState_ = 0;
    int32_t group_ = -1;
    int16_t deviceAddress_ = 0;
};

class CMessageListner;

class CAutoReconnect {
  public:
    // The registry, made when there is none; the caller owns one reference.
    static CAutoReconnect* GetAutoReconnect();
    // Whether a registry exists (for tests).
    static bool exists();

    virtual void Release();
    virtual void AddRef();

    void Register(IQzWnxDevice* device);
    void Unregister(IQzWnxDevice* device);
    void Abort(IQzWnxDevice* device);

  private:
    CAutoReconnect();
    virtual ~CAutoReconnect();

    std::atomic<int32_t> count_ = 0;
    bool released_ = false;
    com::Ptr<CMessageListner> listener_;
};

}  // namespace brastle
