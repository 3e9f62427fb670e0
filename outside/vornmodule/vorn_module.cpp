/*
 * Serves a simulated module from one port thread. A frame that comes in is either the fixed
 * name-zero read, which queues a plain answer, or goes to the protocol core; the thread later
 * collects what is due as outgoing frames. Calls from outside reach the same protocol object
 * through the thread's locked and waitFor, and the public class only forwards to the
 * implementation.
 */
#include "vornmodule/vorn_module.h"

#include <algorithm>
#include <deque>
#include <string>

#include "base/clock.h"
#include "cipher_setting.h"
#include "vornmodule/module_protocol.h"
#include "vornmodule/port_thread.h"

namespace vornmodule {
namespace {

// The new protocol's read of name 0 (2 bytes), which is how a tool asks for the ECM_ID, and the
// answer of a secured module: "XX".
constexpr uint8_t kNameZeroRead[7] = {0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02};
const Bytes kEcmIdAnswer{0x44, 0x00, 0x00, 0x02, 'X', 'X', 0xFF, 0xFF};

}  // namespace

// The module's protocol core and its answers outside the transport, served on a port thread.
class VornModule::Impl : public FrameNode {
  public:
    explicit Impl(const ModuleOptions& options)
        : protocol_(brastle::readCipherSetting()),
          thread_(*this, PortOptions{options.netName, options.moduleAddress, options.toolAddress,
                                     options.dlaBaud, uint16_t(sizeof kNameZeroRead)}) {}

    void setHandshake(const Handshake& h) {
        thread_.locked([&] { protocol_.setHandshake(h); });
    }
    void expect(const Expectation& e) {
        thread_.locked([&] { protocol_.expect(e); });
    }
    void closeAll() {
        // The clock is read inside the callable, so the protocol gets the time at which the close
        // runs, not the time at which the caller asked for it.
        thread_.locked([&] { protocol_.closeAll(base::clock().monotonicMs()); });
    }
    Observed observed() {
        // The lambda returns by value, so the copy is made inside the locked call and the caller's
        // record no longer changes with the protocol.
        return thread_.locked([&] { return protocol_.observed(); });
    }
    size_t openConnections() {
        return thread_.locked([&] { return protocol_.openConnections(); });
    }
    bool waitFor(const std::function<bool(const Observed&)>& done,
                 std::chrono::milliseconds bound) {
        return thread_.waitFor([&] { return done(protocol_.observed()); }, bound);
    }
    bool waitUntilNoConnections(std::chrono::milliseconds bound) {
        // The condition also holds before any connection was opened, so success alone does not
        // show that one was closed.
        return thread_.waitFor([&] { return protocol_.openConnections() == 0; }, bound);
    }

    void receive(const Bytes& frame, uint64_t nowMs) override {
        // The size is tested first so that a short frame is never read past its end. Bytes after
        // the seventh are not compared, so a longer frame with this beginning matches too.
        if (frame.size() >= sizeof kNameZeroRead &&
            std::equal(kNameZeroRead, kNameZeroRead + sizeof kNameZeroRead, frame.begin())) {
            protocol_.noteNameZeroRead();
            plainAnswers_.push_back(kEcmIdAnswer);
            return;
        }
        protocol_.receiveFrame(frame, nowMs);
    }
    std::optional<Bytes> takeDue(uint64_t nowMs) override {
        // Plain answers leave first, one per call and in order of arrival; the protocol is not
        // asked until none is left.
        if (!plainAnswers_.empty()) {
            Bytes answer = std::move(plainAnswers_.front());
            plainAnswers_.pop_front();
            return answer;
        }
        if (auto message = protocol_.takeDue(nowMs)) return ModuleProtocol::frameOf(*message);
        return std::nullopt;
    }
    std::optional<uint64_t> nextDue() const override {
        // Zero is not later than any clock value, so a queued plain answer counts as due at once.
        if (!plainAnswers_.empty()) return 0;
        return protocol_.nextDue();
    }
    void noteError(std::string error) override { protocol_.noteError(std::move(error)); }

  private:
    ModuleProtocol protocol_;
    std::deque<Bytes> plainAnswers_;  // answers outside the transport, sent as they are
    // Last: its thread serves the members above until it is gone.
    PortThread thread_;
};

VornModule::VornModule(const ModuleOptions& options) : impl_(std::make_unique<Impl>(options)) {}
// Defined here because the unique_ptr can delete an Impl only where its type is complete.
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
bool VornModule::waitUntilNoConnections(std::chrono::milliseconds bound) {
    return impl_->waitUntilNoConnections(bound);
}

}  // namespace vornmodule
