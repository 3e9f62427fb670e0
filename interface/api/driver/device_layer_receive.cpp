// The receive thread of a device-layer family and the API thread's side of the hand-over:
// one command at a time, its end state in the record's locked status bytes.
//
// The thread reads and writes only its own context's telegram buffer and its record; the API
// thread leaves the buffer alone between the write and the receive that collects the answer.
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

// One command: write the context's telegram, wait for the answer, read it back. After an
// answer time-out the telegram is not written again; the thread only waits for the late
// answer. The TCP family starts its communication again first, which drops the late answer
// with the old link: it sends the command's telegram, as nothing is left to wait for.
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
