/*
 * Puts a software driver into one row of the HAL operation table and carries its traffic over a
 * loopbus::Bus. Connecting yields an adapter that remembers the current Impl; clients opened on it
 * attach to the bus, and their receivers take the frames the bus hands to deliver(). An accepted
 * send goes to the bus at once, while its completion is either reported in the call or held back
 * until completeOldest(). One mutex guards the lists of clients, receivers and pending sends, and
 * callbacks run after it is released.
 */
#include "datalink/testing/loopbus_row.h"

#include <algorithm>
#include <list>
#include <mutex>

#include "adapters/hal.h"
#include "datalink/wnx_status.h"
#include "testing/scoped_row.h"

namespace datalink::testing {

struct LoopbusRow::Impl {
    struct Client;
    struct Receiver {
        Client* client;
        void* userData;
        HalReceiveCallback callback;
        bool enabled = false;
    };
    struct Adapter {
        Impl* impl;
    };
    struct Client {
        Impl* impl;
        int32_t linkProtocol;
        uint32_t node = 0;
        halCapabilities capabilities{};
        wnxAddressClaimCallback claimCallback;
        void* claimUserData;
        std::list<Receiver*> receivers;  // guarded by impl->mutex
    };

    loopbus::Bus& bus;
    LoopbusRow* owner;
    HalOps ops{};
    std::unique_ptr<ScopedRow<HalTable>> row;
    std::mutex mutex;
    // Indexed by link protocol, 0 to 8; openClient() copies an entry, so a later setCapabilities()
    // does not reach clients already open.
    halCapabilities capabilities[9] = {};
    std::list<Client*> clients;  // guarded by mutex
    struct Pending {
        HalToken token;
        Client* client;
        void* userData;
        HalSendComplete callback;
    };
    std::list<Pending> pending;  // guarded by mutex
    HalToken lastToken = 0;      // guarded by mutex

    Impl(loopbus::Bus& b, LoopbusRow* o) : bus(b), owner(o) {}

    // The row's functions find the row through the adapter.
    static Impl*& current() {
        // Holds a single Impl: constructing another row replaces it, while adapters already
        // connected keep the one they were given.
        static Impl* impl = nullptr;
        return impl;
    }

    static wnxStatus connect(int32_t, uint16_t, uint32_t, int32_t, uint16_t, wnxDeviceOptions*,
                             void** adapter, wnxDlaInfo*) {
        *adapter = new Adapter{current()};
        return 0;
    }
    static void disconnect(void* adapter) { delete static_cast<Adapter*>(adapter); }

    static wnxStatus openClient(void* adapter, void* userData, wnxAddressClaimCallback callback,
                                uint16_t, int32_t, int32_t linkProtocol, void** out) {
        Impl* impl = static_cast<Adapter*>(adapter)->impl;
        auto* c = new Client{impl, linkProtocol, 0, {}, callback, userData, {}};
        // A protocol outside 0 to 8 is still opened, with its capabilities left at zero;
        // getAddress() then answers kLinkAddressUnsupported because linkOption is 0.
        if (linkProtocol >= 0 && linkProtocol < 9) c->capabilities = impl->capabilities[linkProtocol];
        c->node = impl->bus.attach([c](const uint8_t* address, const uint8_t* data, uint16_t n) {
            deliver(c, address, data, n);
        });
        std::lock_guard guard(impl->mutex);
        impl->clients.push_back(c);
        *out = c;
        return 0;
    }
    // Leaves the bus first, then takes the client's pending sends off the shared list, so that
    // completeOldest() can no longer find them. The client and its remaining receivers are deleted
    // last, after the owed callbacks have run.
    static void closeClient(void* client) {
        auto* c = static_cast<Client*>(client);
        c->impl->bus.detach(c->node);
        std::list<Pending> owed;
        {
            std::lock_guard guard(c->impl->mutex);
            // Each removed entry is copied to owed, because its callback may call back into the
            // row and must not run under the mutex.
            c->impl->pending.remove_if([c, &owed](const Pending& p) {
                if (p.client == c) owed.push_back(p);
                return p.client == c;
            });
        }
        // With the switch on, unfinished sends are reported with status 0 before the client goes;
        // with it off they are dropped without a callback.
        if (c->impl->owner->completeOwedOnClose.load())
            for (const Pending& p : owed) p.callback(p.userData, 0);
        std::lock_guard guard(c->impl->mutex);
        c->impl->clients.remove(c);
        for (Receiver* r : c->receivers) delete r;
        delete c;
    }
    static wnxStatus getAddress(void* client, uint8_t* address) {
        auto* c = static_cast<Client*>(client);
        if (c->capabilities.linkOption == 0) return wnx::kLinkAddressUnsupported;
        *address = c->impl->owner->adapterAddress.load();
        return 0;
    }
    static void getCapabilities(void* client, halCapabilities* out) {
        *out = static_cast<Client*>(client)->capabilities;
    }
    static wnxStatus createReceiver(void* client, void* userData, HalReceiveCallback callback,
                                    int32_t, const uint8_t*, const uint8_t*,
                                    HalCreationRecord* creation, void** out) {
        auto* c = static_cast<Client*>(client);
        auto* r = new Receiver{c, userData, callback};
        if (creation) creation->acknowledged = 1;
        std::lock_guard guard(c->impl->mutex);
        c->receivers.push_back(r);
        *out = r;
        return 0;
    }
    static void destroyReceiver(void* receiver) {
        auto* r = static_cast<Receiver*>(receiver);
        std::lock_guard guard(r->client->impl->mutex);
        r->client->receivers.remove(r);
        delete r;
    }
    static void enable(void* receiver) {
        auto* r = static_cast<Receiver*>(receiver);
        std::lock_guard guard(r->client->impl->mutex);
        r->enabled = true;
    }
    static void disable(void* receiver) {
        auto* r = static_cast<Receiver*>(receiver);
        std::lock_guard guard(r->client->impl->mutex);
        r->enabled = false;
    }
    static wnxStatus send(void* client, void* userData, HalSendComplete callback,
                          const uint8_t* address,
                          const uint8_t* data, uint16_t length, uint32_t, uint16_t,
                          HalToken* pending, uint16_t* sent) {
        auto* c = static_cast<Client*>(client);
        LoopbusRow* owner = c->impl->owner;
        // Uses up one busy answer per send. A failed exchange reloads busy, so two threads cannot
        // take the same answer, and the loop ends when the count reaches 0. With busyAnswers at 2,
        // two sends return kBusy and the third goes on.
        uint32_t busy = owner->busyAnswers.load();
        while (busy > 0 && !owner->busyAnswers.compare_exchange_weak(busy, busy - 1)) {
        }
        if (busy > 0) return wnx::kBusy;
        // A scripted failure returns before anything is queued or put on the bus.
        if (int32_t failed = owner->sendStatus.load()) return failed;
        *sent = 0;
        // Answers as if the send were already done (token 0, sent 1) but also queues its callback,
        // so the completion arrives later through completeOldest().
        if (owner->lateCompletionCalls.load()) {
            std::lock_guard guard(c->impl->mutex);
            *pending = 0;
            *sent = 1;
            c->impl->pending.push_back({0, c, userData, callback});
        } else if (owner->deferCompletions.load()) {
            // The counter is raised before use, so the first deferred token is 1, which keeps it
            // distinct from the 0 that means no send is pending.
            std::lock_guard guard(c->impl->mutex);
            *pending = ++c->impl->lastToken;
            c->impl->pending.push_back({*pending, c, userData, callback});
        } else {
            *pending = 0;  // complete at once
        }
        // The mutex is free again here: deliver() takes the same non-recursive mutex and would
        // deadlock if the bus delivered within this call.
        c->impl->bus.send(c->node, address, data, length);
        return 0;
    }
    static void cancelSend(void* client, HalToken token) {
        auto* c = static_cast<Client*>(client);
        std::lock_guard guard(c->impl->mutex);
        // The cancelled send's callback is not called.
        c->impl->pending.remove_if([&](const Pending& p) { return p.token == token; });
    }

    // The bus hands a frame to every enabled receiver of the client; the callbacks run with no
    // lock of the row held, as a driver's reader would call them.
    static void deliver(Client* c, const uint8_t* address, const uint8_t* data, uint16_t n) {
        std::vector<Receiver*> enabled;
        {
            std::lock_guard guard(c->impl->mutex);
            for (Receiver* r : c->receivers)
                if (r->enabled) enabled.push_back(r);
        }
        // An earlier callback may have disabled or destroyed a later receiver, so each one is
        // looked up again. The pointer is searched for in the list before it is dereferenced,
        // since a destroyed receiver must not be read.
        for (Receiver* r : enabled) {
            {
                std::lock_guard guard(c->impl->mutex);
                if (std::find(c->receivers.begin(), c->receivers.end(), r) == c->receivers.end() ||
                    !r->enabled)
                    continue;
            }
            uint8_t frame[loopbus::kAddressSize];
            std::copy(address, address + loopbus::kAddressSize, frame);
            r->callback(r->userData, 0, 0, frame, data, n);
        }
    }
};

LoopbusRow::LoopbusRow(loopbus::Bus& bus, int32_t adapterType)
    : impl_(std::make_unique<Impl>(bus, this)) {
    // The entries are positional and must follow the order of HalOps; the two null ones are
    // operations this row does not provide.
    impl_->ops = HalOps{Impl::connect,        Impl::disconnect,      nullptr,
                        Impl::openClient,     Impl::closeClient,     Impl::getAddress,
                        Impl::getCapabilities, Impl::createReceiver, Impl::destroyReceiver,
                        nullptr,              Impl::enable,          Impl::disable,
                        Impl::send,           Impl::cancelSend};
    // Set before the row enters the table, because connect() reads it as soon as a caller can
    // reach the row.
    Impl::current() = impl_.get();
    impl_->row = std::make_unique<ScopedRow<HalTable>>(halTable(), size_t(adapterType), &impl_->ops);
}

LoopbusRow::~LoopbusRow() {
    // The table gets its former row back first, while impl_->ops, which the table points to, still
    // exists.
    impl_->row.reset();
    Impl::current() = nullptr;
}

void LoopbusRow::setCapabilities(int32_t linkProtocol, const LoopCapabilities& c) {
    if (linkProtocol < 0 || linkProtocol >= 9) return;
    halCapabilities& h = impl_->capabilities[linkProtocol];
    h.linkOption = c.linkOption;
    h.adapterTxTransport = c.adapterTxTransport;
    h.adapterRxTransport = c.adapterRxTransport;
    h.pacedQueue1 = c.pacedQueue1;
    h.pacedQueue2 = c.pacedQueue2;
    h.ctsPacketLimit = c.ctsPacketLimit;
}

// Takes the oldest pending send, or returns false if there is none. The entry is copied and
// removed before the callback runs unlocked, so the callback can send again.
bool LoopbusRow::completeOldest(int32_t status) {
    Impl::Pending p;
    {
        std::lock_guard guard(impl_->mutex);
        if (impl_->pending.empty()) return false;
        p = impl_->pending.front();
        impl_->pending.pop_front();
    }
    p.callback(p.userData, status);
    return true;
}

size_t LoopbusRow::pendingCount() const {
    std::lock_guard guard(impl_->mutex);
    return impl_->pending.size();
}

// Reports an address claim event to the clients of link protocol 0 that gave a claim callback.
// They are collected under the mutex and called after its release.
void LoopbusRow::adapterEvent(int32_t code, uint8_t address) {
    std::vector<Impl::Client*> clients;
    {
        std::lock_guard guard(impl_->mutex);
        for (Impl::Client* c : impl_->clients)
            if (c->linkProtocol == 0 && c->claimCallback) clients.push_back(c);
    }
    for (Impl::Client* c : clients) c->claimCallback(code, address, c->claimUserData);
}

}  // namespace datalink::testing
