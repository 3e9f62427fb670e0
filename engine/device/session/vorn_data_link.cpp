#include "vorn_data_link.h"

#include <cstdio>

#include "device/link_api.h"
#include "device/wnx_api.h"
#include "device/wnx_device.h"
#include "diagnostics.h"
#include "kernel/error_report.h"
#include "win/sync.h"

namespace brastle {
namespace {

constexpr uint8_t kProprietaryA = 0xEF;
constexpr uint8_t kPriority = 6;

// The library's 4-byte J1939 header: source, destination, PDU format, priority << 2.
uint32_t j1939Header(uint8_t source, uint8_t destination, uint8_t format, uint8_t priority) {
    return uint32_t{source} | uint32_t{destination} << 8 | uint32_t{format} << 16 |
           uint32_t(priority << 2) << 24;
}

[[noreturn]] void fail(const char* text) {
    kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(), "%s", text);
}

// A failed transmission: traces it and leaves the mailbox empty and enabled for the next frame,
// the first failing step ending the sequence. Transport timeouts, aborts, collisions and a busy
// link are only traced as such.
void traceTransmitFailure(uint32_t mailbox, wnxStatus status) {
    char text[128];
    const char* kind = status == 97    ? "transport timeout"
                       : status == 94  ? "transport aborted"
                       : status == 96  ? "transport collision"
                       : status == 117 ? "busy"
                                       : "failed";
    std::snprintf(text, sizeof text, "VornDataLink::txCbFunc() transmit %s, WNX status=%d.", kind,
                  static_cast<int>(status));
    SpoorlogText(text);
    LinkApi& api = currentLinkApi();
    const auto handle = static_cast<wnxTmbHandle>(mailbox);
    const struct {
        wnxStatus (LinkApi::*call)(wnxTmbHandle);
        const char* failed;
    } steps[] = {
        {&LinkApi::tmbDisable, "VornDataLink::txCbFunc() tmbDisable failed."},
        {&LinkApi::tmbEmpty, "VornDataLink::txCbFunc() tmbEmpty failed."},
        {&LinkApi::tmbEnable, "VornDataLink::txCbFunc() tmbEnable failed."},
        {&LinkApi::tmbEmpty, "VornDataLink::txCbFunc() tmbEmpty failed."},
    };
    for (const auto& step : steps) {
        if ((api.*step.call)(handle) != 0) {
            SpoorlogText(step.failed);
            return;
        }
    }
}

}  // namespace

VornDataLink::VornDataLink(WNX_DEVICE device)
    : device_(device), transmitDone_(win::createEvent(false, false)) {}

VornDataLink::~VornDataLink() {
    stopSending();
    dispatcher_.StopAndWait();
    win::closeHandle(transmitDone_);
}

void VornDataLink::putDataLinkListener(DataLinkListener* listener) {
    listener_ = listener;
    // Before init the dispatcher has no thread: it takes the listener when it starts.
    if (dispatcherStarted_) dispatcher_.putListener(listener);
}

void VornDataLink::init() {
    kernel::guardRoutine("VornDataLink::init", [&] {
        infoStatus_ = currentWnxApi().getDeviceInfo(device_, &info_);
        if (infoStatus_ != 0) {
            kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                               "VornDataLink::init() GetDeviceInfo failed, DeviceHandle=%d, WNX "
                               "status=%ld.",
                               int{device_}, static_cast<long>(infoStatus_));
        }
        if (info_.linkHandle == 0) return;
        const LAT_HANDLE link = info_.linkHandle;
        uint8_t local = 0, remote = 0;
        uint16_t adapterOwned = 0;
        uint32_t claimer = 0;
        currentLinkApi().latGetAddress(link, &local, &remote, &adapterOwned, &claimer);
        transmitHeader_ = j1939Header(local, remote, kProprietaryA, kPriority);
        receiveFilter_ = j1939Header(remote, local, kProprietaryA, 0);

        if (receive_.createRMBLocal(link, &receiveHandle_, &VornDataLink::rxCbFunc, this) != 0)
            fail("VornDataLink::init() createRMBLocal failed.");
        receive_.put_ProprietaryFilter(receiveFilter_);
        // The dispatcher knows the mailbox before the mailbox receives: the library's callback
        // for the first frame reads it.
        dispatcher_.start(listener_, receive_.handle());
        dispatcherStarted_ = true;
        if (receive_.put_RmbAttribute(ReceiveMB::kModeContinuousNew) != 0)
            fail("VornDataLink::init() put_RmbAttribute failed.");

        if (transmit_.CreateTBMLocal(link, &transmitHandle_, &VornDataLink::txCbFunc, this) != 0)
            fail("VornDataLink::init() CreateTBMLocal failed.");
        transmit_.put_Timeout(kTransmitTimeoutMs);
        transmit_.put_Retry(kTransmitRetries);
        transmit_.put_Header(transmitHeader_);
        created_ = 1;
    });
}

void VornDataLink::sendReliable(const uint8_t* frame, uint32_t length) {
    kernel::guardRoutine("VornDataLink::sendReliable", [&] {
        std::lock_guard guard(sendLock_);
        // A stack that is going sends nothing more: its mailbox may already be gone, and a
        // failure here would send the caller into the layers being torn down.
        if (stopping_) return;
        win::resetEvent(transmitDone_);
        transmitStatus_ = 0;
        if (FAILED(transmit_.put_DataLength(static_cast<int32_t>(length))) ||
            FAILED(transmit_.put_Data(frame, length))) {
            fail("VornDataLink::sendReliable() TMB Put data length or put data failed.");
        }
        if (transmit_.put_TmbAttribute(TransmitMB2::kEnable) != 0)
            fail("VornDataLink::sendReliable() Transmit Mailbox Enable failed.");
        if (transmit_.put_TmbAttribute(TransmitMB2::kInsertMessage) != 0)
            fail("VornDataLink::sendReliable() Transmit Message failed.");
        // A released wait ends as a confirmation would: the frame stays in the mailbox for the
        // library to finish, and the sender goes on. A stack that is going does not wait.
        if (stopping_) return;
        if (win::waitForSingleObject(transmitDone_, kConfirmWaitMs) != win::WAIT_OBJECT_0) {
            transmitStatus_ = kNoConfirmation;
            transmit_.put_TmbAttribute(TransmitMB2::kDisable);
            transmit_.put_TmbAttribute(TransmitMB2::kEmpty);
            transmit_.put_TmbAttribute(TransmitMB2::kEnable);
            transmit_.put_TmbAttribute(TransmitMB2::kEmpty);
        } else if (stopping_) {
            return;  // released for the teardown: whatever the confirmation says is not waited for
        } else if (transmitStatus_ == 0) {
            TraceHexDump("DATALINK TX:", frame, length);
        }
        if (transmitStatus_ != 0) {
            fail("VornDataLink::sendReliable() failed to send after retries. Connection may be "
                 "lost.");
        }
    });
}

void VornDataLink::releaseSender() {
    win::setEvent(transmitDone_);
}

void VornDataLink::stopSending() {
    stopping_ = true;
    win::setEvent(transmitDone_);
    // The sender leaves at once now; once it has, nothing of this object is used by it.
    std::lock_guard guard(sendLock_);
}

void VornDataLink::destroyMB() {
    kernel::guardRoutine("VornDataLink::destroyMB", [&] {
        // Waited for, not let go after a while: the thread reads this object.
        dispatcher_.StopAndJoin();
        // A mailbox that init never made (it failed first) is no failure to destroy.
        bool failed = false;
        if (transmit_.created()) {
            for (int32_t command :
                 {TransmitMB2::kEmpty, TransmitMB2::kDisable, TransmitMB2::kDestroy})
                failed |= transmit_.put_TmbAttribute(command) != 0;
        }
        if (receive_.created()) {
            for (int32_t command : {ReceiveMB::kEmpty, ReceiveMB::kModeOff, ReceiveMB::kDestroy})
                failed |= receive_.put_RmbAttribute(command) != 0;
        }
        if (failed) fail("VornDataLink::destroyMB() Destroy MailBoxes failed.");
        created_ = 0;
    });
}

int32_t VornDataLink::rxCbFunc(uint32_t /*mailbox*/, wnxStatus status, void* dataLink) {
    if (status != 0) SpoorlogText("VornDataLink::rxCbFunc() receive mailbox status.");
    if (dataLink) static_cast<VornDataLink*>(dataLink)->dispatcher_.SignalToDispatch();
    return 0;
}

int32_t VornDataLink::txCbFunc(uint32_t mailbox, wnxStatus status, void* dataLink) {
    auto* self = static_cast<VornDataLink*>(dataLink);
    if (!self) return 0;
    try {
        self->transmitStatus_ = status;
        if (status != 0) traceTransmitFailure(mailbox, status);
    } catch (...) {
        SpoorlogText("VornDataLink::txCbFunc() exception caught.");
    }
    win::setEvent(self->transmitDone_);
    return 0;
}

}  // namespace brastle
