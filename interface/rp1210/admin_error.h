// The administration error: the first interface API error since the host last looked, kept in
// the host's numbering until adminGetError or adminResetError. Its own lock; any thread.
#pragma once

#include <cstdint>
#include <mutex>

#include "traces.h"

namespace kestrum {

class AdminError {
  public:
    explicit AdminError(Traces& traces) : traces_(traces) {}

    // Keeps the host number of `apiError` unless one is kept already or the error is 0.
    void store(int16_t apiError);
    // The kept number, then none; 0 when none.
    uint16_t take();
    void reset();

  private:
    Traces& traces_;
    std::mutex lock_;
    uint16_t value_ = 0;
    bool stored_ = false;
};

}  // namespace kestrum
