// Socket helpers over POSIX sockets (remote_socket.h).
#include "remote/remote_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <cstdio>
#include <cstring>

#include "base/clock.h"
#include "remote/remote_wire.h"

namespace kavolib::remote::net {
namespace {

// Carries a link's bytes over an IPv4 stream socket. connectTo resolves the host once, then makes
// attempts on fresh sockets until one connects or fails for good, and the caller owns the socket
// it gets. Receiving polls in short slices before each read so that a deadline can be checked in
// between, while sending simply blocks. The connect window runs on the base tick clock, receive
// deadlines on the steady clock.
bool resolve(const std::string& host, in_addr* address) {
    if (inet_pton(AF_INET, host.c_str(), address) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

using Deadline = std::chrono::steady_clock::time_point;

// Polls for readability in slices until the deadline (real time: the bound guards against a
// peer that stalls inside a frame, not a protocol timer).
int32_t waitForBytes(int32_t socket, const std::optional<Deadline>& deadline) {
    for (;;) {
        const int32_t ready = waitReadable(socket, kPollSliceMs);
        // waitReadable also reports a bad descriptor after a poll that succeeded, when errno may
        // be 0. EIO stands in then, because 0 would tell the caller that bytes are ready.
        if (ready < 0) return errno ? errno : EIO;
        if (ready > 0) return 0;
        // Checked only after an empty slice, so bytes already there are still read past the
        // deadline, and a time-out may come up to about one slice late.
        if (deadline && std::chrono::steady_clock::now() >= *deadline) return kTimedOut;
    }
}

// One connect attempt, bounded by the connect window: a host that never answers fails with
// a time-out instead of blocking for the system's own connect time-out.
int32_t connectWithin(int s, const sockaddr_in& address, uint32_t start) {
    // Kept so that the socket can be put back into its former mode, which sendAll relies on to
    // block rather than fail with EAGAIN.
    const int flags = ::fcntl(s, F_GETFL, 0);
    ::fcntl(s, F_SETFL, flags | O_NONBLOCK);
    int32_t error = 0;
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        if (error == EISCONN) error = 0;
        while (error == EINPROGRESS) {
            pollfd entry{s, POLLOUT, 0};
            // A socket turns writable when the connect has ended either way; SO_ERROR tells which,
            // with 0 for connected. Any value but EINPROGRESS ends the loop.
            if (::poll(&entry, 1, int(kPollSliceMs)) > 0) {
                socklen_t size = sizeof error;
                if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
            } else if (base::ticksSince(start, base::tickCount()) > kConnectRefusedMs) {
                error = kTimedOut;
            }
        }
    }
    ::fcntl(s, F_SETFL, flags);
    return error;
}

}  // namespace

int32_t connectTo(const std::string& host, uint16_t port, int32_t* socketOut) {
    *socketOut = -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (!resolve(host, &address.sin_addr)) {
        std::printf("Unable to resolve server: %s\n", host.c_str());
        std::fflush(stdout);
        return kUnresolved;
    }
    // Taken once, so all attempts share one window instead of each getting its own.
    const uint32_t start = base::tickCount();
    for (;;) {
        // A socket whose connect failed is not reused: each attempt takes a fresh one.
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) return errno;
        const int32_t error = connectWithin(s, address, start);
        if (error == 0) {
            const int on = 1;
            ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            *socketOut = s;
            return 0;
        }
        ::close(s);
        // Only a refusal is retried, as the host is up but nothing listens on the port yet.
        if (error != ECONNREFUSED) return error;
        if (base::ticksSince(start, base::tickCount()) > kConnectRefusedMs) return error;
        base::sleepMs(kConnectRetryMs);
    }
}

int32_t sendAll(int32_t socket, const uint8_t* data, uint32_t length) {
    while (length > 0) {
        // MSG_NOSIGNAL makes a broken connection return EPIPE instead of raising SIGPIPE, which
        // would end the process by default.
        const ssize_t sent = ::send(socket, data, length, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // send may take only part: of 100 bytes with 60 taken, the next round sends 40 from offset
        // 60.
        data += sent;
        length -= uint32_t(sent);
    }
    return 0;
}

int32_t receiveExactly(int32_t socket, uint8_t* data, uint32_t length, uint32_t timeoutMs) {
    // The deadline is fixed once for the whole length, so a peer that trickles single bytes cannot
    // extend it.
    std::optional<Deadline> deadline;
    if (timeoutMs != kForever)
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (length > 0) {
        if (int32_t error = waitForBytes(socket, deadline)) return error;
        const ssize_t got = ::recv(socket, data, length, 0);
        // The loop never asks for zero bytes, so a result of 0 can only mean the end of the
        // stream.
        if (got == 0) return kPeerClosed;
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return errno;
        }
        data += got;
        length -= uint32_t(got);
    }
    return 0;
}

int32_t discard(int32_t socket, uint32_t length, uint32_t timeoutMs) {
    uint8_t sink[256];
    while (length > 0) {
        // 600 bytes go as 256, 256 and 88, each piece with its own timeoutMs.
        const uint32_t n = length < sizeof sink ? length : uint32_t(sizeof sink);
        if (int32_t error = receiveExactly(socket, sink, n, timeoutMs)) return error;
        length -= n;
    }
    return 0;
}

int32_t waitReadable(int32_t socket, uint32_t ms) {
    pollfd entry{socket, POLLIN, 0};
    const int ready = ::poll(&entry, 1, int(ms));
    // An interrupted poll counts as nothing yet, and waitForBytes simply polls again.
    if (ready < 0) return errno == EINTR ? 0 : -1;
    if (ready == 0) return 0;
    // poll reports an invalid descriptor as an event, not as a failure. A hang-up or socket error
    // counts as readable, so that recv reports it.
    if (entry.revents & POLLNVAL) return -1;
    return 1;
}

void shutdownSocket(int32_t socket) {
    // This ends waits on the socket in other threads, while the descriptor number cannot be reused
    // under them.
    if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
}

void closeSocket(int32_t socket) {
    if (socket >= 0) ::close(socket);
}

}  // namespace kavolib::remote::net
