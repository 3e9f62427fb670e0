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
#include "module_protocol.h"
#include "wnx_library.h"

namespace vornmodule {
namespace {

constexpr uint8_t kProprietaryA = 0xEF;
constexpr uint8_t kPriority = 6;
constexpr uint8_t kFrameMark = 0x81;
constexpr size_t kMinFrame = 9;
// The new protocol's read of name 0 (2 bytes), which is how a tool asks for the ECM_ID, and the
// answer of a secured module: "XX".
constexpr uint8_t kNameZeroRead[7] = {0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02};
const Bytes kEcmIdAnswer{0x44, 0x00, 0x00, 0x02, 'X', 'X', 0xFF, 0xFF};
constexpr uint16_t kLargestFrame = 1785;
constexpr uint16_t kReceiveQueue = 256;
constexpr uint16_t kTransmitQueue = 32;
constexpr uint32_t kTransmitTimeoutMs = 1000;
constexpr int32_t kProprietaryFilter = 1;
// The PEAK device settings the tool's device configuration gives a net name.
constexpr int32_t kPeakPort = 0;
constexpr uint16_t kPeakIrq = 7;
constexpr int32_t kPeakPcBaud = 5;

[[noreturn]] void fail(const char* step, wnxStatus status) {
    throw std::runtime_error(std::string("VornModule: ") + step + " failed, WNX status " +
                             std::to_string(status));
}

}  // namespace

class VornModule::Impl {
  public:
    explicit Impl(const ModuleOptions& options)
        : options_(options), protocol_(brastle::readCipherSetting()) {
        open();
        worker_ = std::thread([this] { run(); });
    }

    ~Impl() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        worker_.join();
        close();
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
    void open() {
        wnxDeviceOptions options{};
        wnxStatus status = wnx_.setDefaultDeviceOptions(WNX_J1939_11, WNX_PEAK, &options);
        if (status != 0) fail("wnxSetDefaultDeviceOptions", status);
        options.name = options_.netName.c_str();
        uint8_t local = options_.moduleAddress;
        const char password[10] = {};
        status = wnx_.openDevice(&device_, kPeakPort, kPeakIrq, 0, 0, WNX_PEAK, WNX_J1939_11, 0,
                                 kPeakPcBaud, options_.dlaBaud, password, 0, &local,
                                 options_.toolAddress, &options);
        if (status != 0) fail("wnxOpenDevice", status);
        wnxDeviceInfoRecord info{};
        status = wnx_.getDeviceInfo(device_, &info);
        if (status != 0 || info.linkHandle == 0) {
            close();
            fail("wnxGetDeviceInfo", status);
        }
        const LAT_HANDLE link = info.linkHandle;

        const wnxRmbOptions receiveOptions{1, 0};
        status = wnx_.rmbCreate(&receive_, link, &Impl::onReceive, this, kReceiveQueue,
                                uint16_t(sizeof kNameZeroRead), kLargestFrame, &receiveOptions);
        if (status == 0) {
            const uint8_t filter[10] = {options_.toolAddress, options_.moduleAddress,
                                        kProprietaryA};
            status = wnx_.rmbSetFilter(receive_, kProprietaryFilter, filter, nullptr);
        }
        if (status == 0) status = wnx_.rmbSetMode(receive_, WNX_RMB_KEEP_NEWEST);
        if (status != 0) {
            close();
            fail("the receive mailbox", status);
        }
        status = wnx_.tmbCreate(&transmit_, link, &Impl::onTransmitted, this, kTransmitQueue,
                                kLargestFrame, kTransmitQueue, 1);
        if (status == 0) status = wnx_.tmbSetTimeout(transmit_, kTransmitTimeoutMs);
        if (status == 0) status = wnx_.tmbSetRetry(transmit_, 1);
        if (status == 0) status = wnx_.tmbEnable(transmit_);
        if (status != 0) {
            close();
            fail("the transmit mailbox", status);
        }
    }

    void close() {
        if (receive_) {
            wnx_.rmbSetMode(receive_, WNX_RMB_OFF);
            wnx_.rmbDestroy(receive_);
            receive_ = 0;
        }
        if (transmit_) {
            wnx_.tmbEmpty(transmit_);
            wnx_.tmbDestroy(transmit_);
            transmit_ = 0;
        }
        if (device_) {
            wnx_.closeDevice(device_);
            device_ = 0;
        }
    }

    // On a library thread: moves every waiting frame to the module's thread.
    static int32_t onReceive(uint32_t mailbox, wnxStatus, void* self) {
        auto* m = static_cast<Impl*>(self);
        const auto handle = static_cast<wnxRmbHandle>(mailbox & 0xFFFF);
        uint16_t count = 0;
        if (m->wnx_.rmbGetMessageCount(handle, &count) != 0) return 0;
        for (uint16_t i = 0; i < count; ++i) {
            uint8_t address[7] = {};
            Bytes frame(kLargestFrame);
            uint16_t length = 0;
            uint32_t stamp = 0;
            if (m->wnx_.rmbGetMessage(handle, address, frame.data(), &length, &stamp) != 0) break;
            frame.resize(std::min<size_t>(length, frame.size()));
            std::lock_guard lock(m->mutex_);
            m->inbox_.push_back(std::move(frame));
        }
        m->wake_.notify_all();
        return 0;
    }

    static int32_t onTransmitted(uint32_t, wnxStatus status, void* self) {
        auto* m = static_cast<Impl*>(self);
        {
            std::lock_guard lock(m->mutex_);
            m->transmitStatus_ = status;
            m->transmitted_ = true;
        }
        m->wake_.notify_all();
        return 0;
    }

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
        if (frame.size() < 2 || frame[0] != kFrameMark) return;
        const size_t pad = frame[1];
        if (frame.size() <= pad + 2) return;
        protocol_.receive(frame.data() + 2, frame.size() - 2 - pad, base::clock().monotonicMs());
    }

    // Frames the message and waits for the library's confirmation.
    void send(const Bytes& message) {
        Bytes frame{kFrameMark, uint8_t(message.size() < 7 ? 7 - message.size() : 0)};
        frame.insert(frame.end(), message.begin(), message.end());
        if (frame.size() < kMinFrame) frame.resize(kMinFrame, 0);
        sendFrame(frame);
    }

    // Sends the frame as it is and waits for the library's confirmation.
    void sendFrame(const Bytes& frame) {
        const uint8_t address[7] = {options_.moduleAddress, options_.toolAddress, kProprietaryA,
                                    uint8_t(kPriority << 2)};
        {
            std::lock_guard lock(mutex_);
            transmitted_ = false;
        }
        const wnxStatus status =
            wnx_.tmbInsertMessage(transmit_, address, frame.data(), uint16_t(frame.size()));
        std::unique_lock lock(mutex_);
        if (status != 0) {
            protocol_.noteError("tmbInsertMessage failed with " + std::to_string(status));
            return;
        }
        wake_.wait(lock, [&] { return transmitted_ || stop_; });
        if (transmitted_ && transmitStatus_ != 0) {
            protocol_.noteError("a frame was not confirmed, WNX status " +
                                std::to_string(transmitStatus_));
            wnx_.tmbEmpty(transmit_);
        }
    }

    ModuleOptions options_;
    WnxLibrary wnx_;
    WNX_DEVICE device_ = 0;
    wnxRmbHandle receive_ = 0;
    wnxTmbHandle transmit_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable wake_;     // frames in, a confirmation, new script, stop
    std::condition_variable changed_;  // what was observed may have changed
    ModuleProtocol protocol_;
    std::deque<Bytes> inbox_;
    std::deque<Bytes> plainAnswers_;  // answers outside the transport, sent as they are
    bool transmitted_ = false;
    wnxStatus transmitStatus_ = 0;
    bool stop_ = false;
    std::thread worker_;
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
