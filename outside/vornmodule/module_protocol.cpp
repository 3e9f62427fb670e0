/*
 * Plays the module's end of a connection-based transport without a bus or clock of its own: the
 * caller passes in messages and the time, and collects what is due. A data message has its
 * sequence number checked and its credit added up, then drives a seed and context handshake, after
 * which instructions are answered from a script, a handler or a default refusal. Answers wait in a
 * queue ordered by due time. Counts and errors gather in observed_.
 */
#include "vornmodule/module_protocol.h"

#include <string>

#include "session_cipher.h"

namespace vornmodule {
namespace {

constexpr uint8_t kOpenRequest = 0x01;
constexpr uint8_t kOpenResponse = 0x02;
constexpr uint8_t kClose = 0x04;
constexpr uint8_t kAccepted = 1;
constexpr uint8_t kSessionRequest = 0x01;
constexpr uint8_t kSeedRequest = 0x01;
constexpr uint8_t kSeedReply = 0x02;
constexpr uint8_t kToolContext = 0x03;
constexpr uint8_t kContextReply = 0x04;
constexpr uint8_t kRefused = 0x05;
constexpr uint32_t kSeedLength = 4;
constexpr uint64_t kGrantMs = 250;
constexpr uint64_t kSoonGrantMs = 10;
constexpr uint8_t kFrameMark = 0x81;
constexpr size_t kMinFrame = 9;

// Credit counts 16-byte blocks of payload, rounded up, without the 3-byte header: (length - 3 +
// 15) / 16. A message of 7 or 19 bytes costs 1, one of 20 bytes costs 2, a bare header 0.
uint32_t blockCount(size_t length) {
    return uint32_t((length + 12) / 16);
}

}  // namespace

void ModuleProtocol::receive(const uint8_t* message, size_t length, uint64_t nowMs) {
    if (length < 2) return;
    const uint8_t kind = message[0];
    // Data is told by the low two bits alone, because the top three bits of this byte hold the
    // sequence number: 0x03, 0x23 and 0x43 are all data.
    if ((kind & 3) == 3 && length >= 3) {
        receiveData(message, length, nowMs);
    } else if (kind == kOpenRequest && length >= 5) {
        receiveOpen(message[1], nowMs);
    } else if (kind == kClose) {
        if (connections_.erase(message[1]) > 0) ++observed_.closes;
    }
}

bool ModuleProtocol::isTransportFrame(const Bytes& frame) {
    // The second byte counts the padding at the end. At least one message byte must remain, which
    // keeps the subtraction in receiveFrame from wrapping.
    return frame.size() >= 2 && frame[0] == kFrameMark && frame.size() > size_t(frame[1]) + 2;
}

void ModuleProtocol::receiveFrame(const Bytes& frame, uint64_t nowMs) {
    if (!isTransportFrame(frame)) return;
    receive(frame.data() + 2, frame.size() - 2 - frame[1], nowMs);
}

Bytes ModuleProtocol::frameOf(const Bytes& message) {
    // A 3-byte message gets a padding count of 4, so the frame has 2 + 3 + 4 = 9 bytes; from 7
    // bytes up the count is 0.
    Bytes frame{kFrameMark, uint8_t(message.size() < 7 ? 7 - message.size() : 0)};
    frame.insert(frame.end(), message.begin(), message.end());
    if (frame.size() < kMinFrame) frame.resize(kMinFrame, 0);
    return frame;
}

void ModuleProtocol::receiveOpen(uint8_t toolId, uint64_t nowMs) {
    ++observed_.opens;
    const Handshake& h = handshake_;
    if (h.open == Answer::Ignore) return;
    uint8_t id = 0, status = h.refusalStatus;
    // A refusal goes out with id 0, which newConnectionId uses for "none free" and so is never a
    // real connection.
    if (h.open == Answer::Reply) {
        id = newConnectionId();
        if (id == 0) {
            observed_.errors.push_back("no free connection id");
            return;
        }
        status = kAccepted;
        Connection c;
        c.toolId = toolId;
        connections_[id] = c;
        ++observed_.accepted;
    }
    queueControl(nowMs, {kOpenResponse, id, toolId, h.credit, status, h.window});
}

uint8_t ModuleProtocol::newConnectionId() const {
    for (uint8_t id = 1; id < 128; ++id)
        if (!connections_.count(id)) return id;
    return 0;
}

void ModuleProtocol::receiveData(const uint8_t* message, size_t length, uint64_t nowMs) {
    const uint8_t id = message[1];
    auto found = connections_.find(id);
    if (found == connections_.end()) {
        observed_.errors.push_back("data for connection " + std::to_string(id) +
                                   ", which is not open");
        return;
    }
    Connection& c = found->second;
    const uint8_t sequence = message[0] >> 5;
    // Numbers run from 0 to 7 and wrap. A keep-alive uses one up too, so this comes before the
    // length check.
    if (sequence == c.expected) {
        c.last = sequence;
        c.expected = uint8_t((sequence + 1) % 8);
        c.heard = true;
        c.grant += blockCount(length);
    } else if (c.heard && sequence == c.last) {
        // A repeat of the last accepted number earns no credit and is not acted on again. Without
        // heard, last could match before a first message had been accepted.
        ++observed_.duplicates;
        return;
    } else {
        ++observed_.sequenceErrors;
        // The close names the tool's own id, and is queued before the erase because c refers into
        // the erased entry.
        queueControl(nowMs, {kClose, c.toolId});
        connections_.erase(found);
        return;
    }
    if (length == 3) {
        ++observed_.keepAlives;
        queueData(nowMs, id, {});
        return;
    }
    // Without an answer to carry the credit back, a header-only message does, soon (as the
    // tool's transport times its own grants), unless another message took it meanwhile.
    if (!receiveSession(id, c, message + 3, length - 3, nowMs))
        queue_.emplace(nowMs + (c.grant > 127 ? kSoonGrantMs : kGrantMs),
                       Outgoing{false, id, {}, true});
}

// Returns true when an answer is queued for right now and can carry the credit; on false,
// receiveData queues a grant of its own. Once the stage is Open, each payload is taken as an
// instruction, so a seed request is no longer recognized.
bool ModuleProtocol::receiveSession(uint8_t id, Connection& c, const uint8_t* data, size_t length,
                                    uint64_t nowMs) {
    const Handshake& h = handshake_;
    if (c.stage == Stage::Open) {
        const auto plain = decrypt(c.dataLevel, c, data, length);
        if (!plain) return false;
        return receiveInstruction(id, c, *plain, nowMs);
    }
    if (length >= 4 && data[0] == kSessionRequest && data[1] == kSeedRequest) {
        ++observed_.seedRequests;
        observed_.requestedLevels.push_back(data[2]);
        if (!h.answerSeed) return false;
        // The handshake can dictate either level; otherwise both follow the one the tool asked
        // for. The context exchange uses the first, instructions and their replies the second.
        c.contextLevel = h.contextLevel.value_or(data[2]);
        c.dataLevel = h.dataLevel.value_or(data[2]);
        c.seed = h.seed;
        c.stage = Stage::Contexting;
        Bytes reply{0x00, kSeedReply, c.contextLevel, c.dataLevel};
        reply.insert(reply.end(), c.seed.begin(), c.seed.end());
        if (h.seedReplyLength < reply.size()) reply.resize(h.seedReplyLength);
        queueData(nowMs, id, std::move(reply));
        return true;
    }
    if (length >= 2 && data[0] == kSessionRequest && data[1] == kToolContext &&
        c.stage == Stage::Contexting) {
        const auto context = decrypt(c.contextLevel, c, data + 2, length - 2);
        if (!context) return false;
        observed_.toolContexts.push_back(*context);
        // The stage stays at Contexting, so the tool can send its context again.
        if (h.context == Answer::Ignore) return false;
        if (h.context == Answer::Refuse) {
            c.stage = Stage::Refused;
            queueData(nowMs, id, {0x00, kRefused});
            return true;
        }
        auto sealed = encrypt(c.contextLevel, c, h.remoteContext);
        if (!sealed) return false;
        Bytes reply{0x00, kContextReply};
        reply.insert(reply.end(), sealed->begin(), sealed->end());
        if (reply.size() > kMaxPayload) {
            observed_.errors.push_back("the remote context does not fit a message");
            return false;
        }
        // Set only once the reply is sealed and known to fit, so that a failure above does not
        // leave a session open that the tool was never told about.
        c.stage = Stage::Open;
        ++observed_.sessionsOpened;
        queueData(nowMs, id, std::move(reply));
        return true;
    }
    observed_.errors.push_back("unexpected session message");
    return false;
}

bool ModuleProtocol::receiveInstruction(uint8_t id, Connection& c, const Bytes& plain,
                                        uint64_t nowMs) {
    if (plain.size() < 2) {
        observed_.errors.push_back("instruction shorter than 2 bytes");
        return false;
    }
    const uint8_t opcode = plain[0], request = plain[1];
    observed_.instructions.push_back({id, opcode, request, Bytes(plain.begin() + 2, plain.end())});
    std::vector<std::pair<uint32_t, Bytes>> replies;
    bool matched = false;
    // The first match in list order wins. Its messages are built before the erase destroys it, and
    // the break keeps the loop off the dead iterator. A match without replies still counts, so the
    // handler is not asked.
    for (auto e = expectations_.begin(); e != expectations_.end(); ++e) {
        if (!e->matches(opcode, plain.data() + 2, plain.size() - 2)) continue;
        replies = e->messagesFor(request);
        if (!e->repeats()) expectations_.erase(e);
        matched = true;
        break;
    }
    if (!matched && handler_) {
        replies.clear();
        for (Bytes& message : handler_(observed_.instructions.back()))
            replies.emplace_back(0, std::move(message));
        matched = true;
    }
    if (!matched) {
        ++observed_.unscripted;
        replies.emplace_back(
            0, Bytes{3, request, uint8_t(kUnscriptedCode >> 8), uint8_t(kUnscriptedCode & 0xFF)});
    }
    bool now = false;
    uint64_t due = nowMs;
    // Delays add up: 100 and then 50 at time 1000 make replies due at 1100 and 1150. A reply that
    // is skipped still delays those after it.
    for (auto& [delay, message] : replies) {
        due += delay;
        auto sealed = encrypt(c.dataLevel, c, message);
        if (!sealed) continue;
        if (sealed->size() > kMaxPayload) {
            observed_.errors.push_back("a reply does not fit a message");
            continue;
        }
        now |= due == nowMs;
        queueData(due, id, std::move(*sealed));
    }
    return now;
}

void ModuleProtocol::closeAll(uint64_t nowMs) {
    // These outlive the clear below, since control messages need no connection when taken; data
    // still waiting is passed over by takeDue.
    for (const auto& [id, c] : connections_) queueControl(nowMs, {kClose, c.toolId});
    connections_.clear();
}

// Unlike closeAll, tells the tool nothing and also discards what was waiting to be sent.
void ModuleProtocol::dropAll() {
    connections_.clear();
    queue_.clear();
}

void ModuleProtocol::queueData(uint64_t dueMs, uint8_t connection, Bytes payload) {
    queue_.emplace(dueMs, Outgoing{false, connection, std::move(payload)});
}

void ModuleProtocol::queueControl(uint64_t dueMs, Bytes message) {
    queue_.emplace(dueMs, Outgoing{true, 0, std::move(message)});
}

std::optional<uint64_t> ModuleProtocol::nextDue() const {
    if (queue_.empty()) return std::nullopt;
    return queue_.begin()->first;
}

std::optional<Bytes> ModuleProtocol::takeDue(uint64_t nowMs) {
    // Returns one message per call, so the caller repeats until it gets none; entries with nothing
    // left to send are discarded on the way.
    while (!queue_.empty() && queue_.begin()->first <= nowMs) {
        Outgoing out = std::move(queue_.begin()->second);
        queue_.erase(queue_.begin());
        if (out.control) {
            ++observed_.sent;
            return std::move(out.bytes);
        }
        auto found = connections_.find(out.connection);
        if (found == connections_.end()) continue;  // closed while the reply waited
        Connection& c = found->second;
        if (out.grantOnly && c.grant == 0) continue;
        // The header is built now, not when queuing, so that numbers follow the order of sending
        // and the credit is current. Its byte holds 255 at most: of 300 owed, 255 go now and 45
        // stay for a later message.
        Bytes message{uint8_t(c.sendSequence << 5 | 3), c.toolId,
                      uint8_t(c.grant > 255 ? 255 : c.grant)};
        c.grant -= message[2];
        c.sendSequence = uint8_t((c.sendSequence + 1) % 8);
        message.insert(message.end(), out.bytes.begin(), out.bytes.end());
        ++observed_.sent;
        return message;
    }
    return std::nullopt;
}

std::optional<Bytes> ModuleProtocol::encrypt(uint8_t level, const Connection& c,
                                             const Bytes& plain) {
    if (level != 1 || plain.empty()) return plain;
    Bytes buffer(plain);
    // The cipher works in place and may need more room than the plain text, so the buffer is grown
    // first and cut to the reported length afterwards.
    buffer.resize(brastle::cipherLength(uint32_t(plain.size())));
    uint32_t length = 0;
    const int32_t result =
        brastle::cipherEncrypt(buffer.data(), uint32_t(plain.size()), uint32_t(buffer.size()),
                               &length, c.seed.data(), kSeedLength, setting_);
    if (result != brastle::kCipherOk) {
        observed_.errors.push_back("encryption failed with " + std::to_string(result));
        return std::nullopt;
    }
    buffer.resize(length);
    return buffer;
}

std::optional<Bytes> ModuleProtocol::decrypt(uint8_t level, const Connection& c,
                                             const uint8_t* data, size_t length) {
    Bytes buffer(data, data + length);
    if (level != 1) return buffer;
    uint32_t plain = 0;
    const int32_t result = brastle::cipherDecrypt(buffer.data(), uint32_t(buffer.size()), &plain,
                                                  c.seed.data(), kSeedLength, setting_);
    if (result != brastle::kCipherOk) {
        observed_.errors.push_back("decryption failed with " + std::to_string(result));
        return std::nullopt;
    }
    // Bytes left past the plain text would otherwise count as instruction arguments and spoil the
    // match.
    buffer.resize(plain);
    return buffer;
}

}  // namespace vornmodule
