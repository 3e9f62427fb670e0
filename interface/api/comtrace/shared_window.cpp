// The shared objects of a trace (shared_window.h).
#include "comtrace/shared_window.h"

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>

#include "base/byte_order.h"
#include "base/clock.h"
#include "win/file_mapping.h"
#include "win/named_objects.h"

namespace kavolib::comtrace {
namespace {

std::string numbered(const char* pattern, int32_t number) {
    char name[64];
    std::snprintf(name, sizeof name, pattern, number);
    return name;
}

// Maps a new mapping of that name; null when the name exists or the mapping cannot be made.
std::shared_ptr<win::FileMapping> createNew(const std::string& name, uint32_t bytes) {
    bool existed = false;
    auto mapping = win::FileMapping::create(bytes, name, &existed);
    if (!mapping || existed) return nullptr;
    return mapping;
}

}  // namespace

TraceObjectNames localTraceNames(int32_t contextNumber) {
    return {numbered("Brenlow_KAVO_tracewindow_%d", contextNumber),
            numbered("Brenlow_KAVO_tracewindow1_%d", contextNumber),
            numbered("BRENLOW_KAVO_TRC_MUTEX_%d", contextNumber)};
}

TraceObjectNames remoteTraceNames(int32_t contextWord) {
    return {numbered("Brenlow_KAVO_remtracewindow_%d", contextWord),
            numbered("Brenlow_KAVO_remtracewindow1_%d", contextWord),
            numbered("BRENLOW_KAVO_REMTRC_MUTEX_%d", contextWord)};
}

bool SharedTraceWindow::create(const TraceObjectNames& names, uint32_t windowSize) {
    close();
    if (windowSize == 0) return false;
    windowMapping_ = createNew(names.window, windowSize);
    adminMapping_ = windowMapping_ ? createNew(names.admin, kAdminBlockSize) : nullptr;
    if (adminMapping_) {
        window_ = static_cast<uint8_t*>(win::mapView(windowMapping_));
        admin_ = static_cast<uint8_t*>(win::mapView(adminMapping_));
    }
    if (!window_ || !admin_) {
        close();
        return false;
    }
    windowSize_ = windowSize;
    return true;
}

void SharedTraceWindow::close() {
    if (window_) win::unmapView(window_);
    if (admin_) win::unmapView(admin_);
    window_ = admin_ = nullptr;
    windowMapping_.reset();
    adminMapping_.reset();
    windowSize_ = 0;
}

void SharedTraceWindow::initialiseAdmin(uint16_t shift, uint16_t divisor) {
    if (!admin_) return;
    std::memset(admin_, 0, kAdminBlockSize);
    base::writeLe32(admin_ + admin_offset::kBlockSize, kAdminBlockSize);
    base::writeLe32(admin_ + admin_offset::kWindowSize, windowSize_);
    publish(0, 0);
    base::writeLe16(admin_ + admin_offset::kTimeShift, shift);
    base::writeLe16(admin_ + admin_offset::kTimeDivisor, divisor);
}

void SharedTraceWindow::publish(uint32_t writePosition, uint32_t writeLap) {
    if (!admin_) return;
    bumpUpdateCounter();
    base::writeLe32(admin_ + admin_offset::kWritePosition, writePosition);
    base::writeLe32(admin_ + admin_offset::kWriteLap, writeLap);
    bumpUpdateCounter();
}

// The counter is the one field a viewer reads while it may change, so it is incremented as
// an atomic word: acquire keeps the position stores after the first increment, release keeps
// them before the second (the 4-aligned little-endian word is the block's byte layout).
void SharedTraceWindow::bumpUpdateCounter() {
    static_assert(std::endian::native == std::endian::little);
    auto* word = reinterpret_cast<uint32_t*>(admin_ + admin_offset::kUpdateCounter);
    std::atomic_ref<uint32_t>(*word).fetch_add(1, std::memory_order_acq_rel);
}

TraceMutexHold::TraceMutexHold(const std::shared_ptr<win::NamedMutex>& mutex) {
    if (!mutex) return;
    // Try-locks with short pauses: a viewer holds the mutex only for a few reads, and a
    // try-lock is a lock every checker understands.
    const uint32_t start = base::tickCount();
    for (;;) {
        const uint32_t result = mutex->wait(0);
        if (result == win::WAIT_OBJECT_0 || result == win::WAIT_ABANDONED_0) {
            held_ = mutex.get();
            return;
        }
        if (result != win::WAIT_TIMEOUT ||
            base::ticksSince(start, base::tickCount()) >= kTraceMutexWaitMs)
            return;
        base::sleepMs(kTraceMutexPollMs);
    }
}

TraceMutexHold::~TraceMutexHold() {
    if (held_) held_->release();
}

}  // namespace kavolib::comtrace
