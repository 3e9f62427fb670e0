// A remote API server stand-in: listens on TCP, speaks the remote API link's frames (8-byte
// header: u32 tag, u16 payload length, u8 type 1 message / 2 keep-alive / 3 close, u8
// reserved) and answers each request by running the interface API itself, in this process,
// on whatever interface the configuration gives the served unit (the simulated interface in
// tests and the demo). Interpreter calls run to their end before the answer, which carries
// their final status, result and power state.
//
// For tests it counts what it receives and injects faults: a delay before answers, refusal
// of new connections, a close frame instead of the next answer, an oversized or a cut-short
// next answer, the next answer held back or stalled in its middle, and unsolicited frames.
//
// The link is plain and unauthenticated, as the client expects: listen on loopback unless
// the network is trusted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace remote_server {

struct Options {
    std::string address = "127.0.0.1";  // listening address
    uint16_t port = 0;                   // 0: an ephemeral port (see Server::port)
    // Serve this unit and application instead of the ones the client names ("" as named);
    // lets a client and the server share one configuration in one process.
    std::string unit;
    std::string application;
    uint32_t statusPollLimit = 100000;  // KavoGetStatus polls of one program
};

class Server {
public:
    explicit Server(Options options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Starts listening and accepting; false when the address cannot be bound.
    bool start();
    // Closes every connection and stops.
    void stop();
    uint16_t port() const;

    // ---- Faults ----
    void setAnswerDelayMs(uint32_t ms);
    // Stops listening: new connections are refused. listen() takes them again on the port.
    void refuse();
    bool listen();
    // The next request is answered by a close frame, and the connection ends.
    void closeOnNextRequest();
    // The next answer carries this many payload bytes (padding behind the real answer).
    void oversizeNextAnswer(uint16_t length);
    // The next answer is cut to this many payload bytes.
    void cutNextAnswer(uint16_t length);
    // The next answer's header is sent, then the server waits for releaseStall() before the
    // payload; stalled() tells that it is waiting.
    void stallNextAnswer();
    // The next answer is held back whole, header included, until releaseStall(); stalled()
    // tells that it is held.
    void holdNextAnswer();
    bool stalled() const;
    void releaseStall();
    // Sends a frame that answers no request (tag 0) on every connection.
    void sendUnsolicited(const std::vector<uint8_t>& payload);

    // ---- What it received ----
    uint32_t keepAlives() const;
    uint32_t closeFrames() const;
    uint32_t connections() const;
    // Opcodes of the requests, in order.
    std::vector<uint16_t> opcodes() const;
    void clearOpcodes();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace remote_server
