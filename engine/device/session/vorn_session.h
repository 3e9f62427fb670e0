// VornSession: the session layer. It opens one transport connection, runs the handshake and
// then encrypts every outgoing instruction message and decrypts every incoming one.
//
// Handshake (transport payloads; byte 0 of a received message is not examined):
//   sent      seed request    [01][01][level][level]
//   received  seed reply      [..][02][context level][data level][seed 4 bytes]
//   sent      local context   [01][03][tool context encrypted at the context level]
//   received  context reply   [..][04][remote context encrypted at the context level]
//   received  refusal         [..][05]
// Each reply is awaited up to 15000 ms on base::clock(). A refusal only marks the session
// closed: the waiting step still ends by its time-out. A seed reply shorter than 8 bytes is
// ignored. The remote context is kept whole up to getMaxDataSize bytes; a longer one is
// ignored. Every failure after the transport opened closes the connection with a close message
// before the error reaches the caller.
//
// Level 0 copies the bytes, level 1 is the session cipher keyed with the seed and the
// installation's cipher setting (cipher_setting.h); another level raises E_INVALIDARG.
//
// Threads: open, close and sendGuaranteed on the caller's thread; DataReceived and
// transportClosed on the dispatcher's thread. The state lock guards the state, seed, levels and
// the remote context.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "layer_interfaces.h"
#include "message_manager.h"
#include "session_service.h"
#include "win/handle.h"

namespace brastle {

class VornSession : public SessionService, public TransportListener, public CMessageManager {
  public:
    enum State : int32_t {
        kCreated = 0,
        kClosed = 1,
        kOpen = 3,
        kSeedRequested = 4,
        kSeeded = 5,
        kContextSent = 6,
        kContextReceived = 7,
    };
    static constexpr uint32_t kReplyWaitMs = 15000;
    static constexpr int32_t kMsgOpened = 62;
    static constexpr int32_t kMsgClosed = 63;
    static constexpr int32_t kMsgOpenFail = 64;
    static constexpr int32_t kMsgEncryptionError = 65;
    static constexpr int32_t kMsgDecryptionError = 66;

    explicit VornSession(TransportService* transport);
    ~VornSession() override;

    void open(const uint8_t* toolContext, uint32_t length, uint8_t encryptionLevel,
              uint8_t noKeepAlive) override;
    void getRemoteContext(uint8_t* buffer, uint32_t size, uint32_t* length) override;
    void close(int16_t reason) override;
    void sendGuaranteed(const uint8_t* data, uint32_t length) override;
    uint32_t getMaxDataSize() const override;

    void DataReceived(uint8_t connectionId, const uint8_t* data, uint16_t length,
                      uint32_t timestamp, int32_t status) override;
    void transportClosed() override;

    void putMessageGroup(int32_t group) { group_ = group; }
    int32_t getMessageGroup() const { return group_; }
    void putDeviceAddress(uint16_t address) { deviceAddress_ = address; }
    int32_t state() const;

    // Level 0 copies; level 1 encrypts into a buffer of getMaxDataSize bytes.
    std::vector<uint8_t> EncryptByLevel(uint8_t level, const uint8_t* data, uint32_t length,
                                        const uint8_t* seed);
    // In place; returns the plaintext length.
    uint32_t DecryptByLevel(uint8_t level, uint8_t* data, uint32_t length, const uint8_t* seed);

  private:
    std::vector<uint8_t> LevelOneEncryption(const uint8_t* data, uint32_t length,
                                            const uint8_t* seed);
    uint32_t LevelOneDecryption(uint8_t* data, uint32_t length, const uint8_t* seed);
    void setState(int32_t state);
    // Waits for `event` (the seed or context reply) until `deadline` on base::clock().
    bool waitFor(bool& event, uint64_t deadline);
    void openHandshake();
    [[noreturn]] void failOpen(const char* posted, const char* raised);
    void postDiagnostic(int32_t identifier, const std::string& text, const char* function,
                        int32_t line, int32_t severity);
    void Messaging(int32_t messageId, int32_t status, const std::string& text);

    mutable std::mutex stateLock_;
    std::condition_variable changed_;
    bool seedEvent_ = false;
    bool contextEvent_ = false;
    int32_t state_ = kCreated;
    uint8_t seed_[4] = {};
    std::vector<uint8_t> remoteContext_;
    std::vector<uint8_t> localContext_;
    uint8_t requestedLevel_ = 1;
    uint8_t contextLevel_ = 0;
    uint8_t dataLevel_ = 0;
    int32_t lastStatus_ = 0;
    std::atomic<int32_t> group_{-1};
    uint16_t deviceAddress_ = 0;
};

}  // namespace brastle
