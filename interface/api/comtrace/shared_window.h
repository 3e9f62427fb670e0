// The shared objects of one trace: the window (the ring of raw items) and its 92-byte
// administration block, both named file mappings that outside viewers open by name, and the
// names of the mutex that guards the publication of the write side.
//
// Administration block (little-endian):
//   0 u32 block size 92          4 u32 window size          8 u32 update counter
//  12 u32 write position        16 u32 write lap           20 u32 0, then 64 zero bytes
//  88 u16 time shift            90 u16 time divisor
// The update counter is incremented before and after every change of write position and lap,
// so it is odd while a change is in progress; a viewer reads again when it sees it odd or
// changed.
//
// Local traces and remote windows use different names, so that a remote slot whose context
// word equals a local context number does not collide with that context's trace.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace win {
class FileMapping;
class NamedMutex;
}  // namespace win

namespace kavolib::comtrace {

inline constexpr uint32_t kAdminBlockSize = 92;
namespace admin_offset {
inline constexpr uint32_t kBlockSize = 0, kWindowSize = 4, kUpdateCounter = 8,
                          kWritePosition = 12, kWriteLap = 16, kTimeShift = 88,
                          kTimeDivisor = 90;
}

struct TraceObjectNames {
    std::string window;
    std::string admin;
    std::string mutex;
};

// "Brenlow_KAVO_tracewindow_%d", "Brenlow_KAVO_tracewindow1_%d", "BRENLOW_KAVO_TRC_MUTEX_%d".
TraceObjectNames localTraceNames(int32_t contextNumber);
// The remote windows' own names (remote_window.h): "Brenlow_KAVO_remtracewindow_%d",
// "Brenlow_KAVO_remtracewindow1_%d", "BRENLOW_KAVO_REMTRC_MUTEX_%d".
TraceObjectNames remoteTraceNames(int32_t contextWord);

// The two mappings of an active trace. Not thread-safe: the owner serialises its use.
class SharedTraceWindow {
  public:
    SharedTraceWindow() = default;
    ~SharedTraceWindow() { close(); }
    SharedTraceWindow(const SharedTraceWindow&) = delete;
    SharedTraceWindow& operator=(const SharedTraceWindow&) = delete;

    // Creates and maps both mappings. False, with nothing left open, when either name already
    // exists (another tracer of the same name, in this or another process) or cannot be made.
    bool create(const TraceObjectNames& names, uint32_t windowSize);
    void close();
    bool isOpen() const { return window_ != nullptr; }

    uint8_t* window() const { return window_; }
    uint32_t windowSize() const { return windowSize_; }

    // Zeroes the block and writes its size, the window size, write position and lap 0
    // (published) and the time shift and divisor.
    void initialiseAdmin(uint16_t shift, uint16_t divisor);
    // Publishes the write side (the caller holds the trace mutex where the protocol asks).
    void publish(uint32_t writePosition, uint32_t writeLap);

  private:
    void bumpUpdateCounter();

    std::shared_ptr<win::FileMapping> windowMapping_;
    std::shared_ptr<win::FileMapping> adminMapping_;
    uint8_t* window_ = nullptr;
    uint8_t* admin_ = nullptr;
    uint32_t windowSize_ = 0;
};

// Holds a trace mutex for a scope. A mutex left abandoned by a dead viewer is taken over; one
// that stays held longer than kTraceMutexWaitMs is given up on, so a hung viewer cannot stop
// the API (the publication then goes ahead unguarded: the update counter still tells a viewer
// to read again).
inline constexpr uint32_t kTraceMutexWaitMs = 2000;
inline constexpr uint32_t kTraceMutexPollMs = 1;
class TraceMutexHold {
  public:
    explicit TraceMutexHold(const std::shared_ptr<win::NamedMutex>& mutex);
    ~TraceMutexHold();
    TraceMutexHold(const TraceMutexHold&) = delete;
    TraceMutexHold& operator=(const TraceMutexHold&) = delete;

  private:
    win::NamedMutex* held_ = nullptr;
};

}  // namespace kavolib::comtrace
