/*
 * Runs numbered, credit-controlled connections over one network service and hands incoming
 * payloads to a listener. An open request goes out under a local id, and its response supplies the
 * remote id, credit and window that later sends work with. Received data passes a sequence check
 * and credit accounting before the payload reaches the listener, while two timers return credit or
 * end a silent connection. All ways of closing meet in one routine that unlinks the connection,
 * retires its timers and tells the listener. Listener calls are registered while they run, so that
 * a released listener is freed after the last of them returns.
 */
#include "vorn_transport.h"

#include <algorithm>

#include "base/clock.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/variant.h"
#include "device/wnx_device.h"
#include "diagnostics.h"
#include "kernel/error_report.h"
#include "kernel/msg_params.h"
#include "layer_messaging.h"
#include "win/thread.h"
#include "wnx_device.h"

namespace brastle {
namespace {

constexpr HRESULT kNoSession = static_cast<HRESULT>(0x80040204);
// Sits in the low two bits of byte 0, with the sequence number in the top three: sequence 5 gives
// 5 * 32 + 3 = 0xA3.
constexpr uint8_t kDataMark = 0x03;
constexpr uint8_t kOpenResponse = 0x02;
constexpr uint8_t kClose = 0x04;
// These states are separate from VornSession's, whose numbers differ: closed is 4 here and 1
// there.
constexpr int32_t kCreated = 1, kOpening = 2, kOpen = 3, kClosed = 4;

// The last local id handed out, for every transport of the process.
std::mutex lastLocalIdLock;
uint8_t lastLocalId = 0;

// `a` lies before `b` on the 32-bit tick count, across a wrap.
bool tickBefore(uint32_t a, uint32_t b) {
    // With a = 0xFFFFFFF0 and b = 0x10 the difference is 0xFFFFFFE0, which is -32 as a signed
    // number, so a is earlier. This holds while the two ticks are less than 2^31 ms apart.
    return static_cast<int32_t>(a - b) < 0;
}

}  // namespace

// State of one connection, held by shared pointer so that a thread still working with it keeps it
// alive after the maps have dropped it.
struct VornTransport::Connection {
    uint8_t localId = 0;
    uint8_t remoteId = 0;
    // Credit left for sending, in blocks: sends lower it and the grant in a received message
    // raises it.
    uint8_t remoteCts = 255;
    // Blocks received but not yet granted back. The next outgoing message carries the number in
    // byte 2 and sets it to zero.
    uint8_t localCts = 0;
    // Number of slots in pending and the modulus of both ring indexes, so it must not be zero; the
    // open response replaces it.
    uint8_t window = 5;
    // Ring of block counts, one slot per payload message not yet acknowledged; zero marks a free
    // slot. It stays empty until the connection is accepted.
    std::vector<uint32_t> pending;
    uint8_t ackIndex = 0;
    uint8_t writeIndex = 0;
    uint8_t sendSeq = 0;
    uint8_t expectedSeq = 0;
    // Number of the last accepted message, by which a repeat is told from a gap. It starts equal
    // to expectedSeq, so the expected number has to be tested first.
    uint8_t lastSeq = 0;
    int32_t state = kCreated;
    // 1 means accepted; any other value makes open fail as refused.
    int32_t openStatus = 4;
    TransportListener* listener = nullptr;
    std::unique_ptr<KeepAlive> keepAlive;
    std::unique_ptr<KeepAlive> closeTimer;
    uint32_t keepAlivePeriod = kKeepAliveMs;
    uint32_t keepAliveDeadline = 0;
    uint8_t noKeepAlive = 0;
    // Taken after sendLock and before mapLock_ or deliveryLock_. Code that holds one of those two
    // must not take this one, or two threads can block each other.
    std::mutex lock;      // flow control and state
    std::mutex sendLock;  // one send at a time
};

// ---- KeepAlive ----

KeepAlive::~KeepAlive() {
    // The timer holds a pointer to this object, so it goes first, while the fields that
    // timerExpired reads still exist.
    timer_.reset();
}

bool KeepAlive::initTimer(uint8_t remoteId, uint32_t periodMs, int32_t kind,
                          VornTransport* transport) {
    remoteId_ = remoteId;
    periodMs_ = periodMs;
    kind_ = kind;
    transport_ = transport;
    // The fields above are set before the start, because the timer's thread reads them as soon as
    // it expires.
    timer_ = std::make_unique<Timer>(this, periodMs);
    return timer_->Start();
}

void KeepAlive::timerExpired() {
    // The call may destroy this object (a close from the close timer): nothing of it is
    // touched afterwards.
    VornTransport* transport = transport_;
    const uint8_t remoteId = remoteId_;
    const int32_t kind = kind_;
    // A connection closed in the meantime makes the lookup raise an error; it ends here, as the
    // timer's thread has no caller to hand it to.
    try {
        transport->Timeout(remoteId, kind);
    } catch (...) {
    }
}

bool KeepAlive::reset() {
    return timer_ && timer_->Reset();
}
void KeepAlive::requestStop() {
    if (timer_) timer_->RequestStop();
}
// A missing timer counts as ended and joined, so cleanup can treat it like a finished one, whereas
// reset and timeout report false for it.
bool KeepAlive::ended() const {
    return !timer_ || timer_->ended();
}
bool KeepAlive::join() {
    return !timer_ || timer_->Join();
}
bool KeepAlive::timeout(uint32_t ms) {
    return timer_ && timer_->Timeout(ms);
}

// ---- VornTransport ----

VornTransport::VornTransport(NetworkService* network) : TransportService(network) {}

// Closes what is left with a close message to the peer, then waits for the timer threads, which
// still call into this object.
VornTransport::~VornTransport() {
    try {
        closeAll(-1);
    } catch (...) {
    }
    std::vector<std::unique_ptr<KeepAlive>> retired;
    {
        // The list is taken out under the lock and joined outside it: a timer thread that is
        // closing a connection needs timerLock_ in retire and could otherwise not finish.
        std::lock_guard guard(timerLock_);
        retired.swap(retiredTimers_);
    }
    for (auto& timer : retired) timer->join();
    // Every delivery has returned by now (the data link's listener was detached first): a free
    // still pending belongs to nobody else.
    std::vector<PendingFree> pending;
    {
        std::lock_guard guard(deliveryLock_);
        pending.swap(pendingFrees_);
    }
    for (auto& p : pending) p.free();
}

// The caller holds c.lock. A non-null result is a registered delivery and must be matched by
// endDelivery on the same thread, also when the listener throws; until then the listener's free is
// held back.
TransportListener* VornTransport::beginDeliveryLocked(Connection& c) {
    if (!c.listener) return nullptr;
    std::lock_guard guard(deliveryLock_);
    // A connection the release did not find (out of the maps for a moment, or answered after
    // its open gave up) still names the released listener: it hears nothing more.
    if (std::find(released_.begin(), released_.end(), c.listener) != released_.end()) {
        c.listener = nullptr;
        return nullptr;
    }
    deliveries_.push_back({c.listener, win::currentThreadId()});
    return c.listener;
}

void VornTransport::endDelivery(TransportListener* listener) {
    std::vector<std::function<void()>> frees;
    {
        std::lock_guard guard(deliveryLock_);
        const uint32_t self = win::currentThreadId();
        // Removes one record. If a listener's DataReceived call leads to transportClosed on the
        // same thread, there are two records, and the end of the inner call leaves one, so the
        // free waits for the outer call.
        auto mine = std::find_if(deliveries_.begin(), deliveries_.end(), [&](const Delivery& d) {
            return d.listener == listener && d.thread == self;
        });
        if (mine != deliveries_.end()) deliveries_.erase(mine);
        const bool more = std::any_of(deliveries_.begin(), deliveries_.end(),
                                      [&](const Delivery& d) { return d.listener == listener; });
        if (!more) {
            for (auto it = pendingFrees_.begin(); it != pendingFrees_.end();) {
                if (it->listener == listener) {
                    frees.push_back(std::move(it->free));
                    it = pendingFrees_.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    // Run without deliveryLock_, so that a free may call back into the transport.
    for (auto& free : frees) free();
}

// Detaches the listener from its connections and runs free at once, or leaves it to the last
// endDelivery if a call into the listener is under way. It does not wait, so a listener can be
// released from inside its own callback.
void VornTransport::releaseListener(TransportListener* listener, std::function<void()> free) {
    // The connections are copied out first because their locks must not be taken under mapLock_.
    // One found in both maps is visited twice, which does no harm.
    std::vector<ConnectionPtr> all;
    {
        std::lock_guard guard(mapLock_);
        for (const auto& [id, c] : local_) all.push_back(c);
        for (const auto& [id, c] : remote_) all.push_back(c);
    }
    for (const ConnectionPtr& c : all) {
        std::lock_guard guard(c->lock);
        if (c->listener == listener) c->listener = nullptr;
    }
    {
        std::lock_guard guard(deliveryLock_);
        // The address stays listed until open is given the same one again, so that a connection
        // missed above is still stopped in beginDeliveryLocked.
        if (std::find(released_.begin(), released_.end(), listener) == released_.end())
            released_.push_back(listener);
        // Tested under the same lock that registers deliveries, after the listener was listed as
        // released, so no new call can begin between this test and the free.
        const bool delivering =
            std::any_of(deliveries_.begin(), deliveries_.end(),
                        [&](const Delivery& d) { return d.listener == listener; });
        if (delivering) {
            pendingFrees_.push_back({listener, std::move(free)});
            return;
        }
    }
    if (free) free();
}

// True inside a listener call this transport is making on the calling thread, whichever listener
// it is.
bool VornTransport::deliveringOnThisThread() {
    std::lock_guard guard(deliveryLock_);
    const uint32_t self = win::currentThreadId();
    return std::any_of(deliveries_.begin(), deliveries_.end(),
                       [&](const Delivery& d) { return d.thread == self; });
}

// Accepts null. The timer is asked to stop but not waited for, and is kept in retiredTimers_ until
// a later retire finds it ended or the destructor joins it.
void VornTransport::retire(std::unique_ptr<KeepAlive> timer) {
    if (!timer) return;
    timer->requestStop();
    std::vector<std::unique_ptr<KeepAlive>> ended;
    {
        std::lock_guard guard(timerLock_);
        for (auto it = retiredTimers_.begin(); it != retiredTimers_.end();) {
            if ((*it)->ended()) {
                ended.push_back(std::move(*it));
                it = retiredTimers_.erase(it);
            } else {
                ++it;
            }
        }
        retiredTimers_.push_back(std::move(timer));
    }
    // Destroyed outside the lock: a timer whose thread has ended goes at once.
}

uint32_t VornTransport::getMaxDataSize() const {
    // The 3 bytes are the header that sendGuaranteed puts before the payload: a network limit of
    // 100 leaves 97.
    return network_ ? network_->getMaxDataSize() - 3 : 0;
}

void VornTransport::post(int32_t identifier, const std::string& text, const char* function,
                         int32_t line, int32_t severity) {
    postWithDeviceAddress(*this, identifier, group_, deviceAddress_.load(), text, function,
                          ".\\VornTransport", line, severity);
}

// Raises an error rather than returning null: E_FAIL for an unknown mapping, kNoSession for an id
// that is not in the chosen map.
VornTransport::ConnectionPtr VornTransport::GetSession(uint8_t id, int32_t mapping) {
    if (mapping != kLocal && mapping != kRemote) {
        kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                           "VornTransport::GetSession() - Invalid session identifier mapping - "
                           "FATAL.");
    }
    std::lock_guard guard(mapLock_);
    const auto& map = mapping == kLocal ? local_ : remote_;
    auto found = map.find(id);
    if (found != map.end()) return found->second;
    if (!remote_.empty()) {
        kernel::raiseError(kNoSession, iidOf<IQzWnxDevice>(),
                           "VornTransport::GetSession(), VORN Session matching %s connection "
                           "identifier %u not found.",
                           mapping == kLocal ? "local" : "remote", unsigned{id});
    }
    kernel::raiseError(kNoSession, iidOf<IQzWnxDevice>(),
                       "VornTransport::GetSession(), There are 0 active VORN sessions with the "
                       "VORN transport.");
}

uint8_t VornTransport::GenerateSessionId() {
    std::lock_guard idGuard(lastLocalIdLock);
    std::lock_guard mapGuard(mapLock_);
    // The counter runs through 0 to 255 but the id is its low 7 bits: 127 is followed by 128,
    // which gives id 0. 255 steps cover all 128 ids, so the error below means that each one is in
    // use.
    for (int i = 0; i < 255; ++i) {
        lastLocalId = static_cast<uint8_t>(lastLocalId + 1);
        const uint8_t id = lastLocalId & 0x7F;
        if (!local_.count(id)) return id;
    }
    kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                       "VornTransport::GenerateSessionId() Failed to generate a unique id for the "
                       "session, there may be maximum number of sessions already open.");
}

void VornTransport::removeLocal(uint8_t localId) {
    std::lock_guard guard(mapLock_);
    local_.erase(localId);
}

// Sends the request, waits for the response and starts the timers. Either id pointer may be null.
// A failure takes the connection out of local_ before the error is raised.
void VornTransport::open(TransportListener* listener, uint8_t* localId, uint8_t* remoteId,
                         uint8_t noKeepAlive) {
    kernel::guardRoutine("VornTransport::open", [&] {
        // One open at a time, because the flag and event that announce a response are shared by
        // all connections.
        std::lock_guard openGuard(openLock_);
        auto connection = std::make_shared<Connection>();
        try {
            connection->localId = GenerateSessionId();
        } catch (const com::ComError&) {
            post(MSG_DIAG_VORN_TRANSPORT_OPENFAIL, "Error - no free connection identifier.\n",
                 "VornTransport::open()", __LINE__, MSGSEV_ERROR);
            throw;
        }
        connection->state = kOpening;
        connection->listener = listener;
        {
            // A new listener may live where a released one did.
            std::lock_guard guard(deliveryLock_);
            released_.erase(std::remove(released_.begin(), released_.end(), listener),
                            released_.end());
        }
        connection->noKeepAlive = noKeepAlive;
        {
            std::lock_guard guard(mapLock_);
            // Entered before the request goes out, since the response is looked up by local id and
            // may arrive at once.
            local_[connection->localId] = connection;
        }
        {
            std::lock_guard guard(openEventLock_);
            // Cleared before sending; clearing it afterwards could wipe out a response that had
            // already come.
            openSignalled_ = false;
        }
        // The 15 s run from the request, however long its sending takes.
        const uint64_t deadline = base::clock().monotonicMs() + kOpenWaitMs;
        try {
            createTransportMsg(connection->localId, 0, kOpenRequest);
        } catch (...) {
            removeLocal(connection->localId);
            throw;
        }
        bool answered = false;
        {
            std::unique_lock guard(openEventLock_);
            // Flag and clock are tested again after each wait, so an early wake-up neither ends
            // the open nor extends the deadline.
            while (!(answered = openSignalled_)) {
                const uint64_t now = base::clock().monotonicMs();
                if (now >= deadline) break;
                openEvent_.wait_for(guard, base::clock().waitSlice(deadline - now));
            }
        }
        if (!answered) {
            removeLocal(connection->localId);
            post(MSG_DIAG_VORN_TRANSPORT_OPENFAIL, "Error - didn't get an open response in time.\n",
                 "VornTransport::open()", __LINE__, MSGSEV_ERROR);
            kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                               "VornTransport::Open() FAILED. Didn't get a receiver response.");
        }
        std::unique_lock guard(connection->lock);
        if (connection->openStatus != 1) {
            guard.unlock();
            removeLocal(connection->localId);
            post(MSG_DIAG_VORN_TRANSPORT_OPENFAIL, "Error - Connection Refused.",
                 "VornTransport::open()", __LINE__, MSGSEV_ERROR);
            kernel::raiseError(E_FAIL, iidOf<IQzWnxDevice>(),
                               "VornTransport::Open() Connection Refused.");
        }
        if (localId) *localId = connection->localId;
        if (remoteId) *remoteId = connection->remoteId;
        // A connection closed between its open response and here (a close message, a
        // closeAll) gets no timers: nothing would stop them, and its first send fails.
        if (!noKeepAlive && connection->state == kOpen) {
            // Created under the connection lock: a close either came first and failed the state
            // test above, or comes later and finds the timers to retire.
            connection->keepAlive = std::make_unique<KeepAlive>();
            connection->keepAlive->initTimer(connection->remoteId, kKeepAliveMs, kKeepAliveTimer,
                                             this);
            connection->keepAliveDeadline = base::tickCount() + kKeepAliveMs;
            connection->closeTimer = std::make_unique<KeepAlive>();
            connection->closeTimer->initTimer(connection->remoteId, kCloseMs, kCloseTimer, this);
        }
        guard.unlock();
        post(MSG_DIAG_VORN_TRANSPORT_OPEN, "VORN Transport session opened.\n",
             "VornTransport::open()", __LINE__, MSGSEV_INFORMATIONAL);
    });
}

// Value is used by the close message alone. A failed send is taken as loss of the network, so all
// connections are closed before the error goes on.
void VornTransport::createTransportMsg(uint8_t id, uint8_t value, int32_t kind) {
    std::vector<uint8_t> message;
    if (kind == kOpenRequest)
        message = {0x01, id, 0xFF, 0x01, 0xFF};
    else if (kind == kCloseTimer)
        message = {kClose, value};
    else
        return;
    try {
        network_->sendGuaranteed(message.data(), static_cast<int32_t>(message.size()));
    } catch (...) {
        closeAll(0);
        throw;
    }
}

// Waits for a free ring slot and enough credit. When the tries run out it posts a message and
// returns normally, so the caller sends anyway.
void VornTransport::waitForClearToSend(const ConnectionPtr& connection, uint16_t payload) {
    // Rounds up to 16-byte blocks: 33 bytes make 48 / 16 = 3. The test below wants more than 1
    // block left over, so these need a credit of at least 5.
    const int32_t blocks = (payload + 15) / 16;
    for (uint32_t attempt = 0; attempt < kClearToSendTries; ++attempt) {
        {
            std::lock_guard guard(connection->lock);
            const bool free =
                connection->pending.empty() || connection->pending[connection->writeIndex] == 0;
            if (free && int32_t{connection->remoteCts} - blocks > 1) return;
        }
        base::sleepMs(kClearToSendPauseMs);
    }
    post(MSG_DIAG_VORN_TRANSPORT_SEQSOFTERR,
         "Timed out waiting for clear to send event to signal, ignoring.\n",
         "VornTransport::sendGuaranteed()", __LINE__, MSGSEV_INFORMATIONAL);
}

// Null data or zero length sends the bare 3-byte header, which skips the wait for credit and still
// carries the grant to the peer; the keep-alive timer uses this.
void VornTransport::sendGuaranteed(uint8_t remoteId, const uint8_t* data, uint16_t length) {
    kernel::guardRoutine("VornTransport::sendGuaranteed", [&] {
        ConnectionPtr connection = GetSession(remoteId, kRemote);
        if (!data) length = 0;
        std::vector<uint8_t> message(uint32_t{length} + 3);
        if (length > 0) {
            std::copy(data, data + length, message.begin() + 3);
            waitForClearToSend(connection, length);
        }
        // Held from numbering to the network call, so that messages leave in sequence order. The
        // state lock is let go before the network call, so receiving can go on meanwhile.
        std::lock_guard sendGuard(connection->sendLock);
        {
            std::lock_guard guard(connection->lock);
            if (connection->state == kClosed) {
                kernel::raiseError(kNoSession, iidOf<IQzWnxDevice>(),
                                   "VornTransport::GetSession(), VORN Session is not opened or "
                                   "has dropped.");
            }
            message[0] = static_cast<uint8_t>(connection->sendSeq * 32 + kDataMark);
            message[1] = connection->remoteId;
            // Read before updateFlowSentLocked clears it; in the other order the peer would be
            // granted nothing.
            message[2] = connection->localCts;
            updateFlowSentLocked(*connection, static_cast<uint32_t>(message.size()));
        }
        try {
            network_->sendGuaranteed(message.data(), static_cast<int32_t>(message.size()));
        } catch (...) {
            closeAll(0);
            throw;
        }
    });
}

// The length includes the 3 header bytes, so a bare header takes no ring slot. The caller holds
// the connection lock.
void VornTransport::updateFlowSentLocked(Connection& c, uint32_t length) {
    c.sendSeq = (c.sendSeq + 1) % 8;
    c.localCts = 0;
    c.remoteCts = static_cast<uint8_t>(c.remoteCts - blockCount(length));
    if (length > 3 && !c.pending.empty()) {
        c.pending[c.writeIndex] = blockCount(length);
        c.writeIndex = static_cast<uint8_t>((c.writeIndex + 1) % c.window);
    }
    // This message has just carried the grant, so a period shortened for returning credit goes
    // back to kKeepAliveMs; otherwise the timer is merely started afresh.
    restartKeepAliveLocked(c, c.keepAlivePeriod == kKeepAliveMs ? 0 : kKeepAliveMs);
}

void VornTransport::updateFlowReceivedLocked(Connection& c, uint32_t length, uint8_t grant) {
    c.lastSeq = c.expectedSeq;
    c.expectedSeq = (c.expectedSeq + 1) % 8;
    c.remoteCts = static_cast<uint8_t>(c.remoteCts + grant);
    c.localCts = static_cast<uint8_t>(c.localCts + blockCount(length));
    int32_t g = grant;
    // The grant settles slots oldest first. With 3 and 2 pending, a grant of 5 goes to 2 and then
    // 0; a grant of 4 goes to 1 and then -1, which clears both slots and is logged as a mismatch.
    while (!c.pending.empty() && c.pending[c.ackIndex] != 0 && g >= 1) {
        g -= static_cast<int32_t>(c.pending[c.ackIndex]);
        c.pending[c.ackIndex] = 0;
        c.ackIndex = static_cast<uint8_t>((c.ackIndex + 1) % c.window);
    }
    if (g != 0) SpoorlogText("VornTransport: credit acknowledged does not match the blocks sent.");
    // Chooses how soon credit must go back if no send carries it: 10 ms after a large message or
    // much ungranted credit, 250 ms for a little, else the normal period.
    uint32_t t = kKeepAliveMs;
    if (c.localCts > 127 || length >= 1770)
        t = 10;
    else if (c.localCts != 0)
        t = 250;
    // The deadline is only brought forward here. Messages that keep arriving within a 250 ms wait
    // therefore do not put off the grant.
    if (tickBefore(base::tickCount() + t, c.keepAliveDeadline)) restartKeepAliveLocked(c, t);
}

// Zero keeps the current period and starts it afresh; another value is set as the new period if it
// differs. Without a timer, as during opening or after closing, nothing happens.
void VornTransport::restartKeepAliveLocked(Connection& c, uint32_t ms) {
    if (c.noKeepAlive || !c.keepAlive) return;
    if (ms == 0) {
        c.keepAlive->reset();
    } else if (ms != c.keepAlivePeriod) {
        c.keepAlivePeriod = ms;
        c.keepAlive->timeout(ms);
        c.keepAlive->reset();
    }
    c.keepAliveDeadline = base::tickCount() + c.keepAlivePeriod;
}

void VornTransport::close(uint8_t remoteId, int16_t reason) {
    kernel::guardRoutine("VornTransport::close",
                         [&] { CloseAndRemove(GetSession(remoteId, kRemote), reason); });
}

// May be called repeatedly and from several threads: the call that finds the state open tells the
// listener, and later ones find it closed and the timers gone. Reason -1 also sends the peer a
// close message; other reasons close silently.
void VornTransport::CloseAndRemove(const ConnectionPtr& connection, int16_t reason) {
    std::unique_ptr<KeepAlive> keepAlive, closeTimer;
    TransportListener* tell = nullptr;
    {
        std::lock_guard guard(connection->lock);
        {
            std::lock_guard mapGuard(mapLock_);
            auto found = remote_.find(connection->remoteId);
            // The entry goes only if it still names this connection, as a later one may have taken
            // the same id.
            if (found != remote_.end() && found->second == connection) remote_.erase(found);
            // The local id is let go as well, so that closed connections do not use up ids.
            auto local = local_.find(connection->localId);
            if (local != local_.end() && local->second == connection) local_.erase(local);
        }
        keepAlive = std::move(connection->keepAlive);
        closeTimer = std::move(connection->closeTimer);
        if (connection->state == kOpen) {
            if (reason == -1) {
                const uint8_t message[2] = {kClose, connection->remoteId};
                // A failed send is dropped, because the connection has to be closed here whether
                // or not the peer hears of it.
                try {
                    network_->sendGuaranteed(message, 2);
                } catch (...) {
                }
            }
            connection->state = kClosed;
            // Registered before the lock is released, so that releaseListener cannot free the
            // listener ahead of the call below. A connection still opening has no one told; its
            // open reports the failure.
            tell = beginDeliveryLocked(*connection);
        } else {
            connection->state = kClosed;
        }
    }
    // Not waited for: the timer's thread may be the one closing, or on its way here; the
    // destructor joins them.
    retire(std::move(keepAlive));
    retire(std::move(closeTimer));
    if (tell) {
        post(MSG_DIAG_VORN_TRANSPORT_CLOSE, "The transport connection has been closed.\n",
             "VornTransport::createTransportMsg()", __LINE__, MSGSEV_INFORMATIONAL);
        try {
            tell->transportClosed();
        } catch (...) {
            // The delivery ends on the error path too; otherwise its record would stay and hold
            // back the listener's free.
            endDelivery(tell);
            throw;
        }
        endDelivery(tell);
    }
}

void VornTransport::closeAll(int16_t reason) {
    std::vector<ConnectionPtr> all;
    {
        std::lock_guard guard(mapLock_);
        for (auto& [id, connection] : remote_) all.push_back(connection);
        // A connection only under its local id (opening, or whose remote id a later one took)
        // is closed the same way, so that its timers are kept for the destructor to join.
        for (auto& [id, connection] : local_)
            if (std::find(all.begin(), all.end(), connection) == all.end())
                all.push_back(connection);
        local_.clear();
        remote_.clear();
    }
    // Done after mapLock_ is released, since CloseAndRemove takes a connection lock and then
    // mapLock_ itself.
    for (const ConnectionPtr& connection : all) CloseAndRemove(connection, reason);
}

// The keep-alive sends a bare header, which returns credit and starts its own timer again. The
// close timer is restarted by received data, so its expiry means silence for kCloseMs, and the
// peer is sent a close message.
void VornTransport::Timeout(uint8_t remoteId, int32_t kind) {
    if (kind == kKeepAliveTimer)
        sendGuaranteed(remoteId, nullptr, 0);
    else if (kind == kCloseTimer)
        close(remoteId, -1);
}

void VornTransport::DataReceived(const uint8_t* data, uint16_t length, uint32_t timestamp,
                                 int32_t status) {
    kernel::guardRoutine("VornTransport::DataReceived", [&] {
        if (!data || length < 1) return;
        // Tested on two bits because the sequence number shares the byte. The close and open
        // response codes have 0 and 2 there, so they cannot be taken for data.
        if ((data[0] & 0x03) == kDataMark && length >= 3) {
            receiveData(data, length, timestamp, status);
        } else if (data[0] == kClose && length >= 2) {
            // The peer names the connection by our local id. Reason 0 keeps us from answering its
            // close with another.
            CloseAndRemove(GetSession(data[1], kLocal), 0);
        } else if (data[0] == kOpenResponse && length >= 6 && data[5] != 0) {
            receiveOpenResponse(data);
        }
    });
}

void VornTransport::receiveData(const uint8_t* data, uint16_t length, uint32_t timestamp,
                                int32_t status) {
    ConnectionPtr connection = GetSession(data[1], kLocal);
    TransportListener* deliver = nullptr;
    bool outOfSequence = false;
    {
        std::lock_guard guard(connection->lock);
        if (connection->state != kOpen) return;
        // Done before the sequence check, so a duplicate also counts as a sign that the peer is
        // alive.
        if (!connection->noKeepAlive && connection->closeTimer) connection->closeTimer->reset();
        const uint8_t sequence = data[0] >> 5;
        // With 3 expected and 2 last accepted, 3 is taken, 2 is ignored without counting its grant
        // again, and 5 closes the connection.
        if (sequence == connection->expectedSeq) {
            updateFlowReceivedLocked(*connection, length, data[2]);
            if (length > 3) deliver = beginDeliveryLocked(*connection);
        } else if (sequence == connection->lastSeq) {
            post(MSG_DIAG_VORN_TRANSPORT_SEQSOFTERR,
                 "Duplicate transport message (sequence number) received, ignoring.\n",
                 "VornTransport::DataReceived()", __LINE__, MSGSEV_INFORMATIONAL);
        } else {
            outOfSequence = true;
        }
    }
    // Handled after the lock is released, because CloseAndRemove takes it again.
    if (outOfSequence) {
        post(MSG_DIAG_VORN_TRANSPORT_SEQSOFTERR, "Transport message received out of sequence.\n",
             "VornTransport::DataReceived()", __LINE__, MSGSEV_INFORMATIONAL);
        CloseAndRemove(connection, -1);
        return;
    }
    if (deliver) {
        try {
            const std::vector<uint8_t> payload(data + 3, data + length);
            // Called without the connection lock, so the listener can send or close from inside
            // the call. It receives a copy without the 3 header bytes.
            deliver->DataReceived(connection->localId, payload.data(),
                                  static_cast<uint16_t>(payload.size()), timestamp, status);
        } catch (...) {
            endDelivery(deliver);
            throw;
        }
        endDelivery(deliver);
    }
}

// For example, 02 07 01 FF 01 05 accepts local id 1 as remote id 7, with a credit of 255 blocks
// and a window of 5.
void VornTransport::receiveOpenResponse(const uint8_t* data) {
    ConnectionPtr connection = GetSession(data[2], kLocal);
    {
        std::lock_guard guard(connection->lock);
        if (connection->state == kOpen) {
            post(MSG_DIAG_VORN_TRANSPORT_SEQSOFTERR,
                 "Transport responder open message received when the session is already open, "
                 "ignoring.\n",
                 "VornTransport::DataReceived()", __LINE__, MSGSEV_INFORMATIONAL);
            return;
        }
        connection->state = kClosed;
        // A status outside 1 to 3 is stored as 4, so that an unknown value counts as a refusal.
        connection->openStatus = (data[4] >= 1 && data[4] <= 3) ? data[4] : 4;
        if (connection->openStatus == 1) {
            connection->state = kOpen;
            connection->remoteId = data[1];
            connection->remoteCts = data[3];
            connection->window = data[5];
            connection->pending.assign(connection->window, 0);
            std::lock_guard mapGuard(mapLock_);
            remote_[connection->remoteId] = connection;
        }
    }
    std::lock_guard guard(openEventLock_);
    // Set after the connection's fields are filled in, since open reads them on waking. A refusal
    // signals as well, which spares open the rest of its wait.
    openSignalled_ = true;
    openEvent_.notify_all();
}

}  // namespace brastle
