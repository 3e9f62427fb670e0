// The trace as the HUX client and its worker write it, with the levels of their lines.
//
// The worker may outlive its client (a worker still inside the component when the client
// ends is abandoned, not killed, and may run on after the host has unloaded the plug-in), and
// the plug-in's trace file may go with the client's owner. So the worker writes through this
// holder, which it co-owns: the client detaches it when it ends, and every later line is
// dropped.
#pragma once

#include <cstdint>
#include <mutex>

namespace frame {
class CPluginTrace;
}

namespace hemlar {

inline constexpr uint32_t kLevelInterface = 16;
inline constexpr uint32_t kLevelController = 32;
inline constexpr uint32_t kLevelComError = 256;
inline constexpr uint32_t kLevelClient = 768;
inline constexpr uint32_t kLevelEvent = 1792;
inline constexpr uint32_t kLevelDialog = 3840;

class HuxTrace {
  public:
    explicit HuxTrace(frame::CPluginTrace* trace) : trace_(trace) {}

    void write(uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // No line is written after this returns.
    void detach();

  private:
    std::mutex lock_;
    frame::CPluginTrace* trace_;  // guarded by lock_
};

}  // namespace hemlar
