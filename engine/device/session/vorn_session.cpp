// VornSession; see vorn_session.h.
#include "vorn_session.h"

#include <algorithm>
#include <cstring>

#include "base/clock.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/variant.h"
#include "device/wnx_device.h"
#include "diagnostics.h"
#include "kernel/error_report.h"
#include "kernel/msg_constants.h"
#include "layer_messaging.h"
#include "session_cipher.h"
#include "session_error.h"

namespace brastle {

namespace {

constexpr LayerSource kSessionSource{"VornSession", ".\\VornSession", 826};
// Handshake messages carry this mark in byte 0 and one of the codes below in byte 1. The seed
// request and local context are sent; the seed reply, context reply and refusal are received.
constexpr uint8_t kHandshakeMark = 0x01;
constexpr uint8_t kSeedRequest = 0x01;
constexpr uint8_t kSeedReply = 0x02;
constexpr uint8_t kLocalContext = 0x03;
constexpr uint8_t kContextReply = 0x04;
constexpr uint8_t kRefused = 0x05;
// Mark, code, context level, data level and a 4-byte seed: 2 + 2 + 4 = 8 bytes.
constexpr uint32_t kSeedReplyLength = 8;

}  // namespace

VornSession::VornSession(TransportService* transport) : SessionService(transport) {}

VornSession::~VornSession() = default;

uint32_t VornSession::getMaxDataSize() const {
    if (!transport_) return 0;
    const uint32_t transportSize = transport_->getMaxDataSize();
    // A transport size below 2 gives 0, because the unsigned subtraction would otherwise wrap to a
    // huge size.
    return transportSize < 2 ? 0 : cipherMaxPlainLength(transportSize - 2);
}

int32_t VornSession::state() const {
    std::lock_guard guard(stateLock_);
    return state_;
}

// Changing the state wakes nobody: waitFor watches the event flags, not state_.
void VornSession::setState(int32_t state) {
    std::lock_guard guard(stateLock_);
    state_ = state;
}

// Used by open and close, which pass their own function name, line and severity. Cipher failures
// go through Messaging instead, which has a fixed source and carries a link status.
void VornSession::postDiagnostic(int32_t identifier, const std::string& text, const char* function,
                                 int32_t line, int32_t severity) {
    postWithDeviceAddress(*this, identifier, group_, deviceAddress_, text, function,
                          ".\\VornSession", line, severity);
}

void VornSession::Messaging(int32_t messageId, int32_t status, const std::string& text) {
    postLayerMessage(*this, kSessionSource, group_, messageId, status, 1, text);
}

// Waits for one of the flags that DataReceived sets under stateLock_, and clears it on success so
// that it serves one wait. The flag is tested before the clock, so a reply that has already
// arrived counts even when the deadline has passed. The loop is needed because each wait covers
// just a slice and may also wake for the other event.
bool VornSession::waitFor(bool& event, uint64_t deadline) {
    std::unique_lock guard(stateLock_);
    while (!event) {
        const uint64_t now = base::clock().monotonicMs();
        if (now >= deadline) return false;
        changed_.wait_for(guard, base::clock().waitSlice(deadline - now));
    }
    event = false;
    return true;
}

// Posts one text and raises the other. The raise passes through the catch in open, which closes
// the transport connection and posts its general failure, so a handshake that fails here posts two
// messages.
void VornSession::failOpen(const char* posted, const char* raised) {
    postDiagnostic(kMsgOpenFail, posted, "VornSession::open()", __LINE__, MSGSEV_ERROR);
    raise(E_FAIL, raised);
}

// Checks everything it can before touching the transport, then opens the connection and runs the
// handshake on the caller's thread. The length limit here applies to the plain context;
// openHandshake checks the encrypted one again.
void VornSession::open(const uint8_t* toolContext, uint32_t length, uint8_t encryptionLevel,
                       uint8_t noKeepAlive) {
    if (!transport_) raise(E_FAIL, "VornSession::open(), no transport layer object.");
    if (!listener_) raise(E_FAIL, "VornSession::open(), no session listener.");
    if (!toolContext || length < 1) raise(E_INVALIDARG, "VornSession::open(), no tool context");
    if (length > getMaxDataSize())
        raise(E_INVALIDARG, "VornSession::open(), tool context is too long.");

    // Stands outside the try block: if this fails there is no connection to close. It receives the
    // addresses of both ids, which later sends, the close and the check in DataReceived rely on.
    transport_->open(this, &localId_, &remoteId_, noKeepAlive);
    try {
        {
            std::lock_guard guard(stateLock_);
            localContext_.assign(toolContext, toolContext + length);
            requestedLevel_ = encryptionLevel;
            // Clears flags left by an earlier open before the seed request goes out, so that an
            // old reply cannot end a new wait.
            seedEvent_ = false;
            contextEvent_ = false;
        }
        openHandshake();
    } catch (...) {
        try {
            transport_->close(remoteId_, -1);
        } catch (...) {
            // The open's own failure is what the caller learns.
        }
        postDiagnostic(kMsgOpenFail, "Unexpected failure. Failed to open vorn session\n",
                       "VornSession::open()", __LINE__, MSGSEV_ERROR);
        throw;
    }
}

// Moves state_ from kSeedRequested through kContextSent to kOpen, while DataReceived supplies the
// steps between: kSeeded and kContextReceived. Each wait first checks that its event came and then
// that the state is the expected one, since a refusal may change the state after the event was
// set.
void VornSession::openHandshake() {
    // Set before sending, because the reply may arrive before the send returns and its kSeeded
    // must not be overwritten. It also takes a session that was open off the data path in
    // DataReceived.
    setState(kSeedRequested);
    // The requested level is sent twice, matching the two levels of the reply, one for the context
    // and one for data. The levels actually used are those in the reply.
    const uint8_t request[4] = {kHandshakeMark, kSeedRequest, requestedLevel_, requestedLevel_};
    // Each wait counts from its request, however long the sending takes.
    uint64_t deadline = base::clock().monotonicMs() + kReplyWaitMs;
    transport_->sendGuaranteed(remoteId_, request, sizeof request);
    if (!waitFor(seedEvent_, deadline)) {
        failOpen("Error - didn't get a seed response.\n",
                 "VornSession::Open() FAILED. Didn't get a receiver response.");
    }
    if (state() != kSeeded) {
        failOpen("State is not SEEDED after receiving seed response.\n",
                 "VornSession::Open() FAILED. Didn't get a Seed Response.");
    }

    uint8_t seed[4];
    uint8_t contextLevel = 0;
    {
        // Copies the seed and level under the lock, since DataReceived writes them, and encrypts
        // with the copies once the lock is released.
        std::lock_guard guard(stateLock_);
        std::memcpy(seed, seed_, sizeof seed);
        contextLevel = contextLevel_;
    }
    std::vector<uint8_t> encrypted;
    try {
        encrypted = EncryptByLevel(contextLevel, localContext_.data(),
                                   static_cast<uint32_t>(localContext_.size()), seed);
    } catch (...) {
        postDiagnostic(kMsgOpenFail, "Encryption error encrypting the local context.\n",
                       "VornSession::open()", __LINE__, MSGSEV_ERROR);
        throw;
    }
    if (encrypted.empty()) {
        failOpen("Encryption error encrypting the local context.\n",
                 "VornSession::open(), encrypt tool context failed.");
    }
    if (encrypted.size() > getMaxDataSize()) {
        failOpen("Encryption error encrypting the local context.\n",
                 "VornSession::open(), the encrypted tool context is too long.");
    }
    std::vector<uint8_t> message = {kHandshakeMark, kLocalContext};
    message.insert(message.end(), encrypted.begin(), encrypted.end());

    // Comes before the send for the same reason as the first state change: a quick context reply
    // sets kContextReceived, and setting kContextSent afterwards would lose it.
    setState(kContextSent);
    deadline = base::clock().monotonicMs() + kReplyWaitMs;
    transport_->sendGuaranteed(remoteId_, message.data(), static_cast<uint16_t>(message.size()));
    if (!waitFor(contextEvent_, deadline)) {
        // A refusal sets kClosed without setting contextEvent_, so it shows up here, once the wait
        // has run out, and gets its own text.
        if (state() == kClosed) {
            failOpen("FAILED. Received close msg instead of remote context receiver response.\n",
                     "VornSession::Open() FAILED. Received close msg instead of remote context "
                     "receiver response.");
        }
        failOpen("FAILED. Didn't get a remote context receiver response in time.\n",
                 "VornSession::Open() FAILED. Didn't get a remote context receiver response in "
                 "time.");
    }
    const int32_t reached = state();
    if (reached == kContextReceived) {
        // From here DataReceived treats messages as encrypted data for the listener instead of
        // handshake replies.
        setState(kOpen);
        postDiagnostic(kMsgOpened, "VORN Session opened/established successfully.\n",
                       "VornSession::open()", __LINE__, MSGSEV_INFORMATIONAL);
        return;
    }
    if (reached == kClosed) {
        failOpen("FAILED. Received close message instead of remote context.\n",
                 "VornSession::Open() FAILED. Received close message instead of remote context.");
    }
    failOpen("FAILED. Didn't get a remote context.\n",
             "VornSession::Open() FAILED. Didn't get a remote context.");
}

// The state becomes kClosed whether or not the transport's close succeeds, so messages no longer
// reach the listener. The closed message is posted just on success; a failure goes on to the
// caller.
void VornSession::close(int16_t reason) {
    if (!transport_) raise(E_FAIL, "VornSession::close(), no transport layer object.");
    try {
        transport_->close(remoteId_, reason);
    } catch (...) {
        setState(kClosed);
        throw;
    }
    setState(kClosed);
    postDiagnostic(kMsgClosed, "VORN Session closed.\n", "VornSession::close()", __LINE__,
                   MSGSEV_INFORMATIONAL);
}

// Copies the context received in the handshake. An empty context counts as a failure, and *length
// is written only on success: a 10-byte context with a buffer of 8 raises and leaves both outputs
// untouched.
void VornSession::getRemoteContext(uint8_t* buffer, uint32_t size, uint32_t* length) {
    std::lock_guard guard(stateLock_);
    if (!buffer || !length || remoteContext_.empty() || size < remoteContext_.size()) {
        raise(E_FAIL,
              "VornSession::getRemoteContext(), null data pointer or dataLength or ContextLength "
              "short.");
    }
    std::memcpy(buffer, remoteContext_.data(), remoteContext_.size());
    *length = static_cast<uint32_t>(remoteContext_.size());
}

// Encrypts with the data level and seed of the last seed reply, not with the level the caller
// asked for in open. Two bytes is the least an instruction message can have, its opcode and
// request id.
void VornSession::sendGuaranteed(const uint8_t* data, uint32_t length) {
    if (!data || length < 2)
        raise(E_INVALIDARG,
              "VornSession::sendGuaranteed(), null data pointer or invalid dataLength.");
    if (!transport_) raise(E_FAIL, "VornSession::sendGuaranteed(), no transport layer object.");
    uint8_t seed[4];
    uint8_t level = 0;
    {
        std::lock_guard guard(stateLock_);
        std::memcpy(seed, seed_, sizeof seed);
        level = dataLevel_;
    }
    const std::vector<uint8_t> encrypted = EncryptByLevel(level, data, length, seed);
    if (encrypted.empty()) raise(E_FAIL, "VornSession::sendGuaranteed(), encrypt data failed.");
    if (encrypted.size() > getMaxDataSize())
        raise(E_FAIL, "VornSession::sendGuaranteed(), the encrypted data is too long.");
    transport_->sendGuaranteed(remoteId_, encrypted.data(),
                               static_cast<uint16_t>(encrypted.size()));
}

// Serves two phases: until the state is kOpen, byte 1 selects a handshake step; afterwards the
// message is data for the listener. Decryption and the listener call happen without stateLock_, so
// the listener may call back into this session.
void VornSession::DataReceived(uint8_t connectionId, const uint8_t* data, uint16_t length,
                               uint32_t timestamp, int32_t status) {
    // Stored before the checks, so the status of a rejected message is kept too. The cipher
    // failure messages report it.
    lastStatus_ = status;
    if (connectionId != localId_)
        raise(E_FAIL, "VornSession::DataReceived(), connection ids do not match.");
    if (!data || length < 2) raise(E_FAIL, "VornSession::DataReceived(), no data received.");
    uint8_t seed[4];
    uint8_t level = 0;
    {
        std::unique_lock guard(stateLock_);
        if (state_ != kOpen) {
            switch (data[1]) {
                case kSeedReply:
                    if (length < kSeedReplyLength) return;  // too short: ignored
                    contextLevel_ = data[2];
                    dataLevel_ = data[3];
                    std::memcpy(seed_, data + 4, sizeof seed_);
                    state_ = kSeeded;
                    // Levels, seed, state and event change under one lock, so the thread woken in
                    // waitFor sees them all together.
                    seedEvent_ = true;
                    changed_.notify_all();
                    return;
                case kContextReply: {
                    std::vector<uint8_t> context(data + 2, data + length);
                    std::memcpy(seed, seed_, sizeof seed);
                    level = contextLevel_;
                    // The lock is dropped while decrypting, which may post messages and raise. If
                    // it raises, neither state nor event has changed and the open runs into its
                    // time-out.
                    guard.unlock();
                    // A reply of just mark and code is valid and skips the cipher, which treats
                    // zero length as an error. The open then succeeds with an empty remote
                    // context.
                    const uint32_t plain =
                        context.empty()
                            ? 0
                            : DecryptByLevel(level, context.data(),
                                             static_cast<uint32_t>(context.size()), seed);
                    // A context longer than this side can hold is ignored; the open then ends
                    // by its time-out.
                    if (plain > getMaxDataSize()) return;
                    // Decryption works in place, so the buffer is cut to the plain length.
                    context.resize(plain);
                    guard.lock();
                    remoteContext_ = std::move(context);
                    state_ = kContextReceived;
                    contextEvent_ = true;
                    changed_.notify_all();
                    return;
                }
                case kRefused:
                    state_ = kClosed;
                    return;
                default:
                    return;
            }
        }
        std::memcpy(seed, seed_, sizeof seed);
        level = dataLevel_;
    }
    // Without a listener the message is dropped before decryption, so it cannot raise a cipher
    // error.
    if (!listener_) return;
    std::vector<uint8_t> message(data, data + length);
    // Here the whole message is encrypted; unlike a context reply it has no two leading bytes to
    // skip.
    const uint32_t plain =
        DecryptByLevel(level, message.data(), static_cast<uint32_t>(message.size()), seed);
    listener_->DataReceived(message.data(), static_cast<uint16_t>(plain), timestamp, status);
}

// Runs on whichever thread the transport reports from, possibly one whose own send has just
// failed. No lock is held, so the listener is free to call this session.
void VornSession::transportClosed() {
    if (listener_) listener_->sessionClosed();
}

std::vector<uint8_t> VornSession::EncryptByLevel(uint8_t level, const uint8_t* data,
                                                 uint32_t length, const uint8_t* seed) {
    if (level == 0) return std::vector<uint8_t>(data, data + length);
    if (level == 1) return LevelOneEncryption(data, length, seed);
    raise(E_INVALIDARG, "Invalid encryption level passed.");
}

// Decrypts in place and returns the plain length; bytes beyond it are not part of the message.
// Level 0 leaves the data as it is.
uint32_t VornSession::DecryptByLevel(uint8_t level, uint8_t* data, uint32_t length,
                                     const uint8_t* seed) {
    if (level == 0) return length;
    if (level == 1) return LevelOneDecryption(data, length, seed);
    raise(E_INVALIDARG, "Invalid encryption level passed.");
}

std::vector<uint8_t> VornSession::LevelOneEncryption(const uint8_t* data, uint32_t length,
                                                     const uint8_t* seed) {
    const char* failure = nullptr;
    std::vector<uint8_t> out;
    if (!data || length == 0) {
        failure = "VornSession::LevelOneEncryption(), the plain text is null or zero bytes.";
    } else if (!seed) {
        failure = "VornSession::LevelOneEncryption(), no seed.";
    } else {
        // The cipher works in place, so the buffer has room for the text to grow, and is never
        // smaller than the plain text copied into it. With a limit of 100, 20 bytes get a 100-byte
        // buffer; 120 bytes get 120, while the cipher is still told 100.
        const uint32_t capacity = std::max(getMaxDataSize(), length);
        out.assign(capacity, 0);
        std::memcpy(out.data(), data, length);
        uint32_t outLength = 0;
        const int32_t result = cipherEncrypt(out.data(), length, getMaxDataSize(), &outLength, seed,
                                             4, readCipherSetting());
        switch (result) {
            case kCipherOk:
                out.resize(outLength);
                return out;
            case kCipherNoRoom:
                failure = "VornSession::LevelOneEncryption(), the encrypted text is too long.";
                break;
            case kCipherNullArgument:
                failure = "VornSession::LevelOneEncryption(), plainText is null pointer.";
                break;
            case kCipherZeroLength:
                failure = "VornSession::LevelOneEncryption(), plain text is zero length.";
                break;
            case kCipherBadSeedLength:
                failure = "VornSession::LevelOneEncryption(), invalid seed length.";
                break;
            default:
                failure = "VornSession::LevelOneEncryption(), unrecognized encryption error.";
        }
    }
    // Reached only by failures, since success has returned above, so the text is set. It is posted
    // first and then raised with the same wording.
    Messaging(kMsgEncryptionError, lastStatus_, failure);
    raise(E_FAIL, failure);
}

uint32_t VornSession::LevelOneDecryption(uint8_t* data, uint32_t length, const uint8_t* seed) {
    const char* failure = nullptr;
    if (!data || length == 0) {
        failure = "VornSession::LevelOneDecryption(), the encrypted text is null or zero bytes.";
    } else if (!seed) {
        failure = "VornSession::LevelOneDecryption(), no seed.";
    } else {
        uint32_t outLength = 0;
        const int32_t result =
            cipherDecrypt(data, length, &outLength, seed, 4, readCipherSetting());
        switch (result) {
            case kCipherOk:
                // Keeps the length within 16 bits, so the cast in DataReceived loses nothing.
                return outLength & 0xFFFF;
            case kCipherNullArgument:
                failure = "VornSession::LevelOneDecryption(), encrypted Text is null pointer.";
                break;
            case kCipherZeroLength:
                failure = "VornSession::LevelOneDecryption(), encrypted text is zero length.";
                break;
            case kCipherBadSeedLength:
                failure = "VornSession::LevelOneDecryption(), invalid seed length.";
                break;
            default:
                failure = "VornSession::LevelOneDecryption(), unrecognized decryption error.";
        }
    }
    Messaging(kMsgDecryptionError, lastStatus_, failure);
    raise(E_FAIL, failure);
}

}  // namespace brastle
