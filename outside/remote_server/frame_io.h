// Frames of the remote API link on a socket, for the server stand-in: the header fields,
// whole sends, and receives that give up when the connection is asked to stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace remote_server {

inline constexpr uint32_t kHeaderSize = 8;
inline constexpr uint8_t kMessage = 1, kKeepAlive = 2, kClose = 3;

struct Header {
    uint32_t tag = 0;
    uint16_t length = 0;
    uint8_t type = 0;
};

std::vector<uint8_t> encodeHeader(const Header& header);
Header decodeHeader(const uint8_t* bytes);

bool sendAll(int socket, const uint8_t* data, std::size_t length);
// Receives exactly `length` bytes; false on error, peer close or a stop request.
bool receiveExactly(int socket, uint8_t* data, std::size_t length, const std::atomic<bool>& stop);

// Little-endian fields of a payload.
uint16_t le16(const std::vector<uint8_t>& b, std::size_t at);
uint32_t le32(const std::vector<uint8_t>& b, std::size_t at);
void put16(std::vector<uint8_t>& b, std::size_t at, uint16_t value);
void put32(std::vector<uint8_t>& b, std::size_t at, uint32_t value);

}  // namespace remote_server
