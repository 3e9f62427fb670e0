// One connection of a remote slot to its remote API server: the socket, the send lock, the
// pending requests and the receive thread that matches answers to them, sends keep-alives
// and hands unsolicited frames to the slot's sink.
//
// A link is shared between its slot and its receive thread: the thread co-owns it, so a
// thread abandoned after kThreadStopMs never touches freed memory, and the socket is
// closed only when the last owner lets go. Once lost (server close, socket error) a link
// stays lost; the slot makes a new one to reconnect.
//
// Lock order: send lock, then the pending list's lock; neither is held while waiting.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "remote/remote_pending.h"
#include "win/thread.h"

namespace kavolib::remote {

// Receives the payload of a frame that matched no waiting request (its first word is an
// opcode). Called on the receive thread.
using UnsolicitedSink = std::function<void(const uint8_t* payload, uint16_t length)>;

class RemoteLink : public std::enable_shared_from_this<RemoteLink> {
public:
    // Connects and starts the receive thread; nullptr with *socketError set on failure.
    static std::shared_ptr<RemoteLink> open(const std::string& host, uint16_t port,
                                            UnsolicitedSink sink, int32_t* socketError);
    ~RemoteLink();
    RemoteLink(const RemoteLink&) = delete;
    RemoteLink& operator=(const RemoteLink&) = delete;

    bool connected() const { return connected_.load(); }
    // Calls waiting for an answer that has not begun to arrive.
    std::size_t requestsWaiting() { return pending_.waiting(); }

    // One request/answer exchange. `frame` holds kHeaderSize bytes of room and then
    // `length` payload bytes; the answer payload lands in `answer`. Returns the answer's
    // length, or -1 on any failure (not connected, send error, time-out, link lost). A
    // timed-out request whose answer is already being read is waited for, never left to
    // the receive thread.
    int32_t transact(uint8_t* frame, uint16_t length, const std::shared_ptr<Buffer>& answer,
                     uint32_t timeoutMs);

    // Sends the close frame, shuts the socket down and stops the receive thread (waiting up
    // to kThreadStopMs, then abandoning it). Safe to call more than once.
    void close();

    // The receive thread's exit code once it has ended (internal error + 9, or 0).
    std::optional<uint32_t> receiverExitCode() const { return thread_.exitCode(); }

private:
    RemoteLink(int32_t socket, UnsolicitedSink sink);
    uint32_t receiveLoop(const win::StopToken& stop);
    enum class Outcome { Matched, KeepAlive, Closed, Unsolicited, Dropped, Error };
    Outcome receiveFrame();
    bool sendFrame(const uint8_t* frame, uint32_t size);
    void sendBareFrame(uint8_t type);
    void closeConnection();
    void lose();

    const int32_t socket_;
    UnsolicitedSink sink_;
    std::mutex sendLock_;
    PendingList pending_;
    std::atomic<bool> connected_{true};
    std::atomic<bool> shutDown_{false};
    std::atomic<int32_t> inProgress_{0};
    std::atomic<uint32_t> lastTraffic_{0};
    win::Thread thread_;
};

}  // namespace kavolib::remote
