/*
 * Passes received frames from the library's callback to a listener on a separate thread.
 * SignalToDispatch fills the queue and sets the data event; Run wakes, empties the queue and calls
 * the listener. queueLock_ is held only while the queue is touched and deliveryLock_ throughout a
 * delivery, so a slow listener does not hold up the callback. start has to store the mailbox
 * before SignalToDispatch can drain it.
 */
#include "data_dispatcher.h"

#include "device/wnx_device.h"
#include "diagnostics.h"
#include "kernel/error_report.h"
#include "device/link_api.h"
#include "win/error.h"
#include "win/sync.h"
#include "win/thread.h"

namespace brastle {

CDataDispatcher::CDataDispatcher() {
    // Manual-reset, so that once set it stays set for both the wait in Run and the polls in
    // terminating(). The data event resets itself on each wake.
    terminateEvent_ = win::createEvent(true, false);
    dataEvent_ = win::createEvent(false, false);
    if (!dataEvent_) {
        // The error code is read before closeHandle can change it. The destructor does not run
        // when a constructor throws, so the first event is closed here.
        const uint32_t code = win::lastError();
        if (terminateEvent_) win::closeHandle(terminateEvent_);
        kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                           "Failed to create process data thread process event:          0x%08lx",
                           static_cast<unsigned long>(code));
    }
}

CDataDispatcher::~CDataDispatcher() {
    // The thread uses both events, the queue and this class's Run, so it must have ended before
    // any of them goes.
    StopAndWait();
    win::closeHandle(terminateEvent_);
    win::closeHandle(dataEvent_);
    std::lock_guard guard(queueLock_);
    queue_.clear();
}

bool CDataDispatcher::start(DataLinkListener* listener, wnxRmbHandle mailbox) {
    // No delivery before the thread starts: the delivery lock is not needed, and not taking it
    // keeps a caller's locks (a device's Connect) out of its order.
    listener_ = listener;
    mailbox_ = mailbox;
    return Start();
}

void CDataDispatcher::putListener(DataLinkListener* listener) {
    // std::mutex is not recursive: locking it again on the delivering thread would deadlock.
    if (onDeliveryThread()) {
        // The delivery lock is this thread's own, held further up its stack.
        listener_ = listener;
        return;
    }
    std::lock_guard delivery(deliveryLock_);
    listener_ = listener;
}

void CDataDispatcher::StopAndJoin() {
    // Signalled whatever the state: a thread not yet marked running still sees the end.
    win::setEvent(terminateEvent_);
    StopAndWait();
}

bool CDataDispatcher::onDeliveryThread() const {
    return ThreadId() != 0 && ThreadId() == win::currentThreadId();
}

void CDataDispatcher::SignalToDispatch() {
    LinkApi& api = currentLinkApi();
    uint16_t count = 0;
    if (api.rmbGetMessageCount(mailbox_, &count) != 0) count = 0;
    // The count is taken once, so the loop ends even if every read fails; messages that arrive
    // meanwhile are left to a later call.
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t header[8] = {};  // the library writes a 7-byte frame address
        uint8_t data[kMessageCapacity];
        uint16_t length = 0;
        uint32_t info = 0;
        const wnxStatus status = api.rmbGetMessage(mailbox_, header, data, &length, &info);
        if (status != 0) {
            SpoorlogText("Receive rx mailbox error.\n");
            continue;
        }
        // Keeps the copies below within `data`.
        if (length > kMessageCapacity) length = kMessageCapacity;
        if (length < 9) {
            TraceHexDump("Received non-transport msg: DATALINK RX:", data, length);
            continue;
        }
        {
            std::lock_guard guard(queueLock_);
            queue_.push_back(Record{std::vector<uint8_t>(data, data + length), info});
        }
        // Set after the push, so the woken thread finds the record. Several signals may merge into
        // one wake, which loses nothing because Run drains the queue until it is empty.
        win::setEvent(dataEvent_);
    }
}

bool CDataDispatcher::terminating() const {
    return win::waitForSingleObject(terminateEvent_, 0) == win::WAIT_OBJECT_0;
}

void CDataDispatcher::Run() {
    try {
        const win::Handle events[2] = {terminateEvent_, dataEvent_};
        for (;;) {
            const uint32_t woken = win::waitForMultipleObjects(2, events, false, win::INFINITE);
            // Index 0 is the end event, and it wins when both are set. A failed wait ends the
            // thread too.
            if (woken != win::WAIT_OBJECT_0 + 1) return;
            for (;;) {
                Record record;
                {
                    std::lock_guard guard(queueLock_);
                    // Leaves only the inner loop. A record pushed just after this test sets the
                    // event again, so the next wait returns at once.
                    if (queue_.empty()) break;
                    record = std::move(queue_.front());
                    queue_.pop_front();
                }
                {
                    // queueLock_ is already released, so callbacks can go on queueing during the
                    // delivery.
                    std::lock_guard delivery(deliveryLock_);
                    if (!listener_) continue;  // nobody to deliver to: the frame is dropped
                    try {
                        listener_->DataReceived(record.bytes.data(),
                                                static_cast<uint16_t>(record.bytes.size()),
                                                record.timestamp, 0);
                    } catch (...) {
                        SpoorlogText(" VornDataLink::rxCbFunc error, triggered DataReceived, "
                                     "threw exception, gulped.");
                    }
                }
                // Tested after each delivery, so a stop does not wait for the rest of the queue.
                if (terminating()) return;
            }
        }
    } catch (...) {
        SpoorlogText("CDataDispatcher::Run() ended by an exception.");
    }
}

void CDataDispatcher::Signal(bool flag) {
    if (!flag) win::setEvent(terminateEvent_);
}

}  // namespace brastle
