// ICMP echo (ping) as the platform's ICMP functions offer it: a handle, one echo request with
// a data pattern and IP options, and the replies with their address, status and round-trip
// time; and the host-name lookup a caller does first.
//
// An echo goes out on an unprivileged ICMP socket (a datagram socket, which Linux grants to
// the groups of net.ipv4.ping_group_range), or on a raw socket where the process may open
// one. When neither opens, the functions count as not available. The wait for a reply is
// real time, bounded by the caller's time-out: it is the network's answer, not a time-out of
// the system's own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace win {

// Not in win/error.h's common list: the platform's answer for a reply that is not the echo.
inline constexpr uint32_t ERROR_UNEXP_NET_ERR = 59;

inline constexpr uint32_t IP_SUCCESS = 0;
inline constexpr uint32_t IP_REQ_TIMED_OUT = 11010;
inline constexpr uint8_t IP_FLAG_DF = 2;  // don't fragment

struct IcmpRequestOptions {
    uint8_t ttl = 128;
    uint8_t tos = 0;
    uint8_t flags = 0;  // IP_FLAG_DF
};

struct IcmpEchoReply {
    uint32_t address = 0;  // the responder, IPv4 in network byte order
    uint32_t status = IP_SUCCESS;
    uint32_t roundTripMs = 0;
    std::vector<uint8_t> data;
};

// Whether an ICMP socket of either kind opens for this process (asked once).
bool icmpAvailable();

class IcmpHandle {
  public:
    // Nothing, with the last error, when no ICMP socket opens.
    static std::optional<IcmpHandle> create();
    IcmpHandle(IcmpHandle&& other) noexcept;
    IcmpHandle& operator=(IcmpHandle&& other) noexcept;
    ~IcmpHandle();

    // Sends one echo request carrying `data` to `destination` (network byte order) and waits up
    // to `timeoutMs` for its reply, from that address: the number of replies (0 or 1), with
    // `replies` holding it. 0 sets the last error (IP_REQ_TIMED_OUT when none came).
    uint32_t sendEcho(uint32_t destination, std::span<const uint8_t> data,
                      const IcmpRequestOptions& options, uint32_t timeoutMs,
                      std::vector<IcmpEchoReply>& replies);

  private:
    IcmpHandle(int fd, bool raw) : fd_(fd), raw_(raw) {}
    int fd_ = -1;
    bool raw_ = false;
    uint16_t sequence_ = 0;
};

// One echo request on a handle of its own, closed after it: nothing when no handle opens,
// else what sendEcho answers.
std::optional<uint32_t> sendEchoOnce(uint32_t destination, std::span<const uint8_t> data,
                                     const IcmpRequestOptions& options, uint32_t timeoutMs,
                                     std::vector<IcmpEchoReply>& replies);

// A dotted IPv4 address as it stands, else the first IPv4 address the name resolves to
// (network byte order); nothing when there is none.
std::optional<uint32_t> hostIPv4Address(std::string_view host);

}  // namespace win
