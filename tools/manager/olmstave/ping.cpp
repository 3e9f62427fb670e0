// The ICMP echo.
#include "ping.h"

#include <algorithm>

#include "win/error.h"

namespace olmstave {
namespace {

constexpr uint8_t kPattern = 0x45;
constexpr size_t kHostRoom = 256;

}  // namespace

IcmpFunctions systemIcmp() {
    IcmpFunctions f;
    f.available = [] { return win::icmpAvailable(); };
    f.resolve = [](std::string_view host) { return win::hostIPv4Address(host); };
    // The return type is spelled out because the two returns differ: nothing when no handle could
    // be created, else the reply count. The handle lives for this one echo.
    f.echo = [](uint32_t destination, std::span<const uint8_t> data,
                const win::IcmpRequestOptions& options, uint32_t timeoutMs,
                std::vector<win::IcmpEchoReply>& replies) -> std::optional<uint32_t> {
        std::optional<win::IcmpHandle> handle = win::IcmpHandle::create();
        if (!handle) return std::nullopt;
        return handle->sendEcho(destination, data, options, timeoutMs, replies);
    };
    return f;
}

bool CPing::PingUsingICMP(const std::string& host, PingReply& reply, uint8_t ttl,
                          uint32_t timeoutMs, uint16_t dataSize, uint8_t tos, bool dontFragment) {
    if (!icmp_.available()) {
        win::setLastError(win::ERROR_FILE_NOT_FOUND);
        return false;
    }
    // At most 255 characters of the host name are used.
    const std::optional<uint32_t> address = icmp_.resolve(host.substr(0, kHostRoom - 1));
    if (!address) return false;

    win::IcmpRequestOptions options;
    options.ttl = ttl;
    options.tos = tos;
    options.flags = dontFragment ? win::IP_FLAG_DF : 0;
    const std::vector<uint8_t> data(dataSize, kPattern);
    std::vector<win::IcmpEchoReply> replies;
    const std::optional<uint32_t> count = icmp_.echo(*address, data, options, timeoutMs, replies);
    // Exactly one reply is accepted; a failed call, none or several leave the caller's reply
    // untouched.
    if (!count || *count != 1 || replies.empty()) return false;
    const win::IcmpEchoReply& echo = replies.front();
    // The echo must bring back as many bytes as were sent, each of them 0x45: 32 for a dataSize of
    // 32. With a dataSize of 0 an empty echo passes.
    if (echo.data.size() != data.size() ||
        !std::all_of(echo.data.begin(), echo.data.end(), [](uint8_t b) { return b == kPattern; })) {
        win::setLastError(win::ERROR_UNEXP_NET_ERR);
        return false;
    }
    // The status is handed on unexamined, so true says only that a matching echo arrived.
    reply = {echo.address, echo.roundTripMs, echo.status};
    return true;
}

}  // namespace olmstave
