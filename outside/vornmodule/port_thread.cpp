/*
 * Runs a FrameNode against a port on one worker thread. Frames from the port go into an inbox; the
 * worker feeds them to the node, sends what the node has due, and otherwise sleeps until the next
 * due time or a wake-up. One mutex guards the inbox, the stop flag and the node, and changed_
 * tells waitFor to test its condition again.
 */
#include "vornmodule/port_thread.h"

#include "base/clock.h"
#include "vornmodule/sim_thread.h"

namespace vornmodule {

PortThread::PortThread(FrameNode& node, const PortOptions& options)
    : PortThread(node, [&options](FramePort::FrameSink sink) {
          return std::make_unique<J1939Port>(options, std::move(sink));
      }) {}

PortThread::PortThread(FrameNode& node, const PortOpener& open) : node_(node) {
    port_ = open([this](std::vector<uint8_t> frame) {
        {
            std::lock_guard lock(mutex_);
            inbox_.push_back(std::move(frame));
        }
        wake_.notify_all();
    });
    worker_ = std::thread([this] { run(); });
}

PortThread::~PortThread() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    port_->stop();
    worker_.join();
    // The worker may still be using the port until the join, so the port is destroyed last.
    port_.reset();
}

bool PortThread::waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, done);
}

void PortThread::run() {
    nameSimThread("node");
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (!inbox_.empty()) {
            const std::vector<uint8_t> frame = std::move(inbox_.front());
            inbox_.pop_front();
            node_.receive(frame, base::clock().monotonicMs());
            changed_.notify_all();
            continue;
        }
        if (auto frame = node_.takeDue(base::clock().monotonicMs())) {
            changed_.notify_all();
            // Sending without the lock lets arriving frames reach the inbox and waitFor look at
            // the node meanwhile; the frame is a local, so the node is not needed.
            lock.unlock();
            const std::optional<std::string> error = port_->send(*frame);
            lock.lock();
            if (error) node_.noteError(*error);
            changed_.notify_all();
            continue;
        }
        if (const auto due = node_.nextDue()) {
            const uint64_t now = base::clock().monotonicMs();
            if (*due > now) wake_.wait_for(lock, base::clock().waitSlice(*due - now));
        } else {
            wake_.wait(lock);
        }
    }
}

}  // namespace vornmodule
