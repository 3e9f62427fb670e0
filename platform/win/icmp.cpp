// ICMP echo over an unprivileged datagram socket or a raw socket.
#include "win/icmp.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "win/error.h"

namespace win {
namespace {

constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kEchoRequest = 8;
// Type, code, checksum, identifier and sequence: 1 + 1 + 2 + 2 + 2 bytes.
constexpr size_t kIcmpHeader = 8;

// Opens an ICMP socket: datagram first, raw second; -1 when neither opens.
int openIcmpSocket(bool& raw) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    raw = false;
    // The caller must know which kind opened, because a raw socket delivers the IP header in front
    // of each message.
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        raw = true;
    }
    return fd;
}

// Adds the bytes as big-endian 16-bit words, an odd last byte padded with zero, folds the carries
// back in and inverts the sum. The bytes 08 00 00 00 12 34 00 01 add up to 0x1A35, so the result
// is 0xE5CA. The packet's checksum field must be zero at the time of the call.
uint16_t internetChecksum(const std::vector<uint8_t>& bytes) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) sum += uint32_t(bytes[i] << 8 | bytes[i + 1]);
    if (bytes.size() % 2) sum += uint32_t(bytes.back() << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

}  // namespace

// Tries to open a socket on the first call and keeps the answer for the life of the process, so a
// later change of rights goes unnoticed.
bool icmpAvailable() {
    static const bool available = [] {
        bool raw = false;
        const int fd = openIcmpSocket(raw);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }();
    return available;
}

std::optional<IcmpHandle> IcmpHandle::create() {
    bool raw = false;
    const int fd = openIcmpSocket(raw);
    if (fd < 0) {
        // errno comes from the raw attempt, the last one made.
        setLastError(errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_GEN_FAILURE);
        return std::nullopt;
    }
    return IcmpHandle(fd, raw);
}

// The -1 left behind keeps the other object's destructor from closing the descriptor that moved
// here.
IcmpHandle::IcmpHandle(IcmpHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), raw_(other.raw_), sequence_(other.sequence_) {}

IcmpHandle& IcmpHandle::operator=(IcmpHandle&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        raw_ = other.raw_;
        sequence_ = other.sequence_;
    }
    return *this;
}

IcmpHandle::~IcmpHandle() {
    if (fd_ >= 0) ::close(fd_);
}

// Sends one request and waits for its one reply: returns 1 with the reply stored, or 0 with the
// last error set. The destination is in network byte order, as it goes into s_addr unchanged.
uint32_t IcmpHandle::sendEcho(uint32_t destination, std::span<const uint8_t> data,
                              const IcmpRequestOptions& options, uint32_t timeoutMs,
                              std::vector<IcmpEchoReply>& replies) {
    replies.clear();
    const int ttl = options.ttl, tos = options.tos;
    // IP_PMTUDISC_DO sets the don't-fragment bit, so a packet too large for the path fails instead
    // of being split.
    const int pmtu = (options.flags & IP_FLAG_DF) ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    ::setsockopt(fd_, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    ::setsockopt(fd_, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
    ::setsockopt(fd_, IPPROTO_IP, IP_MTU_DISCOVER, &pmtu, sizeof pmtu);

    // A datagram socket sets the identifier itself and hands back only its own replies.
    const uint16_t id = uint16_t(::getpid());
    // A new number for each request lets a late reply to an earlier one be told apart and dropped.
    const uint16_t sequence = ++sequence_;
    std::vector<uint8_t> packet(kIcmpHeader + data.size(), 0);
    packet[0] = kEchoRequest;
    packet[4] = uint8_t(id >> 8), packet[5] = uint8_t(id);
    packet[6] = uint8_t(sequence >> 8), packet[7] = uint8_t(sequence);
    std::copy(data.begin(), data.end(), packet.begin() + kIcmpHeader);
    // Computed last, over the finished packet with bytes 2 and 3 still zero.
    const uint16_t sum = internetChecksum(packet);
    packet[2] = uint8_t(sum >> 8), packet[3] = uint8_t(sum);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    const auto start = std::chrono::steady_clock::now();
    if (::sendto(fd_, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to),
                 sizeof to) < 0) {
        setLastError(ERROR_GEN_FAILURE);
        return 0;
    }
    const auto deadline = start + std::chrono::milliseconds(timeoutMs);
    // Large enough for the longest IPv4 packet, 65535 bytes.
    std::vector<uint8_t> buffer(65536);
    for (;;) {
        // Worked out again in each round, so that unrelated packets do not prolong the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        // The sign is tested first because poll() takes a negative time-out as waiting without
        // end. A time-out of 0 still polls once.
        if (left.count() < 0 || ::poll(&p, 1, int(left.count())) <= 0) break;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n <= 0) continue;
        size_t at = 0;
        if (raw_) {
            // The low four bits give the header length in 32-bit words: 0x45 means 5 * 4 = 20
            // bytes. IP options make it longer, so it cannot be a constant.
            at = size_t(buffer[0] & 0x0F) * 4;  // the IP header comes first
            if (size_t(n) < at) continue;
        }
        // The length test comes first, as the fields read below need all eight header bytes.
        if (size_t(n) < at + kIcmpHeader || buffer[at] != kEchoReply) continue;
        // A raw socket sees every echo reply of the host, and two handles of one process send
        // the same identifier and, fresh, the same sequence: only the address asked answers.
        const uint16_t replySequence = uint16_t(buffer[at + 6] << 8 | buffer[at + 7]);
        const uint16_t replyId = uint16_t(buffer[at + 4] << 8 | buffer[at + 5]);
        // The identifier counts only on a raw socket; on a datagram socket the kernel has replaced
        // the one written above.
        if (replySequence != sequence || (raw_ && replyId != id) ||
            from.sin_addr.s_addr != destination)
            continue;
        IcmpEchoReply reply;
        reply.address = from.sin_addr.s_addr;
        reply.roundTripMs = uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count());
        // What follows both headers is the echoed data: of 60 bytes with a 20-byte IP header, the
        // 32 from offset 28 on.
        reply.data.assign(buffer.begin() + long(at + kIcmpHeader), buffer.begin() + n);
        replies.push_back(std::move(reply));
        return 1;
    }
    setLastError(IP_REQ_TIMED_OUT);
    return 0;
}

// Nothing means that no socket could be opened, while 0 means that the request failed or went
// unanswered. The socket is closed on return.
std::optional<uint32_t> sendEchoOnce(uint32_t destination, std::span<const uint8_t> data,
                                     const IcmpRequestOptions& options, uint32_t timeoutMs,
                                     std::vector<IcmpEchoReply>& replies) {
    std::optional<IcmpHandle> handle = IcmpHandle::create();
    if (!handle) return std::nullopt;
    return handle->sendEcho(destination, data, options, timeoutMs, replies);
}

std::optional<uint32_t> hostIPv4Address(std::string_view host) {
    const std::string name(host);
    in_addr dotted{};
    // Numeric addresses are settled here without a name lookup. inet_aton() also takes short
    // forms, so "127.1" gives 127.0.0.1.
    if (::inet_aton(name.c_str(), &dotted) != 0) return dotted.s_addr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return std::nullopt;
    std::optional<uint32_t> address;
    // The first IPv4 address wins. It is copied out before the list is freed.
    for (addrinfo* a = found; a && !address; a = a->ai_next)
        if (a->ai_family == AF_INET)
            address = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return address;
}

}  // namespace win
