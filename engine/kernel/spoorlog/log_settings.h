// The logger's process-wide settings: one set per loaded library, shared by every Logger
// object of the process, all off when the library is loaded (nothing is written until a host
// program sets them through IQzLogManager).
//
// Lock order: `write` (held while a record goes to the stream) may be taken first, the
// settings lock never waits for it. The settings lock is never held while calling out to a
// stream, so a stream may itself log, or be replaced, from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "com/ptr.h"
#include "com/stream.h"

namespace spoorlog {

class LogSettings {
  public:
    // The one set of this process.
    static LogSettings& process();

    // Read without the settings lock, as the first test of every call.
    int32_t enabled() const { return enabled_.load(std::memory_order_relaxed); }
    void setEnabled(int32_t value) { enabled_.store(value, std::memory_order_relaxed); }

    int32_t minimumLevel() const;
    void setMinimumLevel(int32_t level);
    int32_t categoryMask() const;
    void setCategoryMask(int32_t mask);
    // Takes a reference on `stream` (may be null), then releases the previous one.
    void setStream(IStream* stream);

    // The stream a record of this level and these categories goes to; null when the filter
    // refuses it (no stream, level below the minimum, no category in the mask).
    com::Ptr<IStream> targetFor(int32_t level, int32_t categories) const;

    // Held while one record is written and committed, so records never interleave. Recursive:
    // a stream that logs from inside its Write would otherwise lock up.
    std::recursive_mutex& writeLock() { return write_; }

  private:
    std::atomic<int32_t> enabled_{0};
    mutable std::mutex mutex_;  // guards the three below
    int32_t minimumLevel_ = 0;
    int32_t categoryMask_ = 0;
    com::Ptr<IStream> stream_;
    std::recursive_mutex write_;
};

}  // namespace spoorlog
