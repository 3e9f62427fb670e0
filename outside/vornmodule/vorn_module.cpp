#include "vornmodule/vorn_module.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/clock.h"
#include "cipher_setting.h"
#include "vornmodule/j1939_port.h"
#include "vornmodule/module_protocol.h"

namespace vornmodule {
namespace {

// The new protocol's read of name 0 (2 bytes), which is how a tool asks for the ECM_ID, and the
// answer of a secured module: "XX".
constexpr uint8_t kNameZeroRead[7] = {0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02};
const Bytes kEcmIdAnswer{0x44, 0x00, 0x00, 0x02, 'X', 'X', 0xFF, 0xFF};

}  // namespace

class VornModule::Impl {
  public:
    explicit Impl(const ModuleOptions& options) : protocol_(brastle::readCipherSetting()) {
        port_ = std::make_unique<J1939Port>(
            PortOptions{options.netName, options.moduleAddress, options.toolAddress,
                        options.dlaBaud, uint16_t(sizeof kNameZeroRead)},
            [this](Bytes frame) {
                {
                    std::lock_guard lock(mutex_);
                    inbox_.push_back(std::move(frame));
                }
                wake_.notify_all();
            });
        worker_ = std::thread([this] { run(); });
    }

    ~Impl() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        port_->stop();
        worker_.join();
        port_.reset();
    }

    void setHandshake(const Handshake& h) {
        std::lock_guard lock(mutex_);
        protocol_.setHandshake(h);
    }
    void expect(const Expectation& e) {
        std::lock_guard lock(mutex_);
        protocol_.expect(e);
    }
    void closeAll() {
        {
            std::lock_guard lock(mutex_);
            protocol_.closeAll(base::clock().monotonicMs());
        }
        wake_.notify_all();
    }
    Observed observed() const {
        std::lock_guard lock(mutex_);
        return protocol_.observed();
    }
    size_t openConnections() const {
        std::lock_guard lock(mutex_);
        return protocol_.openConnections();
    }
    bool waitFor(const std::function<bool(const Observed&)>& done,
                 std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return done(protocol_.observed()); });
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            bool worked = false;
            while (!inbox_.empty()) {
                const Bytes frame = std::move(inbox_.front());
                inbox_.pop_front();
                receiveFrameLocked(frame);
                worked = true;
            }
            if (!plainAnswers_.empty()) {
                const Bytes answer = std::move(plainAnswers_.front());
                plainAnswers_.pop_front();
                lock.unlock();
                sendFrame(answer);
                lock.lock();
                continue;
            }
            if (auto message = protocol_.takeDue(base::clock().monotonicMs())) {
                changed_.notify_all();
                lock.unlock();
                send(*message);
                lock.lock();
                continue;
            }
            if (worked) {
                changed_.notify_all();
                continue;
            }
            if (const auto due = protocol_.nextDue()) {
                const uint64_t now = base::clock().monotonicMs();
                if (*due > now) wake_.wait_for(lock, base::clock().waitSlice(*due - now));
            } else {
                wake_.wait(lock);
            }
        }
    }

    void receiveFrameLocked(const Bytes& frame) {
        if (frame.size() >= sizeof kNameZeroRead &&
            std::equal(kNameZeroRead, kNameZeroRead + sizeof kNameZeroRead, frame.begin())) {
            protocol_.noteNameZeroRead();
            plainAnswers_.push_back(kEcmIdAnswer);
            return;
        }
        protocol_.receiveFrame(frame, base::clock().monotonicMs());
    }

    // Frames the message and waits for the library's confirmation.
    void send(const Bytes& message) { sendFrame(ModuleProtocol::frameOf(message)); }

    // Sends the frame as it is and waits for the library's confirmation.
    void sendFrame(const Bytes& frame) {
        const std::optional<std::string> error = port_->send(frame);
        if (!error) return;
        std::lock_guard lock(mutex_);
        protocol_.noteError(*error);
    }

    mutable std::mutex mutex_;
    std::condition_variable wake_;     // frames in, new script, stop
    std::condition_variable changed_;  // what was observed may have changed
    ModuleProtocol protocol_;
    std::deque<Bytes> inbox_;
    std::deque<Bytes> plainAnswers_;  // answers outside the transport, sent as they are
    bool stop_ = false;
    std::thread worker_;
    // Last, so that it is gone (its callbacks with it) before what they fill.
    std::unique_ptr<J1939Port> port_;
};

VornModule::VornModule(const ModuleOptions& options) : impl_(std::make_unique<Impl>(options)) {}
VornModule::~VornModule() = default;

void VornModule::setHandshake(const Handshake& handshake) {
    impl_->setHandshake(handshake);
}
void VornModule::expect(const Expectation& expectation) {
    impl_->expect(expectation);
}
void VornModule::closeAll() {
    impl_->closeAll();
}
Observed VornModule::observed() const {
    return impl_->observed();
}
size_t VornModule::openConnections() const {
    return impl_->openConnections();
}
bool VornModule::waitFor(const std::function<bool(const Observed&)>& done,
                         std::chrono::milliseconds bound) {
    return impl_->waitFor(done, bound);
}

}  // namespace vornmodule
