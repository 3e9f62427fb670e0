/*
 * Stands in for a link stack by replacing one row of the link stack table with functions that
 * record calls and answer from settings in TestLinkStackRow. openStack() finds the row by link
 * protocol; the later calls reach it through the handles they are given. Transmissions are
 * recorded and wait in a queue until complete() reports the oldest, and deliver() plays a received
 * frame to the started receivers. The row's mutex guards the lists, and callbacks run without it.
 */
#include "datalink/testing/test_link_stack.h"

#include <algorithm>
#include <array>
#include <deque>
#include <memory>

#include "link/link_stack.h"

namespace datalink::testing {

struct TestLinkStackRow::Impl {
    struct Receiver {
        TestLinkStackRow* row;
        void* userData;
        LinkReceiveCallback callback;
        int32_t kind;
        bool started = false;
    };
    struct Transmitter {
        TestLinkStackRow* row;
        void* userData;
        LinkTransmitCallback callback;
    };
    struct Port {
        TestLinkStackRow* row;
    };

    std::vector<Receiver*> receivers;
    std::vector<Sent> sent;
    std::deque<Transmitter*> outstanding;
    LinkStackOps ops{};

    // One slot per link protocol, because the operations are plain functions and openStack() gets
    // nothing but the protocol number to find its row. The number is used as an index without a
    // range check.
    static std::array<std::atomic<TestLinkStackRow*>, kLinkStackRows>& rows() {
        static std::array<std::atomic<TestLinkStackRow*>, kLinkStackRows> table{};
        return table;
    }

    static wnxStatus openStack(HalAdapter*, uint16_t, int32_t, int32_t linkProtocol,
                               wnxDeviceOptions*, void** stack) {
        TestLinkStackRow* row = rows()[size_t(linkProtocol)].load();
        // Counts attempts, including refused ones; stacks counts only those open now.
        row->stackOpens.fetch_add(1);
        if (int32_t refused = row->openStackStatus.load()) return refused;
        // The row itself serves as the stack handle, so closeStack() has a count to lower but
        // nothing to delete.
        row->stacks.fetch_add(1);
        *stack = row;
        return 0;
    }
    static void closeStack(void* stack) { static_cast<TestLinkStackRow*>(stack)->stacks--; }
    static wnxStatus openPort(void* stack, wnxDeviceOptions*, void* share, void** port) {
        auto* row = static_cast<TestLinkStackRow*>(stack);
        if (int32_t refused = row->openPortStatus.load()) return refused;
        // A port opened with a share handle is counted in both sharedPorts and ports.
        if (share) row->sharedPorts.fetch_add(1);
        row->ports.fetch_add(1);
        *port = new Port{row};
        return 0;
    }
    static void closePort(void* port) {
        auto* p = static_cast<Port*>(port);
        p->row->ports--;
        delete p;
    }
    // Each output is optional and skipped when null.
    static wnxStatus getPortAddress(void* port, uint8_t* local, uint8_t* remote, uint16_t* owned,
                                    uint32_t* claimer) {
        auto* row = static_cast<Port*>(port)->row;
        if (local) *local = row->localAddress.load();
        if (remote) *remote = row->remoteAddress.load();
        if (owned) *owned = 0;
        if (claimer) *claimer = 0;
        return 0;
    }
    static wnxStatus openReceiver(void* port, void* userData, LinkReceiveCallback callback,
                                  int32_t kind, LinkFilterRecord*, LinkFilterRecord*, uint16_t,
                                  uint16_t, LinkReceiveOptions* options, void** receiver) {
        auto* row = static_cast<Port*>(port)->row;
        if (int32_t refused = row->openReceiverStatus.load()) return refused;
        // Options are confirmed only when the caller passed a record and the test switched
        // confirmation on; otherwise the record stays untouched.
        if (options && row->confirmOptions.load()) options->confirmed = 1;
        auto* made = new Receiver{row, userData, callback, kind};
        std::lock_guard guard(row->mutex_);
        row->impl_->receivers.push_back(made);
        row->receivers.fetch_add(1);
        *receiver = made;
        return 0;
    }
    static void closeReceiver(void* receiver) {
        auto* r = static_cast<Receiver*>(receiver);
        TestLinkStackRow* row = r->row;
        // The hook runs before the mutex is taken, so it can call members that lock it, such as
        // deliver(). At that point the receiver is still listed.
        if (row->onCloseReceiver) row->onCloseReceiver();
        std::lock_guard guard(row->mutex_);
        auto& list = row->impl_->receivers;
        list.erase(std::remove(list.begin(), list.end(), r), list.end());
        row->receivers.fetch_sub(1);
        delete r;
    }
    static wnxStatus setReceiveFilter(void*, LinkFilterRecord*, LinkFilterRecord*, int16_t) {
        return 0;
    }
    static void startReceive(void* receiver) {
        auto* r = static_cast<Receiver*>(receiver);
        std::lock_guard guard(r->row->mutex_);
        r->started = true;
    }
    static void stopReceive(void* receiver) {
        auto* r = static_cast<Receiver*>(receiver);
        std::lock_guard guard(r->row->mutex_);
        r->started = false;
    }
    static wnxStatus openTransmitter(void* port, void* userData, LinkTransmitCallback callback,
                                     int32_t, void** transmitter) {
        auto* row = static_cast<Port*>(port)->row;
        row->transmitters.fetch_add(1);
        *transmitter = new Transmitter{row, userData, callback};
        return 0;
    }
    // Takes the transmitter out of the queue before deleting it; otherwise complete() could call
    // back through a freed pointer. Sends still waiting are not reported.
    static void closeTransmitter(void* transmitter) {
        auto* t = static_cast<Transmitter*>(transmitter);
        TestLinkStackRow* row = t->row;
        {
            std::lock_guard guard(row->mutex_);
            auto& list = row->impl_->outstanding;
            list.erase(std::remove(list.begin(), list.end(), t), list.end());
        }
        row->transmitters.fetch_sub(1);
        delete t;
    }
    // Drops the transmitter's waiting sends without calling back, but the transmitter stays open
    // and can transmit again.
    static void abortTransmit(void* transmitter) {
        auto* t = static_cast<Transmitter*>(transmitter);
        TestLinkStackRow* row = t->row;
        row->aborts.fetch_add(1);
        std::lock_guard guard(row->mutex_);
        auto& list = row->impl_->outstanding;
        list.erase(std::remove(list.begin(), list.end(), t), list.end());
    }
    static wnxStatus transmit(void* transmitter, const uint8_t* frameAddress, const uint8_t* data,
                              uint16_t length, uint32_t timeoutMs, uint16_t retries) {
        auto* t = static_cast<Transmitter*>(transmitter);
        TestLinkStackRow* row = t->row;
        std::lock_guard guard(row->mutex_);
        // Address and data are copied, so sent() stays valid after the caller reuses its buffers.
        // The copy is made before transmitStatus is looked at, so failed transmissions are
        // recorded too.
        row->impl_->sent.push_back({{frameAddress, frameAddress + kFrameAddressSize},
                                    {data, data + length},
                                    timeoutMs,
                                    retries});
        if (int32_t failed = row->transmitStatus.load()) return failed;
        // One entry is added per accepted transmit, so a transmitter that sends twice waits twice
        // and needs two complete() calls.
        row->impl_->outstanding.push_back(t);
        return 0;
    }
    static int16_t checkMessage(void* stack, const uint8_t*, const uint8_t*, uint16_t) {
        return static_cast<TestLinkStackRow*>(stack)->acceptMessages.load() ? 1 : 0;
    }
};

TestLinkStackRow::TestLinkStackRow(int32_t linkProtocol)
    : linkProtocol_(linkProtocol), impl_(new Impl) {
    impl_->ops = LinkStackOps{Impl::openStack,       Impl::closeStack,      Impl::openPort,
                              Impl::closePort,       Impl::getPortAddress,  Impl::openReceiver,
                              Impl::closeReceiver,   Impl::setReceiveFilter, Impl::startReceive,
                              Impl::stopReceive,     Impl::openTransmitter, Impl::closeTransmitter,
                              Impl::abortTransmit,   Impl::transmit,        Impl::checkMessage};
    // The slot is filled before the table is changed, since openStack() reads it without a null
    // check.
    Impl::rows()[size_t(linkProtocol)].store(this);
    previous_ = linkStackTable().replace(size_t(linkProtocol), &impl_->ops);
}

TestLinkStackRow::~TestLinkStackRow() {
    // Undoes the constructor in reverse: the table stops leading here before the slot is cleared
    // and the operations are freed.
    linkStackTable().replace(size_t(linkProtocol_), static_cast<const LinkStackOps*>(previous_));
    Impl::rows()[size_t(linkProtocol_)].store(nullptr);
    // Receivers that were not closed are deleted here, so their handles must not be used once the
    // row is gone.
    for (Impl::Receiver* r : impl_->receivers) delete r;
    delete impl_;
}

std::vector<TestLinkStackRow::Sent> TestLinkStackRow::sent() const {
    std::lock_guard guard(mutex_);
    return impl_->sent;
}

size_t TestLinkStackRow::outstanding() const {
    std::lock_guard guard(mutex_);
    return impl_->outstanding.size();
}

// Reports the oldest waiting send with the given status, or returns false if none waits. The entry
// is removed and the mutex released before the callback, which may itself transmit and so need the
// mutex.
bool TestLinkStackRow::complete(int32_t status) {
    Impl::Transmitter* t;
    {
        std::lock_guard guard(mutex_);
        if (impl_->outstanding.empty()) return false;
        t = impl_->outstanding.front();
        impl_->outstanding.pop_front();
    }
    t->callback(t->userData, status);
    return true;
}

// Calls the receivers that are started at this moment, in the order they were opened. The mutex is
// not held during the callbacks, so they can start or stop receivers. Empty data is passed as a
// null pointer with length 0.
void TestLinkStackRow::deliver(int32_t status, const std::vector<uint8_t>& frameAddress,
                               const std::vector<uint8_t>& data, uint32_t timeStamp) {
    std::vector<Impl::Receiver*> started;
    {
        std::lock_guard guard(mutex_);
        for (Impl::Receiver* r : impl_->receivers)
            if (r->started) started.push_back(r);
    }
    for (Impl::Receiver* r : started)
        r->callback(r->userData, status, timeStamp, frameAddress.data(),
                    data.empty() ? nullptr : data.data(), uint16_t(data.size()));
}

// Kind of the most recently opened receiver that is still open, or -1 when there is none.
int32_t TestLinkStackRow::lastFilterKind() const {
    std::lock_guard guard(mutex_);
    return impl_->receivers.empty() ? -1 : impl_->receivers.back()->kind;
}

bool TestLinkStackRow::lastReceiverStarted() const {
    std::lock_guard guard(mutex_);
    return !impl_->receivers.empty() && impl_->receivers.back()->started;
}

}  // namespace datalink::testing
