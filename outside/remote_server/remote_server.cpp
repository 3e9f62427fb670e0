// The server stand-in's listener, connections and faults (remote_server.h). One thread
// accepts; each connection has a thread of its own that reads frames and answers them
// through its ApiSession.
#include "remote_server/remote_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

#include "api_session.h"
#include "frame_io.h"

namespace remote_server {

// Accepts clients on one thread and serves each on its own, where frames are read, passed to that
// connection's ApiSession and answered through sendAnswer(). The Server methods run on the
// caller's threads and steer this through State: they arm faults under its mutex, and the next
// request or answer on whichever connection comes first uses them up. Each connection also has a
// send lock, so frames from different threads do not mix. stop() sets the flag that the loops
// watch, then joins the threads before it closes the client sockets.
struct Connection {
    int socket = -1;
    std::mutex sendLock;
    std::thread thread;
    std::atomic<bool> done{false};
};

struct Server::State {
    Options options;
    std::atomic<bool> stop{false};
    // Holds -1 while new connections are refused; the accept loop idles then instead of ending, so
    // listen() can resume on the same thread.
    std::atomic<int> listener{-1};
    uint16_t port = 0;
    std::thread acceptor;

    mutable std::mutex mutex;  // guards what follows
    // Signals both ways: waitForRelease() announces a stall on it, and releaseStall() or stop()
    // wakes the waiter.
    std::condition_variable changed;
    std::list<std::shared_ptr<Connection>> connections;
    uint32_t delayMs = 0;
    bool closeNext = false;
    // -1 means not armed, since 0 is a valid length to ask for.
    int32_t oversize = -1;
    int32_t cut = -1;
    bool stallNext = false;
    bool holdNext = false;
    bool stalled = false;
    bool released = false;
    uint32_t keepAlives = 0, closeFrames = 0, accepted = 0;
    std::vector<uint16_t> opcodes;

    bool bindAndListen();
    void acceptLoop();
    void serve(const std::shared_ptr<Connection>& connection);
    bool sendAnswer(Connection& connection, uint32_t tag, std::vector<uint8_t> payload);
    // Marks the answer stalled and waits for releaseStall() (or the stop).
    void waitForRelease();
};

bool Server::State::bindAndListen() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Once a port has been bound it is used again, even if the options asked for 0. If the system
    // first picked 40001, listen() after refuse() binds 40001 again.
    address.sin_port = htons(port ? port : options.port);
    if (inet_pton(AF_INET, options.address.c_str(), &address.sin_addr) != 1 ||
        ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s, 8) != 0) {
        ::close(s);
        return false;
    }
    socklen_t size = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    // Published last, so the accept loop sees the socket only once it is listening.
    listener = s;
    return true;
}

void Server::State::acceptLoop() {
    while (!stop) {
        const int s = listener;
        if (s < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        pollfd entry{s, POLLIN, 0};
        // The short timeout lets the loop notice a stop or a changed listener.
        if (::poll(&entry, 1, 10) <= 0 || !(entry.revents & POLLIN)) continue;
        const int client = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto connection = std::make_shared<Connection>();
        connection->socket = client;
        std::lock_guard lock(mutex);
        ++accepted;
        // The list keeps the connection, even a finished one, until stop() joins its thread and
        // closes its socket.
        connections.push_back(connection);
        connection->thread = std::thread([this, connection] { serve(connection); });
    }
}

bool Server::State::sendAnswer(Connection& c, uint32_t tag, std::vector<uint8_t> payload) {
    bool stall = false, hold = false;
    uint32_t delay = 0;
    {
        std::lock_guard lock(mutex);
        delay = delayMs;
        if (oversize >= 0) payload.resize(std::size_t(oversize), 0);
        // Cutting comes after padding, so with both armed the cut decides: a 20-byte answer padded
        // to 100 and cut to 10 goes out as 10 bytes.
        if (cut >= 0 && std::size_t(cut) < payload.size()) payload.resize(std::size_t(cut));
        // The size, stall and hold faults are used up by one answer, whereas the delay stays until
        // it is set anew.
        oversize = cut = -1;
        stall = stallNext;
        hold = holdNext;
        stallNext = holdNext = false;
    }
    if (delay) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // Waiting before the send lock is taken leaves the connection free for unsolicited frames
    // while the answer is held.
    if (hold) waitForRelease();
    std::lock_guard sendLock(c.sendLock);
    // The header states the size after padding or cutting, so the frame stays consistent and the
    // client finds the next header where it expects it.
    const std::vector<uint8_t> header = encodeHeader({tag, uint16_t(payload.size()), kMessage});
    if (!sendAll(c.socket, header.data(), header.size())) return false;
    // Here the send lock is held during the wait, so nothing can slip between header and payload;
    // sendUnsolicited() on this connection blocks until the release.
    if (stall) waitForRelease();
    return sendAll(c.socket, payload.data(), payload.size());
}

void Server::State::waitForRelease() {
    std::unique_lock lock(mutex);
    stalled = true;
    // Clearing the flag discards earlier releases, so releaseStall() has effect only once the wait
    // has begun, which stalled() reveals.
    released = false;
    changed.notify_all();
    changed.wait(lock, [&] { return released || stop.load(); });
    stalled = false;
}

void Server::State::serve(const std::shared_ptr<Connection>& c) {
    ApiSession session(options);
    while (!stop) {
        uint8_t bytes[kHeaderSize];
        if (!receiveExactly(c->socket, bytes, kHeaderSize, stop)) break;
        const Header header = decodeHeader(bytes);
        if (header.type == kKeepAlive) {
            std::lock_guard lock(mutex);
            ++keepAlives;
            continue;
        }
        // Any type other than message and keep-alive ends the connection and is counted as a close
        // frame.
        if (header.type != kMessage) {
            std::lock_guard lock(mutex);
            ++closeFrames;
            break;
        }
        std::vector<uint8_t> request(header.length);
        if (!receiveExactly(c->socket, request.data(), request.size(), stop)) break;
        bool closeNow = false;
        {
            std::lock_guard lock(mutex);
            // Recorded before the answer is computed, so a request met by a close frame is listed
            // too. A payload under two bytes is recorded as 0.
            opcodes.push_back(le16(request, 0));
            closeNow = closeNext;
            closeNext = false;
        }
        if (closeNow) {
            // The session ends before the client hears of it, so that it can start anew.
            session.end();
            std::lock_guard sendLock(c->sendLock);
            const std::vector<uint8_t> frame = encodeHeader({0, 0, kClose});
            sendAll(c->socket, frame.data(), frame.size());
            break;
        }
        // The API calls are finished before sendAnswer() applies any delay or hold, so those
        // faults postpone the reply and not the work.
        if (!sendAnswer(*c, header.tag, session.answer(request))) break;
    }
    ::shutdown(c->socket, SHUT_RDWR);
    c->done = true;
}

Server::Server(Options options) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
}

Server::~Server() { stop(); }

bool Server::start() {
    if (!state_->bindAndListen()) return false;
    state_->acceptor = std::thread([state = state_] { state->acceptLoop(); });
    return true;
}

// A second call, such as the destructor's after an explicit stop, finds no joinable thread, no
// listener and an empty list, and does nothing more.
void Server::stop() {
    State& s = *state_;
    s.stop = true;
    {
        // Taking the mutex prevents a lost wakeup: a waiter cannot be between testing the flag and
        // going to sleep when the notification is sent.
        std::lock_guard lock(s.mutex);
        s.changed.notify_all();
    }
    // Joined before the list is taken, so no connection can be added afterwards and missed.
    if (s.acceptor.joinable()) s.acceptor.join();
    refuse();
    std::list<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard lock(s.mutex);
        // Moving the list out lets the threads be joined without the mutex, which they may still
        // need in order to finish.
        connections.swap(s.connections);
    }
    for (auto& c : connections) {
        ::shutdown(c->socket, SHUT_RDWR);
        if (c->thread.joinable()) c->thread.join();
        ::close(c->socket);
    }
}

uint16_t Server::port() const { return state_->port; }

void Server::setAnswerDelayMs(uint32_t ms) {
    std::lock_guard lock(state_->mutex);
    state_->delayMs = ms;
}

void Server::refuse() {
    // The exchange gives the descriptor to one caller only, so it is not closed twice.
    const int s = state_->listener.exchange(-1);
    if (s >= 0) ::close(s);
}

bool Server::listen() { return state_->listener >= 0 || state_->bindAndListen(); }

void Server::closeOnNextRequest() {
    std::lock_guard lock(state_->mutex);
    state_->closeNext = true;
}

void Server::oversizeNextAnswer(uint16_t length) {
    std::lock_guard lock(state_->mutex);
    state_->oversize = length;
}

void Server::cutNextAnswer(uint16_t length) {
    std::lock_guard lock(state_->mutex);
    state_->cut = length;
}

void Server::stallNextAnswer() {
    std::lock_guard lock(state_->mutex);
    state_->stallNext = true;
}

void Server::holdNextAnswer() {
    std::lock_guard lock(state_->mutex);
    state_->holdNext = true;
}

bool Server::stalled() const {
    std::lock_guard lock(state_->mutex);
    return state_->stalled;
}

void Server::releaseStall() {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
}

void Server::sendUnsolicited(const std::vector<uint8_t>& payload) {
    std::list<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard lock(state_->mutex);
        // Sending from a copy keeps a slow client from blocking the state's mutex; the shared
        // pointers keep the connections alive meanwhile.
        connections = state_->connections;
    }
    const std::vector<uint8_t> header = encodeHeader({0, uint16_t(payload.size()), kMessage});
    for (auto& c : connections) {
        if (c->done) continue;
        std::lock_guard sendLock(c->sendLock);
        sendAll(c->socket, header.data(), header.size());
        sendAll(c->socket, payload.data(), payload.size());
    }
}

uint32_t Server::keepAlives() const {
    std::lock_guard lock(state_->mutex);
    return state_->keepAlives;
}

uint32_t Server::closeFrames() const {
    std::lock_guard lock(state_->mutex);
    return state_->closeFrames;
}

uint32_t Server::connections() const {
    std::lock_guard lock(state_->mutex);
    // Counts every connection accepted so far, including those that have ended.
    return state_->accepted;
}

std::vector<uint16_t> Server::opcodes() const {
    std::lock_guard lock(state_->mutex);
    return state_->opcodes;
}

void Server::clearOpcodes() {
    std::lock_guard lock(state_->mutex);
    state_->opcodes.clear();
}

}  // namespace remote_server
