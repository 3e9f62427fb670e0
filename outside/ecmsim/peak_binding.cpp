/*
 * Connects an EcmNode to a J1939 port through one worker thread. The port's callback only queues
 * frames; the worker feeds them to the node and sends what the node has due. One mutex guards the
 * inbox, the stop flag and the worker's use of the node.
 */
#include "ecmsim/peak_binding.h"

#include "base/clock.h"

namespace ecmsim {

PeakBinding::PeakBinding(EcmNode& node, const std::string& netName, int32_t dlaBaud) : node_(node) {
    const NodeOptions& options = node.options();
    port_ = std::make_unique<vornmodule::J1939Port>(
        vornmodule::PortOptions{netName, options.address, options.toolAddress, dlaBaud},
        [this](Bytes frame) {
            {
                std::lock_guard lock(mutex_);
                inbox_.push_back(std::move(frame));
            }
            wake_.notify_all();
        });
    // Started last because run() sends through port_; frames that arrive earlier wait in the
    // inbox.
    worker_ = std::thread([this] { run(); });
}

PeakBinding::~PeakBinding() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    port_->stop();
    // The port object must outlive the worker, which may still be inside send().
    worker_.join();
    port_.reset();
}

// `done` runs with the mutex held, so it must not call waitFor itself. It is tested before any
// waiting, and a false result means it still failed at the bound.
bool PeakBinding::waitFor(const std::function<bool(EcmNode&)>& done,
                          std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return done(node_); });
}

void PeakBinding::run() {
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (!inbox_.empty()) {
            const Bytes frame = std::move(inbox_.front());
            inbox_.pop_front();
            node_.receive(frame, base::clock().monotonicMs());
            changed_.notify_all();
            continue;
        }
        if (auto frame = node_.takeDue(base::clock().monotonicMs())) {
            // Sending without the lock lets the port's callback queue frames meanwhile.
            lock.unlock();
            const auto error = port_->send(*frame);
            lock.lock();
            if (error) node_.noteError(*error);
            changed_.notify_all();
            continue;
        }
        if (const auto due = node_.nextDue()) {
            const uint64_t now = base::clock().monotonicMs();
            // Early wake-ups do no harm, since the loop checks everything again.
            if (*due > now) wake_.wait_for(lock, base::clock().waitSlice(*due - now));
        } else {
            wake_.wait(lock);
        }
    }
}

}  // namespace ecmsim
