// CPing: an ICMP echo to test whether a host answers. The request carries data-size bytes of
// 'E' (0x45); the one reply must carry them back unchanged.
//
// Without ICMP (neither an unprivileged nor a raw ICMP socket opens for this process) the echo
// fails with the last error ERROR_FILE_NOT_FOUND; a reply with other data fails with
// ERROR_UNEXP_NET_ERR; a host that does not resolve fails without sending anything.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "win/icmp.h"

namespace olmstave {

struct PingReply {
    uint32_t address = 0;  // the responder, network byte order
    uint32_t roundTripMs = 0;
    uint32_t status = 0;  // 0: success
};

// The ICMP functions the echo uses; the system's by default.
struct IcmpFunctions {
    std::function<bool()> available;
    std::function<std::optional<uint32_t>(std::string_view host)> resolve;
    // The number of replies, or nothing when no ICMP handle could be made.
    std::function<std::optional<uint32_t>(
        uint32_t destination, std::span<const uint8_t> data, const win::IcmpRequestOptions& options,
        uint32_t timeoutMs, std::vector<win::IcmpEchoReply>& replies)>
        echo;
};
IcmpFunctions systemIcmp();

class CPing {
  public:
    explicit CPing(IcmpFunctions icmp = systemIcmp()) : icmp_(std::move(icmp)) {}

    bool PingUsingICMP(const std::string& host, PingReply& reply, uint8_t ttl, uint32_t timeoutMs,
                       uint16_t dataSize, uint8_t tos, bool dontFragment);

  private:
    IcmpFunctions icmp_;
};

}  // namespace olmstave
