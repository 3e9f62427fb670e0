// The receive thread of a device-layer family and the API thread's side of the hand-over:
// one command at a time, its end state in the record's locked status bytes.
//
// The thread reads and writes only its own context's telegram buffer and its record; the API
// thread leaves the buffer alone between the write and the receive that collects the answer.
// It holds no lock while it waits (for an answer, or for a late answer after a restart), each
// wait bounded by the receive time-out; the record's lock guards only the status bytes.
#include <array>

#include "driver/device_layer_impl.h"
#include "trace/interface_trace.h"
#include "win/sync.h"

namespace kavolib::driver {
namespace {

bool signalled(win::Handle event) {
    return event && win::waitForSingleObject(event, 0) == win::WAIT_OBJECT_0;
}

}  // namespace

win::Handle UnitEvents::data(int32_t channel) const {
    if (channel < 0 || channel >= pairs()) return 0;
    return usbLayout ? usb.data[channel] : link.data[channel];
}

win::Handle UnitEvents::second(int32_t channel) const {
    if (channel < 0 || channel >= pairs()) return 0;
    return usbLayout ? usb.second[channel] : link.second[channel];
}

bool UnitEvents::create(bool usbSet, uint16_t countWord) {
    close();
    usbLayout = usbSet;
    bool made = true;
    for (int32_t i = 0; i < pairs(); ++i) {
        win::Handle data = win::createEvent(false, false);
        win::Handle second = win::createEvent(true, false);
        made = made && data && second;
        (usbLayout ? usb.data : link.data)[i] = data;
        (usbLayout ? usb.second : link.second)[i] = second;
    }
    (usbLayout ? usb.count : link.count) = countWord;
    if (!made) close();
    return made;
}

void UnitEvents::close() {
    for (int32_t i = 0; i < pairs(); ++i) {
        if (win::Handle h = data(i)) win::closeHandle(h);
        if (win::Handle h = second(i)) win::closeHandle(h);
    }
    usb = layers::UsbCommEventSet{};
    link = layers::LinkCommEventSet{};
}

// The layer signals channel 0's second event when the channel broke or was aborted.
bool DeviceLayerFamily::Impl::abortCheck(Record& r) {
    if (!signalled(r.events->second(kTelegramChannel))) return false;
    r.set(kAborted);
    return true;
}

// After a restart that followed an answer time-out: the interface may still be working on the
// timed-out telegram (an ECU routine longer than the receive time-out) and answer it after the
// synchronisation answer, where the restart no longer drops it. The answer carries no command
// field to tell it from the next command's, so the late answer is waited out first, at most
// the receive time-out, and dropped; the command's own telegram goes out after it.
// A broken channel ends the wait at once; the abort check after it reports it.
void DeviceLayerFamily::Impl::dropLateAnswer(Record& r) {
    const win::Handle events[2] = {r.events->data(kTelegramChannel),
                                   r.events->second(kTelegramChannel)};
    const uint32_t timeout = static_cast<uint32_t>(r.receiveTimeout);
    if (win::waitForMultipleObjects(2, events, false, timeout) != win::WAIT_OBJECT_0) return;
    // Read into a buffer of its own: buffer B holds the telegram still to be sent. A failed
    // read is a broken link, which the write or the abort check that follow report.
    std::array<uint8_t, kTelegramBufferSize> late{};
    if (layer.read)
        layer.read(r.handle, kTelegramChannel, late.data(), static_cast<int32_t>(late.size()));
}

// One command: write the context's telegram, wait for the answer, read it back. After an
// answer time-out the telegram is not written again; the thread only waits for the late
// answer. The TCP family starts its communication again first and then waits out the late
// answer (dropLateAnswer), so the command's telegram is sent and gets its own answer.
void DeviceLayerFamily::Impl::exchange(Record& r) {
    if (abortCheck(r)) return;
    TelegramBuffer& buffer = r.context->bufferB;
    if (r.restart) {
        if (!start(r.handle, *r.events)) {
            r.set(kAborted);
            return;
        }
        r.restart = false;
        r.timedOut = false;
        if (r.lateAnswer) {
            r.lateAnswer = false;
            dropLateAnswer(r);
            if (abortCheck(r)) return;
        }
    }
    bool failed = false;
    if (!r.timedOut) {
        // The layers answer 1 for a telegram taken; 0 and -1 (link broken) are failures.
        if (!layer.write || layer.write(r.handle, kTelegramChannel, buffer.length, buffer.data(), buffer.length,
                                        layers::kWriteHeader | layers::kWriteSend) <= 0) {
            r.set(profile.failedWrite);
            failed = true;
        }
    }
    buffer.length = 0;
    if (failed || abortCheck(r)) return;
    uint32_t waited = win::waitForSingleObject(r.events->data(kTelegramChannel), static_cast<uint32_t>(r.receiveTimeout));
    if (waited != win::WAIT_OBJECT_0) {
        r.timedOut = waited == win::WAIT_TIMEOUT;
        r.set(r.timedOut ? kTimedOut : kFailed);
        if (profile.restartAfterFailedWait) {
            if (layer.stop) layer.stop(r.handle);
            r.restart = true;
            r.lateAnswer = r.lateAnswer || r.timedOut;
        }
        return;
    }
    int32_t n = layer.read ? layer.read(r.handle, kTelegramChannel, buffer.data(), static_cast<int32_t>(kTelegramBufferSize)) : -1;
    if (n < 0) {
        r.set(profile.failedRead);
        return;
    }
    buffer.length = static_cast<uint16_t>(n);
    r.timedOut = false;
    if (!abortCheck(r)) r.set(kAnswer);
}

uint32_t DeviceLayerFamily::Impl::receiveLoop(Record& r) {
    for (;;) {
        if (abortCheck(r)) win::setEvent(r.done);
        win::waitForSingleObject(r.request, win::INFINITE);
        uint8_t code = r.command.load();
        if (code == kCommandExit) break;
        if (code == kCommandReset) {
            r.timedOut = false;
            r.set(kIdle);
        } else if (code == kCommandWrite) {
            exchange(r);
        } else {
            continue;
        }
        win::setEvent(r.done);
    }
    r.set(kIdle);
    win::setEvent(r.exit);
    return 0;
}

// Status fetch: the record's bytes become the context's copy and its status word.
void DeviceLayerFamily::Impl::fetch(KavoContext& context, Record& r) {
    ContextDriverState& ds = driverState(context);
    uint8_t state = ds.stateBytes[0];
    if (state != kStateIdle && state != kStateAnswer && state != kStateError) waitOnThread(r.done, kHandOverMs);
    {
        std::lock_guard<std::mutex> guard(r.lock);
        ds.stateBytes = r.status;
    }
    itrace::ddError(ds.stateBytes[0], ds.stateBytes[1], ds.stateBytes[2], ds.stateBytes[3]);
    ds.statusWord = statusWordFor(ds.stateBytes);
}

// Hands a command to the receive thread and collects what it reached within 50 ms.
void DeviceLayerFamily::Impl::command(KavoContext& context, Record& r, uint8_t code) {
    r.set(kBusy);
    driverState(context).stateBytes = kBusy;
    r.command.store(code);
    win::setEvent(r.request);
    fetch(context, r);
}

void DeviceLayerFamily::Impl::endThread(Record& r) {
    r.command.store(kCommandExit);
    win::setEvent(r.request);
    waitOnThread(r.exit, win::INFINITE);
    r.thread = win::Thread{};
}

}  // namespace kavolib::driver
