// The echo check of an address before Narwel connects to it: one ICMP echo.
#include <algorithm>

#include "layers/tcp_transport.h"
#include "win/error.h"

namespace layers::link {
namespace {

constexpr uint8_t kEchoPattern = 0x45;  // 'E'
constexpr size_t kEchoDataSize = 32;
constexpr uint8_t kEchoTimeToLive = 128;
// A reply status that counts as answered as well as success.
constexpr uint32_t kAlsoAnswered = 11000;

}  // namespace

IcmpFunctions systemIcmp() {
    return {&win::icmpAvailable, &win::sendEchoOnce};
}

int32_t IcmpPinger::echo(uint32_t address, uint32_t timeoutMs) {
    if (!icmp_.available || !icmp_.available()) {
        win::setLastError(win::ERROR_FILE_NOT_FOUND);
        return kNoIcmp;
    }
    win::IcmpRequestOptions options;
    options.ttl = kEchoTimeToLive;
    options.tos = 0;
    options.flags = 0;
    const std::vector<uint8_t> data(kEchoDataSize, kEchoPattern);
    std::vector<win::IcmpEchoReply> replies;
    const std::optional<uint32_t> count = icmp_.echo(address, data, options, timeoutMs, replies);
    if (!count) return kNoIcmp;  // no ICMP socket opens
    if (*count != 1 || replies.size() != 1) return kNoEcho;
    const win::IcmpEchoReply& reply = replies.front();
    if (reply.data.size() != data.size() ||
        !std::all_of(reply.data.begin(), reply.data.end(),
                     [](uint8_t b) { return b == kEchoPattern; })) {
        win::setLastError(win::ERROR_UNEXP_NET_ERR);
        return kNoEcho;
    }
    if (reply.status == win::IP_SUCCESS || reply.status == kAlsoAnswered) return 0;
    return int32_t(reply.status);
}

}  // namespace layers::link
