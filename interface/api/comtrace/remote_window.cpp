// Remote trace windows (remote_window.h).
#include "comtrace/remote_window.h"

#include <cstring>

#include "comtrace/trace_item.h"
#include "win/named_objects.h"

namespace kavolib::comtrace {

// Keeps one remote slot's trace: received blocks are appended to a ring in shared memory, and
// items are read back from the same ring. The free functions take lock_ first, so writing and
// reading one window never overlap. Until remTrcOpen succeeds, writes and reads answer
// kComTrcInactive. Each change of the write side is then published to the administration block for
// viewers.
RemoteTraceWindow::~RemoteTraceWindow() {
    std::lock_guard<std::mutex> guard(lock_);
    closeLocked();
}

// The caller holds lock_, which is not recursive, so this must not lock it again. ring_ is reset
// as well because its window pointer refers to the view that shared_.close() unmaps.
void RemoteTraceWindow::closeLocked() {
    shared_.close();
    mutex_.reset();
    open_ = false;
    status_ = kComTrcInactive;
    ring_ = Ring{};
}

void RemoteTraceWindow::publishLocked() {
    TraceMutexHold hold(mutex_);
    shared_.publish(ring_.writePosition, ring_.writeLap);
}

int32_t remTrcOpen(RemoteTraceWindow& w, int32_t contextWord) {
    std::lock_guard<std::mutex> guard(w.lock_);
    if (w.open_) return w.status_ = kComTrcError;
    const TraceObjectNames names = remoteTraceNames(contextWord);
    w.mutex_ = win::NamedMutex::create(names.mutex, false);
    if (!w.mutex_) return w.status_ = kComTrcError;
    bool made = false;
    {
        // Viewers that wait on the mutex see the block only once it is set up.
        TraceMutexHold hold(w.mutex_);
        made = w.shared_.create(names, kRemoteWindowSize);
        if (made) {
            w.ring_ = Ring{};
            w.ring_.window = w.shared_.window();
            w.ring_.windowSize = w.shared_.windowSize();
            w.ring_.readChunk = kRemoteReadChunk;
            w.ring_.timeShift = kRemoteTimeShift;
            w.ring_.timeDivisor = kRemoteTimeDivisor;
            w.shared_.initialiseAdmin(kRemoteTimeShift, kRemoteTimeDivisor);
        }
    }
    // Waits until the hold's scope has ended: the hold keeps a raw pointer to the mutex that
    // closeLocked() lets go of.
    if (!made) {
        w.closeLocked();
        return w.status_ = kComTrcError;
    }
    w.open_ = true;
    return w.status_ = kComTrcReady;
}

int32_t remTrcClose(RemoteTraceWindow& w) {
    std::lock_guard<std::mutex> guard(w.lock_);
    w.closeLocked();
    return kComTrcInactive;
}

int32_t remTrcWrite(RemoteTraceWindow& w, const uint8_t* block, uint32_t length) {
    std::lock_guard<std::mutex> guard(w.lock_);
    if (!w.open_) return kComTrcInactive;
    if (length == 0 || !block) return kComTrcEmpty;
    Ring& ring = w.ring_;
    if (ring.writePosition > ring.windowSize) return kComTrcError;
    // The check above keeps this subtraction from wrapping below zero. At position 4,095,900 a
    // 100-byte block still fits exactly; the next block finds no room and starts a new lap.
    if (length > ring.windowSize - ring.writePosition) {
        wrapWriter(ring);
        w.publishLocked();
    }
    if (length > ring.windowSize) {
        std::memcpy(ring.window, kOverrunItem, kItemGranularity);
        ring.writePosition = kItemGranularity;
        w.publishLocked();
        return kComTrcOverrun;
    }
    // The bytes are copied before the position that covers them is published, so viewers are not
    // pointed at unwritten data.
    std::memcpy(ring.window + ring.writePosition, block, length);
    ring.writePosition += length;
    w.publishLocked();
    return kComTrcReady;
}

// The item lies inside the mapped window, so remTrcClose ends its validity too.
int32_t remTrcGetItem(RemoteTraceWindow& w, uint8_t** item, uint16_t* length) {
    *item = nullptr;
    std::lock_guard<std::mutex> guard(w.lock_);
    if (!w.open_) {
        *length = 0;
        return w.status_ = kComTrcInactive;
    }
    const ReaderOptions options{OverrunPolicy::catchUpWriter, true};
    return w.status_ = readItem(w.ring_, options, item, length);
}

bool remTrcIsOpen(const RemoteTraceWindow& w) {
    std::lock_guard<std::mutex> guard(w.lock_);
    return w.open_;
}

}  // namespace kavolib::comtrace
