#include "protocols/newproto/transport_sessions.h"

#include <algorithm>
#include <new>
#include <vector>

#include "datalink/mfp_codes.h"
#include "datalink/wnx_status.h"
#include "kernel/os_lock.h"
#include "link/generic_device.h"
#include "protocols/generic_process.h"
#include "protocols/newproto/transport_receiver.h"

namespace datalink {
namespace {

// The library's session tables; guarded by channel 31.
std::vector<MfpT_SessionTable*>& tables() {
    static std::vector<MfpT_SessionTable*> list;
    return list;
}

uint32_t minimumLength(uint8_t kind) {
    switch (kind) {
        case kTransportOpen:
            return 5;
        case kTransportData:
            return 8;
        case kTransportEnd:
        case kTransportAck:
            return 3;
        case kTransportSenderAbort:
        case kTransportReceiverAbort:
            return 4;
        case kTransportNak:
            return 6;
        case kTransportWait:
            return 5;
        default:
            return 0;
    }
}

}  // namespace

MfpT_BlockState::MfpT_BlockState(const uint8_t* d, uint32_t n) : data(d), length(n) {
    valid =
        n >= 2 && d[0] == mfp::kTransport && minimumLength(d[1]) != 0 && n >= minimumLength(d[1]);
}

uint8_t MfpT_BlockState::session() const {
    switch (kind()) {
        case kTransportSenderAbort:
        case kTransportReceiverAbort:
        case kTransportNak:
            return data[3];
        case kTransportWait:
            return data[4];
        default:
            return data[2];
    }
}

int32_t MfpT_BlockState::status() const {
    return mfp::nakStatus(data[2]);
}

uint16_t MfpT_BlockState::block() const {
    return uint16_t(mfp::getBig(data + (kind() == kTransportNak ? 4 : 3), 2));
}

uint16_t MfpT_BlockState::dataLength() const {
    return uint16_t(mfp::getBig(data + 5, 2));
}

uint16_t MfpT_BlockState::waitCount() const {
    return uint16_t(mfp::getBig(data + 2, 2));
}

MfpT_SessionTable::MfpT_SessionTable(GenericDevice* device, int32_t processIndex)
    : device_(device), processIndex_(processIndex) {
    used_[0] = true;
    GenericProcess* p = process();
    for (auto& r : receivers_) {
        r.reset(new (std::nothrow) MfpT_Receiver(device, processIndex, this));
        if (!r || !r->isValid()) {
            valid_ = false;
            continue;
        }
        r->queue(0);
    }
    if (p) p->signal();
}

MfpT_SessionTable::~MfpT_SessionTable() {
    for (auto& r : receivers_)
        if (r) r->cancel(wnx::kPending);
    for (auto& r : receivers_) r.reset();
    listeners_.clear();
}

MfpT_Listener* MfpT_SessionTable::addListener(GenericRequest* request,
                                              MfpT_ListenerCallback callback) {
    try {
        listeners_.push_back(std::make_unique<MfpT_Listener>(MfpT_Listener{request, callback, 0}));
    } catch (...) {
        return nullptr;
    }
    return listeners_.back().get();
}

void MfpT_SessionTable::removeListener(MfpT_Listener* listener) {
    auto at = std::find_if(listeners_.begin(), listeners_.end(),
                           [&](const auto& l) { return l.get() == listener; });
    if (at != listeners_.end()) listeners_.erase(at);
}

void MfpT_SessionTable::armListener(MfpT_Listener* listener) {
    listener->where = MfpT_Listener::Where::armed;
    listener->receiver = nullptr;
}

void MfpT_SessionTable::disarmListener(MfpT_Listener* listener) {
    listener->where = MfpT_Listener::Where::idle;
    listener->receiver = nullptr;
}

GenericProcess* MfpT_SessionTable::process() const {
    return device_ ? device_->getProcess(processIndex_) : nullptr;
}

bool MfpT_SessionTable::take(uint8_t n) {
    if (used_[n]) return false;
    used_[n] = true;
    return true;
}

uint8_t MfpT_SessionTable::allocateSessionId() {
    for (int n = 1; n < 256; ++n)
        if (take(uint8_t(n))) return uint8_t(n);
    return 0;
}

void MfpT_SessionTable::freeSessionId(uint8_t n) {
    if (n != 0) used_[n] = false;
}

wnxStatus MfpT_SessionRegistry::attach(GenericDevice* device, int32_t processIndex) {
    GenericProcess* process = device ? device->getProcess(processIndex) : nullptr;
    if (table_ && table_->process() == process) return 0;
    release();
    ChannelLock lock(kChannelTransportSessions);
    if (!lock.taken()) return wnx::kThreadDied;
    for (MfpT_SessionTable* t : tables())
        if (t->process() == process) {
            ++t->references;
            table_ = t;
            return 0;
        }
    auto* made = new (std::nothrow) MfpT_SessionTable(device, processIndex);
    if (!made || !made->valid()) {
        delete made;
        return wnx::kNoMemory;
    }
    try {
        tables().push_back(made);
    } catch (...) {
        delete made;
        return wnx::kNoMemory;
    }
    made->references = 1;
    table_ = made;
    return 0;
}

void MfpT_SessionRegistry::release() {
    if (!table_) return;
    ChannelLock lock(kChannelTransportSessions);
    if (--table_->references == 0) {
        auto& list = tables();
        list.erase(std::remove(list.begin(), list.end(), table_), list.end());
        delete table_;
    }
    table_ = nullptr;
}

void buildTransportSessionTables() {
    tables();
}

}  // namespace datalink
