// The messages between the simulated USB driver's client (socketUsbDriver) and its server
// (outside/usbsim), over a Unix stream socket. Every message is {u32 le length of the rest,
// u8 kind, body}; texts are {u16 le length, bytes}.
//
// One socket connection per opened file (or per enumeration): the client sends requests one at
// a time and waits for the matching answer; the server also pushes the transfers of a started
// pipe (kData) at any time, so the client reads its socket on a thread of its own.
//
//   kEnumerate  class text                 -> kEnumerated u8 ok, u16 n, n x {u8 has id, path, id}
//   kOpen       path text                  -> kOpened u8 ok
//   kIoControl  u32 code, input bytes      -> kIoControlled u8 ok, output bytes
//   kWrite      bytes                      -> kWritten u8 ok
//                                             kData bytes (pushed, started pipes only)
// The client keeps the start input's event handles to itself: they name objects of its own
// process, so it sends the start without input and signals them when data comes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace layers::usb::wire {

enum Kind : uint8_t {
    kEnumerate = 1,
    kOpen = 2,
    kIoControl = 3,
    kWrite = 4,
    kEnumerated = 0x81,
    kOpened = 0x82,
    kIoControlled = 0x83,
    kWritten = 0x84,
    kData = 0x90,
};

// Messages larger than this are refused (a telegram is at most 6 + 65,535 bytes).
inline constexpr uint32_t kMaxMessage = 1u << 20;

struct Message {
    uint8_t kind = 0;
    std::vector<uint8_t> body;
};

// Sends one message; false when the socket failed.
bool send(int fd, uint8_t kind, std::span<const uint8_t> body);
// Receives one whole message; none at end of stream, on a socket error or a message too large.
std::optional<Message> receive(int fd);

void putText(std::vector<uint8_t>& out, const std::string& text);
// Reads a text at `pos` and moves past it; none when the body is too short.
std::optional<std::string> takeText(std::span<const uint8_t> body, size_t& pos);

}  // namespace layers::usb::wire
