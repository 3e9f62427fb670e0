// The socket under Narwel's link: connect (echo check, refused connects repeated, options),
// reads that never wait long and take what the socket holds in one receive, whole writes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/clock.h"
#include "layers/link_trace_levels.h"
#include "layers/tcp_transport.h"
#include "layers/trace_writer.h"

namespace layers::link {

namespace {

// The most one receive takes from the socket.
constexpr size_t kReceiveChunk = 64 * 1024;

enum class ConnectOutcome : uint8_t { connected, refused, failed };

// One connect attempt on a fresh socket, waiting at most `waitMs` for it to complete. The
// socket stays blocking afterwards; `error` gets errno of a failure.
ConnectOutcome connectOnce(int fd, uint32_t address, uint16_t port, uint32_t waitMs, int& error) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, int(waitMs));
            socklen_t len = sizeof error;
            if (ready <= 0)
                error = ready == 0 ? ETIMEDOUT : errno;
            else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
                error = errno;
        }
    }
    ::fcntl(fd, F_SETFL, flags);
    if (error == 0 || error == EISCONN) return ConnectOutcome::connected;
    return error == ECONNREFUSED ? ConnectOutcome::refused : ConnectOutcome::failed;
}

}  // namespace

TcpPort::TcpPort(TcpSettings settings, std::shared_ptr<Pinger> pinger, TraceWriter& trace)
    : settings_(settings), pinger_(std::move(pinger)), trace_(trace) {}

TcpPort::~TcpPort() {
    close();
}

bool TcpPort::open(uint16_t, uint32_t address) {
    if (isOpen()) return false;
    address_ = address;
    for (uint32_t attempt = 0; attempt < kTcpOpenAttempts; ++attempt)
        if (connectSocket()) return true;
    return false;
}

bool TcpPort::connectSocket() {
    trace_.writeLine(kTraceOpenClose, "---> ConnectTCPSocket\n");
    if (const int32_t echo = pinger_->echo(address_, kEchoTimeout); echo == Pinger::kNoIcmp) {
        trace_.writeLine(kTraceOpenClose,
                         "     ConnectTCPSocket without ping: no ICMP socket opens on this host\n");
    } else if (echo != 0) {
        trace_.tracePrintf(kTraceError, "<--- ConnectTCPSocket leaving with ping wsaError 0x%x\n",
                           uint32_t(echo));
        return false;
    }
    RefusedConnectRetry retry(settings_.connectRetryTimeoutMs);
    retry.begin(base::clock().monotonicMs());
    int fd = -1;
    while (true) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            trace_.tracePrintf(kTraceError,
                               "<--- ConnectTCPSocket leaving with socket wsaError 0x%x\n",
                               uint32_t(socketErrorOf(errno)));
            return false;
        }
        int error = 0;
        const ConnectOutcome outcome =
            connectOnce(fd, address_, settings_.port, settings_.connectRetryTimeoutMs, error);
        if (outcome == ConnectOutcome::connected) break;
        ::close(fd);
        if (outcome == ConnectOutcome::failed) {
            trace_.tracePrintf(kTraceError,
                               "<--- ConnectTCPSocket leaving with connect wsaError 0x%x\n",
                               uint32_t(socketErrorOf(error)));
            return false;
        }
        const uint64_t now = base::clock().monotonicMs();
        const std::optional<uint32_t> pause = retry.onRefused(now);
        if (!pause) {
            trace_.tracePrintf(kTraceError,
                               "<--- ConnectTCPSocket leaving with error after timeout of %ums\n",
                               retry.elapsed(now));
            return false;
        }
        base::sleepMs(*pause);
    }
    const linger noLinger{0, 0};
    const int on = 1;
    const char* failedOption = nullptr;
    if (::setsockopt(fd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger) != 0)
        failedOption = "<--- ConnectTCPSocket leaving with setsockopt wsaError 0x%x\n";
    else if (::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0)
        failedOption =
            "<--- ConnectTCPSocket leaving with setsockopt(SO_KEEPALIVE) wsaError 0x%x\n";
    if (failedOption) {
        trace_.tracePrintf(kTraceError, failedOption, uint32_t(socketErrorOf(errno)));
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        return false;
    }
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    connection_.fetch_add(1);
    fd_.store(fd);
    trace_.writeLine(kTraceOpenClose, "<--- ConnectTCPSocket\n");
    return true;
}

void TcpPort::close() {
    const int fd = fd_.exchange(-1);
    if (fd < 0) return;
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

int32_t TcpPort::read(uint8_t* into, size_t n, bool inTelegram, ReadFault& fault) {
    const int fd = fd_.load();
    fault = ReadFault::failed;
    if (fd < 0) return -1;
    if (const uint32_t connection = connection_.load(); pendingConnection_ != connection) {
        pending_.clear();
        pendingAt_ = 0;
        pendingConnection_ = connection;
    }
    if (pendingAt_ == pending_.size()) {
        // Within a telegram the readability wait is cut into short slices, so the receive loop
        // sees its stop flag well within the stop time-out.
        pollfd p{fd, POLLIN, 0};
        const uint32_t waitMs =
            inTelegram ? std::min(kTcpTelegramPoll, kReceivePollSlice) : kTcpHeaderPoll;
        const int ready = ::poll(&p, 1, int(waitMs));
        if (ready == 0 || (ready < 0 && errno == EINTR)) return 0;
        if (ready < 0) return -1;
        pending_.resize(kReceiveChunk);
        const ssize_t got = ::recv(fd, pending_.data(), pending_.size(), 0);
        pending_.resize(got > 0 ? size_t(got) : 0);
        pendingAt_ = 0;
        if (got == 0) fault = ReadFault::closed;
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) return -1;
        if (got < 0) return 0;
    }
    const size_t take = std::min(n, pending_.size() - pendingAt_);
    std::memcpy(into, pending_.data() + pendingAt_, take);
    pendingAt_ += take;
    return int32_t(take);
}

bool TcpPort::write(std::span<const uint8_t> bytes) {
    const int fd = fd_.load();
    if (fd < 0) return false;
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

bool TcpPort::writeSync(std::span<const uint8_t> bytes) {
    const int fd = fd_.load();
    const ssize_t n = fd < 0 ? -1 : ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n == ssize_t(bytes.size())) return true;
    trace_.tracePrintf(kTraceError, "---> SendSyncTele leaving with send wsaError 0x%x\n",
                       uint32_t(socketErrorOf(fd < 0 ? ENOTCONN : errno)));
    return false;
}

}  // namespace layers::link
