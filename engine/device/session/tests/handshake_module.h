// The module's side of the secured session for the session and device tests: it accepts
// transport opens with ample credit, answers the seed request and the tool's context as
// configured, keeps the context it received, and answers each instruction through
// `onInstruction` (plain bytes in and out; it encrypts and decrypts at the data level).
// `answer` is a TransportStack script.
#pragma once
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "session_cipher.h"

namespace brastle::testing {

class HandshakeModule {
  public:
    using Bytes = std::vector<uint8_t>;
    static constexpr uint8_t kSeed[4] = {0x5E, 0xED, 0x01, 0x02};

    std::vector<Bytes> answer(const Bytes& m) {
        std::lock_guard guard(lock_);
        if (m.size() == 5 && m[0] == 0x01) {
            toolId_ = m[1];
            connections_[moduleId()] = Connection{m[1], false, 0, 0};
            return {{0x02, moduleId(), m[1], 255, 1, 5}};
        }
        if (m.size() < 4 || (m[0] & 0x1F) != 3 || !connections_.count(m[1])) return {};
        Connection& connection = connections_[m[1]];
        toolId_ = connection.toolId;
        const Bytes payload(m.begin() + 3, m.end());
        // The credit the tool spent on this message is granted back with the next reply.
        connection.owed += static_cast<uint8_t>((payload.size() + 12) / 16);
        if (!connection.open && payload.size() >= 2 && payload[0] == 1 && payload[1] == 1) {
            if (!seedReply) return {};
            return {data(*seedReply)};
        }
        if (!connection.open && payload.size() >= 2 && payload[0] == 1 && payload[1] == 3) {
            receivedContext_ = decrypt(Bytes(payload.begin() + 2, payload.end()), contextLevel_);
            if (!contextReply) return {};
            connection.open = (*contextReply)[1] == 4;
            return {data(*contextReply)};
        }
        if (!connection.open) return {};
        const Bytes instruction = decrypt(payload, dataLevel_);
        instructions_.push_back(instruction);
        std::vector<Bytes> replies;
        if (onInstruction)
            for (const Bytes& reply : onInstruction(instruction))
                replies.push_back(data(encrypt(reply, dataLevel_)));
        return replies;
    }
    // A transport data message from the module on the connection last answered or opened.
    Bytes data(const Bytes& payload) {
        std::lock_guard guard(lock_);
        Connection& connection = connections_[moduleId()];
        Bytes message = {static_cast<uint8_t>(connection.sequence++ << 5 | 3), toolId_,
                         connection.owed};
        connection.owed = 0;
        message.insert(message.end(), payload.begin(), payload.end());
        return message;
    }
    Bytes seedReplyAt(uint8_t contextLevel, uint8_t dataLevel) {
        contextLevel_ = contextLevel;
        dataLevel_ = dataLevel;
        return {0, 2, contextLevel, dataLevel, kSeed[0], kSeed[1], kSeed[2], kSeed[3]};
    }
    // Answers at `level` for both with `context` as the module's context.
    void accept(uint8_t level, const Bytes& context) {
        seedReply = seedReplyAt(level, level);
        contextReply = contextReplyOf(context);
    }
    Bytes contextReplyOf(const Bytes& context) {
        Bytes reply = {0, 4};
        const Bytes encrypted = encrypt(context, contextLevel_);
        reply.insert(reply.end(), encrypted.begin(), encrypted.end());
        return reply;
    }
    static Bytes encrypt(const Bytes& plain, uint8_t level) {
        if (level == 0) return plain;
        Bytes buffer(plain.size() + 16, 0);
        std::copy(plain.begin(), plain.end(), buffer.begin());
        uint32_t length = 0;
        cipherEncrypt(buffer.data(), static_cast<uint32_t>(plain.size()),
                      static_cast<uint32_t>(buffer.size()), &length, kSeed, 4, readCipherSetting());
        buffer.resize(length);
        return buffer;
    }
    static Bytes decrypt(Bytes cipher, uint8_t level) {
        if (level == 0) return cipher;
        uint32_t length = 0;
        cipherDecrypt(cipher.data(), static_cast<uint32_t>(cipher.size()), &length, kSeed, 4,
                      readCipherSetting());
        cipher.resize(length);
        return cipher;
    }
    Bytes receivedContext() {
        std::lock_guard guard(lock_);
        return receivedContext_;
    }
    std::vector<Bytes> instructions() {
        std::lock_guard guard(lock_);
        return instructions_;
    }
    uint8_t moduleId() const { return static_cast<uint8_t>(0x40 + toolId_ % 64); }
    uint8_t toolId() const {
        std::lock_guard guard(lock_);
        return toolId_;
    }
    uint8_t dataLevel() const {
        std::lock_guard guard(lock_);
        return dataLevel_;
    }

    std::optional<Bytes> seedReply;
    std::optional<Bytes> contextReply;
    std::function<std::vector<Bytes>(const Bytes&)> onInstruction;

  private:
    struct Connection {
        uint8_t toolId;
        bool open;
        uint8_t sequence;
        uint8_t owed = 0;
    };
    mutable std::recursive_mutex lock_;
    std::map<uint8_t, Connection> connections_;
    uint8_t toolId_ = 0;
    uint8_t contextLevel_ = 0;
    uint8_t dataLevel_ = 0;
    Bytes receivedContext_;
    std::vector<Bytes> instructions_;
};

}  // namespace brastle::testing
