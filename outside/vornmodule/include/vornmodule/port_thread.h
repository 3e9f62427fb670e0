// PortThread: runs a simulated node on its own port (a J1939 port, j1939_port.h, or any other
// FramePort) and thread. Frames
// the port receives are handed to the node on the thread, never inside the library's
// callbacks, and whatever the node has due goes out; the node's delays run on base::clock(),
// so a test's manual clock moves them. Every call into the node, the thread's and a test's
// (locked()), holds one lock, so the node itself needs none.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vornmodule/j1939_port.h"

namespace vornmodule {

// What a port's thread serves.
class FrameNode {
  public:
    virtual ~FrameNode() = default;
    virtual void receive(const std::vector<uint8_t>& frame, uint64_t nowMs) = 0;
    // The next frame to send at `nowMs`; none when nothing is due.
    virtual std::optional<std::vector<uint8_t>> takeDue(uint64_t nowMs) = 0;
    // When the earliest frame is due (at or before now: at once).
    virtual std::optional<uint64_t> nextDue() const = 0;
    // A frame the bus did not take.
    virtual void noteError(std::string error) = 0;
};

class PortThread {
  public:
    // Opens the port (throws as J1939Port does) and starts the thread.
    PortThread(FrameNode& node, const PortOptions& options);
    // The port `open` makes with the sink it is given (it throws what the port throws).
    using PortOpener = std::function<std::unique_ptr<FramePort>(FramePort::FrameSink sink)>;
    PortThread(FrameNode& node, const PortOpener& open);
    // Stops the thread, then closes the port; sends nothing.
    ~PortThread();
    PortThread(const PortThread&) = delete;
    PortThread& operator=(const PortThread&) = delete;

    // Calls `f` under the node's lock, then lets the thread look for frames due.
    template <class F>
    auto locked(F&& f) {
        struct Wake {
            PortThread& thread;
            ~Wake() { thread.wake_.notify_all(); }
        } wake{*this};
        std::lock_guard lock(mutex_);
        return f();
    }
    // Blocks until `done` holds (asked under the lock after every frame handled); false when
    // `bound` of real time passed first, a safety net for a broken test.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound);

  private:
    void run();

    FrameNode& node_;
    std::mutex mutex_;
    std::condition_variable wake_;     // frames in, a change from outside, stop
    std::condition_variable changed_;  // the node may have changed
    std::deque<std::vector<uint8_t>> inbox_;
    bool stop_ = false;
    std::thread worker_;
    // Last, so that it is gone (its callbacks with it) before what they fill.
    std::unique_ptr<FramePort> port_;
};

}  // namespace vornmodule
