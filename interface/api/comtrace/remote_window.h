// Remote trace windows: the communication trace of a remote slot, kept in the client process.
// The remote client's receive thread writes every trace block the server sends into the
// slot's window, and KavoComTrcGetItem of the slot's network context reads items from it;
// viewers in other processes read the shared window as they read a local trace.
//
// Contract for the remote client (one RemoteTraceWindow per slot):
// - remTrcOpen(window, contextWord): creates the mutex, the 4,096,000-byte window and the
//   administration block (time shift 6, divisor 5) under the names
//   "Brenlow_KAVO_remtracewindow_%d", "Brenlow_KAVO_remtracewindow1_%d" and
//   "BRENLOW_KAVO_REMTRC_MUTEX_%d" with the slot's context word. These differ from the
//   local traces' names on purpose: a remote slot whose context word equals a local context
//   number must not collide with that context's trace. 0, or 1 when already open or an
//   object cannot be made or already exists (nothing is left open then).
// - remTrcClose(window): closes everything and resets the window; 2. Safe when not open.
// - remTrcWrite(window, block, length): appends one trace block as received (raw items).
//   2 not open, 4 empty block, 1 broken write position; a block that does not fit into the
//   room left starts the next lap (wrap marker); a block larger than the whole window is
//   replaced by the overrun item 2, 0, 0, 0, 0, 0 at the window start and gives 5; else 0.
// - remTrcGetItem(window, &item, &length): the next item as a ComTraceItem (trace_item.h),
//   converted in place, valid until the writer laps it. 0 item; 4 empty (length 6); 2 not
//   open; 1 broken data; 5 when the writer has lapped the reader, which then continues
//   with the newest items at the next call (no synchronisation needed).
// - remTrcIsOpen(window): whether the window is open.
//
// Thread safety: every call may come from any thread (the receive thread writes while the
// API thread reads); each window serialises its calls with a lock of its own, which is never
// held while calling out. The write side is published under the named mutex for viewers.
// Lock order: the window's lock, then its named mutex. None of the calls needs the API lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "comtrace/shared_window.h"
#include "comtrace/trace_ring.h"

namespace kavolib::comtrace {

inline constexpr uint32_t kRemoteWindowSize = 4096000;
inline constexpr uint32_t kRemoteReadChunk = 2048;
inline constexpr uint16_t kRemoteTimeShift = 6;
inline constexpr uint16_t kRemoteTimeDivisor = 5;

class RemoteTraceWindow {
  public:
    RemoteTraceWindow() = default;
    ~RemoteTraceWindow();
    RemoteTraceWindow(const RemoteTraceWindow&) = delete;
    RemoteTraceWindow& operator=(const RemoteTraceWindow&) = delete;

  private:
    friend int32_t remTrcOpen(RemoteTraceWindow&, int32_t);
    friend int32_t remTrcClose(RemoteTraceWindow&);
    friend int32_t remTrcWrite(RemoteTraceWindow&, const uint8_t*, uint32_t);
    friend int32_t remTrcGetItem(RemoteTraceWindow&, uint8_t**, uint16_t*);
    friend bool remTrcIsOpen(const RemoteTraceWindow&);

    void closeLocked();
    void publishLocked();

    mutable std::mutex lock_;
    bool open_ = false;
    int32_t status_ = kComTrcInactive;
    Ring ring_;
    SharedTraceWindow shared_;
    std::shared_ptr<win::NamedMutex> mutex_;
};

int32_t remTrcOpen(RemoteTraceWindow& window, int32_t contextWord);
int32_t remTrcClose(RemoteTraceWindow& window);
int32_t remTrcWrite(RemoteTraceWindow& window, const uint8_t* block, uint32_t length);
int32_t remTrcGetItem(RemoteTraceWindow& window, uint8_t** item, uint16_t* length);
bool remTrcIsOpen(const RemoteTraceWindow& window);

}  // namespace kavolib::comtrace
