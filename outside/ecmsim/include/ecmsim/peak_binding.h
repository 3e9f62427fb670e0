// PeakBinding: runs an EcmNode on the PEAK stand-in's in-memory net. It opens the node's own
// J1939 device through libwnx.so (vornmodule::J1939Port: the device claims the node's address),
// so a tool-side WnxDevice on the same net reaches the node through the real device control
// and data-link library. Frames are handled on the binding's own thread, never inside the
// library's callbacks; the node's delayed replies run on base::clock(), so a test's manual
// clock moves them, and the clock must keep moving while frames travel (see j1939_port.h).
//
// Destroying the binding closes the device and sends nothing: the tool finds out by its own
// time-outs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ecmsim/ecm_node.h"
#include "vornmodule/j1939_port.h"

namespace ecmsim {

class PeakBinding {
  public:
    // Throws std::runtime_error when the device or its mailboxes cannot be opened.
    PeakBinding(EcmNode& node, const std::string& netName, int32_t dlaBaud = 5);
    ~PeakBinding();
    PeakBinding(const PeakBinding&) = delete;
    PeakBinding& operator=(const PeakBinding&) = delete;

    // Calls `f` with the node while no frame is being handled; for setting the node up and
    // reading what it did.
    template <class F>
    auto withNode(F&& f) {
        std::lock_guard lock(mutex_);
        return f(node_);
    }
    // Blocks until `done` holds for the node (asked after every frame it handles); false when
    // `bound` of real time passed first, a safety net for a broken test.
    bool waitFor(const std::function<bool(EcmNode&)>& done,
                 std::chrono::milliseconds bound = std::chrono::seconds(60));

  private:
    void run();

    EcmNode& node_;
    std::mutex mutex_;
    std::condition_variable wake_;     // frames in, stop
    std::condition_variable changed_;  // the node may have changed
    std::deque<Bytes> inbox_;
    bool stop_ = false;
    std::thread worker_;
    // Last, so that it is gone (its callbacks with it) before what they fill.
    std::unique_ptr<vornmodule::J1939Port> port_;
};

}  // namespace ecmsim
