// ModuleProtocol: the simulated module's transport, session and instruction handling as a
// state machine without I/O. Fed each received transport message with the time, it queues
// the messages to send and when they are due; the caller takes the due ones and sends them.
// A data message's sequence number and credit grant are written when it is taken, so a
// delayed reply carries the state of the moment it leaves.
//
// Transport, as the responder: open requests are answered as the handshake says (connection
// ids 1..127, several at once); data messages are checked for sequence (a duplicate is
// ignored, another wrong number drops the connection with a close message); the blocks
// received are granted back on the next message, and a message not answered at once is
// acknowledged by a header-only message 250 ms later (10 ms past 127 blocks), unless a reply
// carried the grant first, so the tool's credit and window never run dry; a
// header-only message (keep-alive) is answered with one at once. The module sends whatever credit
// the tool granted it and runs no timers of its own.
//
// Session: seed request -> seed reply; tool context -> decrypted and kept, then the remote
// context, a refusal or nothing; afterwards every message is an instruction at the data
// level. Levels other than 0 and 1 are announced as scripted but the module itself then
// sends and reads plain bytes. An instruction is answered by the first expectation of the
// script that takes it, else by the instruction handler when one is set (a module model that
// serves its own memory, parameters and operations), else with the unscripted negative reply.
//
// Not thread-safe: the caller serialises every call.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cipher_setting.h"
#include "vornmodule/observed.h"
#include "vornmodule/script.h"

namespace vornmodule {

class ModuleProtocol {
  public:
    // Transport payload the network frame can carry (1783 less the 3-byte header).
    static constexpr size_t kMaxPayload = 1780;

    // The replies to an instruction the script does not take, each a whole message ([1][id]
    // payload for a final reply, ...); none to leave it unanswered. Called with the caller's
    // serialisation held.
    using InstructionHandler = std::function<std::vector<Bytes>(const Instruction&)>;

    explicit ModuleProtocol(const brastle::CipherSetting& setting) : setting_(setting) {}

    void setHandshake(Handshake handshake) { handshake_ = std::move(handshake); }
    void expect(Expectation expectation) { expectations_.push_back(std::move(expectation)); }
    void setInstructionHandler(InstructionHandler handler) { handler_ = std::move(handler); }

    void receive(const uint8_t* message, size_t length, uint64_t nowMs);
    // A frame on the bus: the transport mark, the count of padding bytes at its end, the
    // message, the padding; frames without the mark are no transport messages.
    static bool isTransportFrame(const Bytes& frame);
    // Takes the message out of a transport frame; other frames are ignored.
    void receiveFrame(const Bytes& frame, uint64_t nowMs);
    // The frame that carries `message` (at least 9 bytes).
    static Bytes frameOf(const Bytes& message);
    // Queues a close message to every connection and forgets them.
    void closeAll(uint64_t nowMs);
    // Forgets every connection and what was queued, sending nothing (a module that restarts).
    void dropAll();

    // The next message due at `nowMs`, taken from the queue; none when nothing is due.
    std::optional<Bytes> takeDue(uint64_t nowMs);
    // When the earliest queued message is due.
    std::optional<uint64_t> nextDue() const;

    const Observed& observed() const { return observed_; }
    void noteError(std::string error) { observed_.errors.push_back(std::move(error)); }
    void noteNameZeroRead() { ++observed_.nameZeroReads; }
    size_t openConnections() const { return connections_.size(); }

  private:
    enum class Stage { Seeding, Contexting, Open, Refused };
    struct Connection {
        uint8_t toolId = 0;
        uint8_t expected = 0;
        uint8_t last = 0;
        bool heard = false;
        uint8_t sendSequence = 0;
        uint32_t grant = 0;  // blocks received and not yet granted back
        Stage stage = Stage::Seeding;
        uint8_t contextLevel = 0;
        uint8_t dataLevel = 0;
        std::array<uint8_t, 4> seed{};
    };
    struct Outgoing {
        bool control = false;    // sent as it stands (open response, close)
        uint8_t connection = 0;  // the module's id of a data message's connection
        Bytes bytes;
        bool grantOnly = false;  // dropped when another message carried the credit first
    };

    void receiveData(const uint8_t* message, size_t length, uint64_t nowMs);
    void receiveOpen(uint8_t toolId, uint64_t nowMs);
    // Returns whether an answer went into the queue for now.
    bool receiveSession(uint8_t id, Connection& c, const uint8_t* data, size_t length,
                        uint64_t nowMs);
    bool receiveInstruction(uint8_t id, Connection& c, const Bytes& plain, uint64_t nowMs);
    void queueData(uint64_t dueMs, uint8_t connection, Bytes payload);
    void queueControl(uint64_t dueMs, Bytes message);
    std::optional<Bytes> encrypt(uint8_t level, const Connection& c, const Bytes& plain);
    std::optional<Bytes> decrypt(uint8_t level, const Connection& c, const uint8_t* data,
                                 size_t length);
    uint8_t newConnectionId() const;

    brastle::CipherSetting setting_;
    Handshake handshake_;
    std::vector<Expectation> expectations_;
    InstructionHandler handler_;
    std::map<uint8_t, Connection> connections_;
    std::multimap<uint64_t, Outgoing> queue_;
    Observed observed_;
};

}  // namespace vornmodule
