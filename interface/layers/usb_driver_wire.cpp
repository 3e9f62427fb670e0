// Message framing of the simulated USB driver's socket.
#include "layers/usb_driver_wire.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "base/byte_order.h"

namespace layers::usb::wire {

namespace {

// Loops because a stream socket may accept only part of the data. MSG_NOSIGNAL turns a closed peer
// into an error return instead of a SIGPIPE that would end the process.
bool sendAll(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

bool receiveAll(int fd, uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t k = ::recv(fd, p, n, 0);
        if (k < 0 && errno == EINTR) continue;
        // Zero means the peer closed the stream, even in the middle of a message.
        if (k <= 0) return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

}  // namespace

// The length word counts the kind byte and the body: a body of 3 bytes is sent as length 4 and
// takes 8 bytes in all. Nothing here locks, so callers sharing a socket must take turns.
bool send(int fd, uint8_t kind, std::span<const uint8_t> body) {
    if (body.size() + 1 > kMaxMessage) return false;
    std::vector<uint8_t> bytes(5 + body.size());
    base::writeLe32(bytes.data(), uint32_t(body.size() + 1));
    bytes[4] = kind;
    std::copy(body.begin(), body.end(), bytes.begin() + 5);
    return sendAll(fd, bytes.data(), bytes.size());
}

std::optional<Message> receive(int fd) {
    uint8_t head[4];
    if (!receiveAll(fd, head, sizeof head)) return std::nullopt;
    const uint32_t length = base::readLe32(head);
    // Zero would leave no kind byte, and the upper bound is checked before the length is used to
    // allocate.
    if (length == 0 || length > kMaxMessage) return std::nullopt;
    std::vector<uint8_t> bytes(length);
    if (!receiveAll(fd, bytes.data(), bytes.size())) return std::nullopt;
    Message m;
    m.kind = bytes[0];
    m.body.assign(bytes.begin() + 1, bytes.end());
    return m;
}

// Writes a 16-bit little-endian length and the bytes, so AB becomes 02 00 41 42. Text beyond 65535
// bytes is cut.
void putText(std::vector<uint8_t>& out, const std::string& text) {
    const size_t n = std::min<size_t>(text.size(), 0xFFFF);
    out.push_back(uint8_t(n));
    out.push_back(uint8_t(n >> 8));
    out.insert(out.end(), text.begin(), text.begin() + std::ptrdiff_t(n));
}

// On failure pos stays unchanged. The first test keeps the unsigned subtractions from wrapping.
std::optional<std::string> takeText(std::span<const uint8_t> body, size_t& pos) {
    if (pos > body.size() || body.size() - pos < 2) return std::nullopt;
    const size_t n = base::readLe16(body.data() + pos);
    if (body.size() - pos - 2 < n) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(body.data() + pos + 2), n);
    pos += 2 + n;
    return text;
}

}  // namespace layers::usb::wire
