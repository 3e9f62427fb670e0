// Frame and socket helpers of the server stand-in (frame_io.h).
#include "frame_io.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace remote_server {

// Converts frame headers and little-endian payload fields to and from bytes, and moves whole
// buffers over a socket. Both transfer loops continue after partial transfers, so callers see
// either the full length or false. The field readers tolerate short payloads and the writers grow
// theirs, which lets callers build answers field by field.
std::vector<uint8_t> encodeHeader(const Header& header) {
    std::vector<uint8_t> bytes(kHeaderSize, 0);
    put32(bytes, 0, header.tag);
    put16(bytes, 4, header.length);
    bytes[6] = header.type;
    return bytes;
}

// The caller must supply at least seven readable bytes; the eighth header byte is not looked at.
Header decodeHeader(const uint8_t* bytes) {
    Header header;
    header.tag = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                 uint32_t(bytes[3]) << 24;
    header.length = uint16_t(bytes[4] | bytes[5] << 8);
    header.type = bytes[6];
    return header;
}

bool sendAll(int socket, const uint8_t* data, std::size_t length) {
    while (length > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the process.
        const ssize_t sent = ::send(socket, data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        length -= std::size_t(sent);
    }
    return true;
}

bool receiveExactly(int socket, uint8_t* data, std::size_t length, const std::atomic<bool>& stop) {
    while (length > 0) {
        if (stop) return false;
        pollfd entry{socket, POLLIN, 0};
        // The 10 ms timeout bounds how long a stop request goes unnoticed while the peer is
        // silent.
        const int ready = ::poll(&entry, 1, 10);
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        const ssize_t got = ::recv(socket, data, length, 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A return of 0 is the peer's orderly close, which fails even if part of the data has
        // arrived.
        if (got <= 0) return false;
        data += got;
        length -= std::size_t(got);
    }
    return true;
}

// A field that does not fit whole reads as 0, so callers that must tell it from a real 0 check the
// size themselves.
uint16_t le16(const std::vector<uint8_t>& b, std::size_t at) {
    return at + 2 <= b.size() ? uint16_t(b[at] | b[at + 1] << 8) : 0;
}

uint32_t le32(const std::vector<uint8_t>& b, std::size_t at) {
    return at + 4 <= b.size() ? uint32_t(le16(b, at)) | uint32_t(le16(b, at + 2)) << 16 : 0;
}

// Growing fills any gap with zeros; bytes already present beyond the field are kept.
void put16(std::vector<uint8_t>& b, std::size_t at, uint16_t value) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = uint8_t(value);
    b[at + 1] = uint8_t(value >> 8);
}

void put32(std::vector<uint8_t>& b, std::size_t at, uint32_t value) {
    put16(b, at, uint16_t(value));
    put16(b, at + 2, uint16_t(value >> 16));
}

}  // namespace remote_server
