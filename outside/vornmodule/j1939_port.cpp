/*
 * Carries a node's frames over a PEAK device driven through the WNX library. Construction opens
 * the device, then a receive and a transmit mailbox on its link, and undoes what it has opened
 * when a later step fails. Incoming frames go from the library's receive callback straight to the
 * sink. An outgoing frame is put into the transmit mailbox, and the sender then sleeps until the
 * transmit callback reports a status or stop() is called. The sender, that callback and stop()
 * meet in a few flags under one mutex.
 */
#include "vornmodule/j1939_port.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "wnx_library.h"

namespace vornmodule {
namespace {

constexpr uint8_t kPortProprietaryA = 0xEF;
constexpr uint8_t kPortPriority = 6;
// The most a J1939 multi-packet transfer carries: 255 packets of 7 bytes, 1785 in all.
constexpr uint16_t kPortLargestFrame = 1785;
constexpr uint16_t kPortReceiveQueue = 256;
constexpr uint16_t kPortTransmitQueue = 32;
constexpr uint32_t kPortTransmitTimeoutMs = 1000;
constexpr int32_t kPortProprietaryFilter = 1;
// The PEAK device settings the tool's device configuration gives a net name.
constexpr int32_t kPeakPort = 0;
constexpr uint16_t kPeakIrq = 7;
constexpr int32_t kPeakPcBaud = 5;

[[noreturn]] void failPort(const char* step, wnxStatus status) {
    throw std::runtime_error(std::string("J1939Port: ") + step + " failed, WNX status " +
                             std::to_string(status));
}

}  // namespace

// The library's callbacks get this object's address as their context, so it must not move while
// the mailboxes exist; the owning port holds it by pointer.
class J1939Port::Impl {
  public:
    Impl(const PortOptions& options, FrameSink sink) : options_(options), sink_(std::move(sink)) {
        // When this throws, the destructor does not run, so open() has to close what it opened
        // before it reports a failure.
        open();
    }
    // Closing in the destructor's body keeps the sink, the mutex and the library object alive
    // while the mailboxes are taken down.
    ~Impl() { close(); }

    std::optional<std::string> send(const std::vector<uint8_t>& frame) {
        // Source, destination, PDU format, then the priority shifted to its place in the
        // identifier's top byte: 6 << 2 is 0x18.
        const uint8_t address[7] = {options_.localAddress, options_.toolAddress, kPortProprietaryA,
                                    uint8_t(kPortPriority << 2)};
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return "the port is stopped";
            // Cleared before the insert, because the confirmation may arrive before
            // tmbInsertMessage returns. The lock is released by then, so the callback can take it.
            transmitted_ = false;
        }
        const wnxStatus status =
            wnx_.tmbInsertMessage(transmit_, address, frame.data(), uint16_t(frame.size()));
        if (status != 0) return "tmbInsertMessage failed with " + std::to_string(status);
        std::unique_lock lock(mutex_);
        // There is no time limit here: the wait ends through the transmit callback or stop().
        confirmed_.wait(lock, [&] { return transmitted_ || stopped_; });
        if (transmitted_ && transmitStatus_ != 0) {
            wnx_.tmbEmpty(transmit_);
            return "a frame was not confirmed, WNX status " + std::to_string(transmitStatus_);
        }
        return std::nullopt;
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            // Set under the lock so that a sender about to sleep cannot miss it. Nothing resets
            // it, so a stopped port stays stopped.
            stopped_ = true;
        }
        confirmed_.notify_all();
    }

  private:
    void open() {
        wnxDeviceOptions options{};
        wnxStatus status = wnx_.setDefaultDeviceOptions(WNX_J1939_11, WNX_PEAK, &options);
        if (status != 0) failPort("wnxSetDefaultDeviceOptions", status);
        options.name = options_.netName.c_str();
        uint8_t local = options_.localAddress;
        const char password[10] = {};
        status = wnx_.openDevice(&device_, kPeakPort, kPeakIrq, 0, 0, WNX_PEAK, WNX_J1939_11, 0,
                                 kPeakPcBaud, options_.dlaBaud, password, 0, &local,
                                 options_.toolAddress, &options);
        if (status != 0) failPort("wnxOpenDevice", status);
        wnxDeviceInfoRecord info{};
        status = wnx_.getDeviceInfo(device_, &info);
        // A zero link counts as a failure even when the call succeeded; the exception then reports
        // status 0.
        if (status != 0 || info.linkHandle == 0) {
            close();
            failPort("wnxGetDeviceInfo", status);
        }
        const LAT_HANDLE link = info.linkHandle;

        const wnxRmbOptions receiveOptions{1, 0};
        status = wnx_.rmbCreate(&receive_, link, &Impl::onReceive, this, kPortReceiveQueue,
                                options_.minimumFrame, kPortLargestFrame, &receiveOptions);
        if (status == 0) {
            // The same order as in send() with the two addresses exchanged: the tool is now the
            // source and the node the destination.
            const uint8_t filter[10] = {options_.toolAddress, options_.localAddress,
                                        kPortProprietaryA};
            status = wnx_.rmbSetFilter(receive_, kPortProprietaryFilter, filter, nullptr);
        }
        // The mode is set only once the filter is in place, and a failed step skips the ones after
        // it.
        if (status == 0) status = wnx_.rmbSetMode(receive_, WNX_RMB_KEEP_NEWEST);
        if (status != 0) {
            close();
            failPort("the receive mailbox", status);
        }
        status = wnx_.tmbCreate(&transmit_, link, &Impl::onTransmitted, this, kPortTransmitQueue,
                                kPortLargestFrame, kPortTransmitQueue, 1);
        if (status == 0) status = wnx_.tmbSetTimeout(transmit_, kPortTransmitTimeoutMs);
        if (status == 0) status = wnx_.tmbSetRetry(transmit_, 1);
        if (status == 0) status = wnx_.tmbEnable(transmit_);
        if (status != 0) {
            close();
            failPort("the transmit mailbox", status);
        }
    }

    // Copes with a partly opened port: a zero handle is skipped, and each handle is zeroed once
    // released, so a second call does nothing. The mailboxes go before the device they depend on.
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

    // On a library thread: hands every waiting frame to the sink. The library calls once for a
    // burst, so a frame left here waits for the next one, which may never come: the tool waits
    // for the answer to it. A transfer that ended without its message (its sender gave it up)
    // is an entry too, which the read takes and answers with its status; the frames behind it
    // are still the node's.
    static int32_t onReceive(uint32_t mailbox, wnxStatus, void* self) {
        auto* port = static_cast<Impl*>(self);
        const auto handle = static_cast<wnxRmbHandle>(mailbox & 0xFFFF);
        uint16_t count = 0;
        if (port->wnx_.rmbGetMessageCount(handle, &count) != 0) return 0;
        for (uint16_t i = 0; i < count; ++i) {
            uint8_t address[7] = {};
            // The length is known only after the read, so each buffer starts at the largest size
            // and is cut down afterwards.
            std::vector<uint8_t> frame(kPortLargestFrame);
            uint16_t length = 0;
            uint32_t stamp = 0;
            if (port->wnx_.rmbGetMessage(handle, address, frame.data(), &length, &stamp) != 0)
                continue;
            frame.resize(std::min<size_t>(length, frame.size()));
            port->sink_(std::move(frame));
        }
        return 0;
    }

    // Status and flag change together under the lock, so a woken sender never sees the flag with
    // an older status.
    static int32_t onTransmitted(uint32_t, wnxStatus status, void* self) {
        auto* port = static_cast<Impl*>(self);
        {
            std::lock_guard lock(port->mutex_);
            port->transmitStatus_ = status;
            port->transmitted_ = true;
        }
        port->confirmed_.notify_all();
        return 0;
    }

    PortOptions options_;
    FrameSink sink_;
    WnxLibrary wnx_;
    WNX_DEVICE device_ = 0;
    wnxRmbHandle receive_ = 0;
    wnxTmbHandle transmit_ = 0;

    // Guards the three fields below, not the handles. They describe a single frame, so only one
    // send() may be under way at a time.
    std::mutex mutex_;
    std::condition_variable confirmed_;
    bool transmitted_ = false;
    wnxStatus transmitStatus_ = 0;
    bool stopped_ = false;
};

J1939Port::J1939Port(const PortOptions& options, FrameSink sink)
    : impl_(std::make_unique<Impl>(options, std::move(sink))) {}
// Defaulted here because the unique_ptr needs the complete Impl to delete it.
J1939Port::~J1939Port() = default;

std::optional<std::string> J1939Port::send(const std::vector<uint8_t>& frame) {
    return impl_->send(frame);
}
void J1939Port::stop() {
    impl_->stop();
}

}  // namespace vornmodule
