// Socket helpers of the remote API link (IPv4 stream sockets). Results are 0 or the socket
// error number (errno); kPeerClosed when the peer closed the stream, kTimedOut when the
// bytes did not come in time.
#pragma once

#include <cstdint>
#include <string>

namespace kavolib::remote::net {

inline constexpr int32_t kPeerClosed = 10101;
inline constexpr int32_t kTimedOut = 10060;
inline constexpr int32_t kUnresolved = 11001;

// Connects to host:port with Nagle's algorithm off. The host is a dotted address or a name;
// an unresolvable name prints "Unable to resolve server: <host>" and fails. A refused
// connection is tried again every kConnectRetryMs (clock time) until kConnectRefusedMs have
// passed, and a host that does not answer at all fails when they have; any other error
// fails at once. *socket receives the connected socket.
int32_t connectTo(const std::string& host, uint16_t port, int32_t* socket);

// Sends all bytes.
int32_t sendAll(int32_t socket, const uint8_t* data, uint32_t length);
// Receives exactly `length` bytes; gives up when `timeoutMs` of real time pass without the
// bytes being complete (kForever waits without limit). Real time, not the clock: this bounds
// a peer that stalls inside a frame, so that a caller waiting for a claimed answer is
// released even while a test holds the clock still.
int32_t receiveExactly(int32_t socket, uint8_t* data, uint32_t length, uint32_t timeoutMs);
// Reads and drops `length` bytes, as receiveExactly.
int32_t discard(int32_t socket, uint32_t length, uint32_t timeoutMs);
// 1 readable (or closed by the peer), 0 not within `ms` real milliseconds, -1 error.
int32_t waitReadable(int32_t socket, uint32_t ms);
// Shuts the socket down both ways; the descriptor stays allocated until closeSocket.
void shutdownSocket(int32_t socket);
void closeSocket(int32_t socket);

}  // namespace kavolib::remote::net
