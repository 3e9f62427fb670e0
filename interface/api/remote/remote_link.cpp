// The connection of a remote slot and its receive thread (remote_link.h).
#include "remote/remote_link.h"

#include <new>

#include "base/clock.h"
#include "errors/ifh_error.h"
#include "remote/remote_socket.h"
#include "remote/remote_wire.h"

namespace kavolib::remote {

// Keeps one socket to a server, shared by calling threads and a receive thread. A caller in
// transact registers a request, sends its frame and sleeps; the receive thread reads each frame,
// finds the request by its tag, fills the answer buffer and wakes the caller. Messages that match
// no request go to the sink. Sends are serialized by sendLock_, and once shutDown_ is set under
// that lock no further frame leaves. When the receive loop ends, the link counts as lost.
std::shared_ptr<RemoteLink> RemoteLink::open(const std::string& host, uint16_t port,
                                             UnsolicitedSink sink, int32_t* socketError) {
    int32_t socket = -1;
    *socketError = net::connectTo(host, port, &socket);
    if (*socketError) return nullptr;
    std::shared_ptr<RemoteLink> link(new RemoteLink(socket, std::move(sink)));
    link->lastTraffic_ = base::tickCount();
    // The thread co-owns the link for as long as its body runs.
    link->thread_ = win::Thread(
        [link = std::weak_ptr<RemoteLink>(link)](const win::StopToken& stop) -> uint32_t {
            // A strong reference in the closure would form a cycle, since the link owns the
            // thread. If the link is gone before the body starts, lock() gives null and the thread
            // ends.
            std::shared_ptr<RemoteLink> self = link.lock();
            return self ? self->receiveLoop(stop) : 0;
        },
        win::Thread::Options{true, win::ThreadPriority::AboveNormal});
    link->thread_.start();
    return link;
}

RemoteLink::RemoteLink(int32_t socket, UnsolicitedSink sink)
    : socket_(socket), sink_(std::move(sink)) {}

RemoteLink::~RemoteLink() {
    // Only the thread itself can be the last owner while its body runs; it then ends at
    // once because the link is already shut down.
    close();
    // Released last: the running thread body holds a strong reference, so it cannot be reading
    // from the handle here.
    net::closeSocket(socket_);
}

bool RemoteLink::sendFrame(const uint8_t* frame, uint32_t size) {
    // Callers and the keep-alive of the receive thread write to the same socket; interleaved bytes
    // would break the framing.
    std::lock_guard lock(sendLock_);
    return !shutDown_ && net::sendAll(socket_, frame, size) == 0;
}

void RemoteLink::sendBareFrame(uint8_t type) {
    uint8_t frame[kHeaderSize];
    writeHeader(frame, FrameHeader{0, 0, type});
    sendFrame(frame, kHeaderSize);
}

int32_t RemoteLink::transact(uint8_t* frame, uint16_t length,
                             const std::shared_ptr<Buffer>& answer, uint32_t timeoutMs) {
    if (!connected_) return -1;
    // While this is not 0 the receive loop sends no keep-alives.
    const int32_t saved = inProgress_.exchange(1);
    auto request = std::make_shared<RemoteRequest>();
    // Shared ownership keeps the buffer valid if the caller times out while the receive thread is
    // still writing to it.
    request->answer = answer;
    bool completed = false;
    // Registered before sending, so that even an immediate answer finds its request.
    if (pending_.add(request)) {
        writeHeader(frame, FrameHeader{request->tag, length, uint8_t(FrameType::Message)});
        if (!sendFrame(frame, kHeaderSize + length)) {
            pending_.abandon(request);
        } else if (request->released->wait(timeoutMs) == win::WAIT_OBJECT_0) {
            // The event is also set for failed requests, such as an oversized answer, so being
            // woken does not mean success.
            completed = pending_.completed(*request);
        } else {
            // Timed out: the answer counts as lost even if its reading is under way.
            pending_.abandon(request);
        }
    }
    lastTraffic_ = base::tickCount();
    inProgress_ = saved;
    return completed ? int32_t(request->received) : -1;
}

void RemoteLink::lose() {
    connected_ = false;
    pending_.deactivate();
}

// Both close() and the receive loop come here. shutDown_ makes the repeat harmless: the Close
// frame goes out once, and later calls just run lose().
void RemoteLink::closeConnection() {
    {
        std::lock_guard lock(sendLock_);
        if (!shutDown_) {
            uint8_t frame[kHeaderSize];
            writeHeader(frame, FrameHeader{0, 0, uint8_t(FrameType::Close)});
            net::sendAll(socket_, frame, kHeaderSize);
            net::shutdownSocket(socket_);
            shutDown_ = true;
        }
    }
    lose();
}

void RemoteLink::close() {
    closeConnection();
    if (thread_.valid() && !thread_.finished()) thread_.stop(kThreadStopMs);
}

// Each path after which the loop continues must consume the whole body, or the next header would
// be read from the middle of it.
RemoteLink::Outcome RemoteLink::receiveFrame() {
    uint8_t bytes[kHeaderSize];
    int32_t error = net::receiveExactly(socket_, bytes, kHeaderSize, kFrameBodyMs);
    if (error) return error == net::kPeerClosed ? Outcome::Closed : Outcome::Error;
    const FrameHeader header = readHeader(bytes);
    if (header.type == uint8_t(FrameType::KeepAlive)) return Outcome::KeepAlive;
    if (header.type != uint8_t(FrameType::Message)) return Outcome::Closed;
    if (header.length == 0) return Outcome::Error;

    if (std::shared_ptr<RemoteRequest> request = pending_.claim(header.tag)) {
        Buffer& answer = *request->answer;
        if (header.length > answer.size()) {
            // Larger than any answer may be: read past it and fail the request.
            error = net::discard(socket_, header.length, kFrameBodyMs);
            pending_.release(request, false);
        } else {
            error = net::receiveExactly(socket_, answer.data(), header.length, kFrameBodyMs);
            // Set before release(), which wakes the caller that reads it.
            request->received = header.length;
            pending_.release(request, error == 0);
        }
        if (error) return error == net::kPeerClosed ? Outcome::Closed : Outcome::Error;
        return Outcome::Matched;
    }

    // The answer to a request given up earlier is read and thrown away, so a time-out does not
    // cost the connection.
    if (pending_.late(header.tag)) {
        error = net::discard(socket_, header.length, kFrameBodyMs);
        if (error) return error == net::kPeerClosed ? Outcome::Closed : Outcome::Error;
        return Outcome::Matched;
    }

    Buffer payload;
    try {
        payload.resize(header.length);
    } catch (const std::bad_alloc&) {
        // The body is still unread here, so the loop has to end on this outcome.
        return Outcome::Dropped;
    }
    error = net::receiveExactly(socket_, payload.data(), header.length, kFrameBodyMs);
    if (error) return error == net::kPeerClosed ? Outcome::Closed : Outcome::Error;
    // The sink runs on the receive thread: no answer is read until it returns.
    if (sink_) sink_(payload.data(), header.length);
    return Outcome::Unsolicited;
}

uint32_t RemoteLink::receiveLoop(const win::StopToken& stop) {
    lastTraffic_ = base::tickCount();
    uint32_t exitCode = 0;
    while (connected_ && !stop.stopRequested()) {
        // Sent requests and keep-alives restart the idle time; incoming frames alone do not.
        if (inProgress_ == 0 &&
            base::ticksSince(lastTraffic_, base::tickCount()) > kKeepAliveIdleMs) {
            sendBareFrame(uint8_t(FrameType::KeepAlive));
            lastTraffic_ = base::tickCount();
        }
        // Waiting in short slices lets the loop notice a stop request and a due keep-alive on a
        // silent connection.
        const int32_t ready = net::waitReadable(socket_, kPollSliceMs);
        if (ready == 0) continue;
        if (ready < 0) {
            exitCode = uint32_t(toApi(3));
            break;
        }
        const Outcome outcome = receiveFrame();
        // The orderly end: this side closes too, and the exit code stays 0.
        if (outcome == Outcome::Closed) {
            closeConnection();
            break;
        }
        if (outcome == Outcome::Dropped) {
            exitCode = uint32_t(toApi(ifh::kInternal));
            break;
        }
        if (outcome == Outcome::Error) {
            exitCode = uint32_t(toApi(3));
            break;
        }
    }
    // Reached from every exit of the loop, so later transactions fail at once instead of waiting
    // for a reader that has gone.
    lose();
    return exitCode;
}

}  // namespace kavolib::remote
