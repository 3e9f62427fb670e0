// Sending messages and commands, reading the queue, the hardware status, the error texts and
// the administration calls.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/clock.h"
#include "client.h"
#include "error_table.h"
#include "win/ini_file.h"
#include "win/thread.h"

namespace kestrum {
namespace {

// The longest message takes two telegrams at most: 1024 bytes, then the remaining 774.
constexpr int16_t kMaxMessage = 1798;
constexpr int32_t kTelegramSize = 1024;
constexpr uint8_t kSendWhole[3] = {0x00, 0x00, 0x00};
// Goes with the first 1024 bytes of a longer message; the rest follows under kSendWhole.
constexpr uint8_t kSendFirstPart[3] = {0x00, 0x00, 0x01};
constexpr uint32_t kReadNotConnectedPauseMs = 100;
constexpr uint32_t kReadEmptyPauseMs = 10;
constexpr uint32_t kReadWaitMs = 150;
constexpr uint32_t kAdminInitPauseMs = 100;

// The bytes a command sends, or the RP1210 code that refuses it.
struct CommandBytes {
    // 0 means that `bytes` may be sent, even when it is empty.
    int16_t refusal = 0;
    std::vector<uint8_t> bytes;
};

// Relies on callConnected having refused a null `data` with a positive size. A negative size still
// gets here, so each case tests the size before it reads a byte.
CommandBytes commandBytes(int16_t command, const uint8_t* data, int16_t size) {
    auto all = [&] { return std::vector<uint8_t>(data, data + std::max<int16_t>(size, 0)); };
    switch (command) {
        case 0:
        case 5:
        case 7:
        case 14:
        case 15:
            return {kCommandNotSupported, {}};
        case 3:
        case 17:
            return size == 0 ? CommandBytes{0, {}} : CommandBytes{kInvalidCommand, {}};
        case 4:
            // Whole groups of 7 bytes that fit one telegram: 0 is accepted and sends nothing but
            // the parameter, 1022 (146 groups) is the largest, and 1024 is refused because it is
            // no multiple of 7.
            return size >= 0 && size <= kTelegramSize && size % 7 == 0
                       ? CommandBytes{0, all()}
                       : CommandBytes{kInvalidCommand, {}};
        // The flag may come as one binary byte or as the text "0" or "1" with its terminator; both
        // end up as one byte, so {'1', 0} is sent as {1}.
        case 16:
            if (size == 1 && data[0] <= 1) return {0, {data[0]}};
            if (size == 2 && (data[0] == '0' || data[0] == '1') && data[1] == 0)
                return {0, {uint8_t(data[0] - '0')}};
            return {kInvalidCommand, {}};
        case 18:
            return size == 1 ? CommandBytes{0, all()} : CommandBytes{kInvalidCommand, {}};
        case 19:
            // Of the ten bytes only the first is sent on, behind a fixed 0x01. The last must be 0,
            // and the eight between are not looked at.
            if (size == 10 && data[9] == 0) return {0, {0x01, data[0]}};
            return {kInvalidCommand, {}};
        default:
            return {kInvalidCommand, {}};
    }
}

// No size is passed, so the caller's buffer must have room for the text and its terminator. A null
// buffer is skipped.
void copyText(char* buffer, const char* text) {
    if (buffer) std::memcpy(buffer, text, std::strlen(text) + 1);
}

}  // namespace

// The order of the checks decides which code the host sees: client 1 with 2000 bytes gets
// kInvalidClientId, not kMessageTooLong. The connection is tested under the client lock, so that a
// disconnect call cannot come between the test and the sending.
int16_t Client::callConnected(int16_t clientId, int16_t ownRefusal, const uint8_t* data,
                              int16_t size, const std::function<int16_t()>& sendLocked) {
    if (clientId != 0) return kInvalidClientId;
    if (ownRefusal != 0) return ownRefusal;
    if (size > kMaxMessage) return kMessageTooLong;
    if (size > 0 && !data) return kBadParameter;
    std::lock_guard guard(lock_);
    if (!core_->connected) return kClientDisconnected;
    return sendLocked();
}

int16_t Client::sendMessage(int16_t clientId, const uint8_t* message, int16_t size,
                            int16_t notifyStatusOnTx, int16_t blockOnSend) {
    if (rp1210().enabled(kLevelDetail) && message && size > 0) {
        char prefix[160];
        const int n = std::snprintf(prefix, sizeof prefix,
                                    "RP1210_SendMessage(nClientID:%d nNotifyStatusOnTx:%d "
                                    "nBlockOnSend:%d) nMessageSize:",
                                    clientId, notifyStatusOnTx, blockOnSend);
        rp1210().printHexByteStringExt(kLevelDetail, prefix, n, message, size);
    }
    // A transmit notification is accepted only together with a blocking send: notify 5 with block
    // 0 gives kWindowHandleRequired, while notify 5 with block 1 passes. The upper size limit is
    // left to callConnected.
    const int16_t own = notifyStatusOnTx != 0 && blockOnSend != 1 ? kWindowHandleRequired
                        : size < 0                                ? kBadParameter
                                                                  : kNoError;
    const int16_t result = callConnected(clientId, own, message, size, [&] {
        // Keeps a minimum distance between the starts of two messages: with a wait of 50 ms and 20
        // ms passed, it sleeps for 30. The client lock stays held meanwhile, so other sends,
        // commands and a disconnect wait too.
        const int32_t wait = settings_.waitBeforeSendMessageMs;
        if (wait > 0 && lastSendTick_ != 0) {
            const uint32_t passed = base::ticksSince(lastSendTick_, base::tickCount());
            if (passed < uint32_t(wait)) {
                const uint32_t rest = uint32_t(wait) - passed;
                rp1210().tracePrintf(kLevelWait, "RP1210_SendMessage, waiting %u ms\n", rest);
                base::sleepMs(rest);
            }
        }
        // Taken before the telegrams go out, so a failed send counts as well. A tick of 0 is
        // stored as 1, because 0 stands for no earlier send.
        if (wait > 0) lastSendTick_ = std::max<uint32_t>(base::tickCount(), 1);
        int16_t e = 0;
        if (size <= kTelegramSize) {
            e = sendTelegramLocked(kSendWhole, message, size);
        } else {
            // The second part is sent only when the first was accepted. Both go out under one hold
            // of the client lock, so no other message or command can slip in between them.
            e = sendTelegramLocked(kSendFirstPart, message, kTelegramSize);
            if (e == 0)
                e = sendTelegramLocked(kSendWhole, message + kTelegramSize, size - kTelegramSize);
        }
        return e != 0 ? reportLocked(kHardwareNotResponding, e, 0) : int16_t(kNoError);
    });
    if (traceResult("RP1210_SendMessage", result, kLevelDetail)) {
        if (message && size > 0)
            rp1210().printHexByteStringExt(kLevelError, "Sent Message:", 13, message, size);
    }
    return result;
}

int16_t Client::sendCommand(int16_t command, int16_t clientId, const uint8_t* data, int16_t size) {
    if (rp1210().enabled(kLevelDetail)) {
        char prefix[96];
        const int n = std::snprintf(
            prefix, sizeof prefix,
            "RP1210_SendCommand(nCommandNumber:%d nClientID:%d) nMessageSize:", command, clientId);
        rp1210().printHexByteStringExt(kLevelDetail, prefix, n, data, data ? size : 0);
    }
    const int16_t result = callConnected(clientId, kNoError, data, size, [&] {
        const CommandBytes c = commandBytes(command, data, size);
        // A refusal carries API error 0, which AdminError::store ignores, so a refused command
        // leaves no administration error behind.
        if (c.refusal != 0) return reportLocked(c.refusal, 0, 0);
        // The cast loses nothing, since commandBytes lets only numbers from 3 to 19 through.
        const uint8_t parameter[3] = {0x01, 0x00, uint8_t(command)};
        if (int16_t e = sendTelegramLocked(parameter, c.bytes.data(), int32_t(c.bytes.size())))
            return reportLocked(kHardwareNotResponding, e, 0);
        return int16_t(kNoError);
    });
    if (traceResult("RP1210_SendCommand", result, kLevelDetail)) {
        rp1210().tracePrintf(kLevelError, "Sent cmd:%d\n", command);
        rp1210().printHexByteStringExt(kLevelError, "data:", 5, data, data ? size : 0);
    }
    return result;
}

// Returns the length of the message, or a negated RP1210 code. It works without the client lock,
// so a read that waits for a message does not hold up sending or disconnecting.
int16_t Client::readMessage(int16_t clientId, uint8_t* buffer, int16_t bufferSize,
                            int16_t blockOnRead) {
    rp1210().tracePrintf(kLevelDetail,
                         "(%.5d) RP1210_ReadMessage(nClienTID:0x%x nBufferSize:%d BlockOnRead:%d) "
                         "TID:0x%x\n\n",
                         readCalls_.load(), uint16_t(clientId), bufferSize, blockOnRead,
                         win::currentThreadId());
    int16_t result = 0;
    if (!core_->connected) {
        // Slows down a host that keeps polling without a connection.
        base::sleepMs(kReadNotConnectedPauseMs);
        result = -kClientDisconnected;
    } else if (clientId != 0) {
        result = -kInvalidClientId;
    } else if (blockOnRead != 1) {
        result = -kBadParameter;
    } else {
        std::unique_ptr<MessageBlock> block;
        while (!(block = core_->queue.take())) {
            if (!core_->connected) {
                base::sleepMs(kReadEmptyPauseMs);
                break;
            }
            // The wait is limited so that the loop looks at the connection again even when nothing
            // is appended; otherwise a read could stay blocked after a disconnect.
            core_->queue.waitForAppend(kReadWaitMs);
        }
        // A block taken just as the connection ended is dropped, and the host gets the disconnect
        // code instead.
        if (!block || !core_->connected) {
            result = -kClientDisconnected;
        } else if (block->isError() && block->code != 0) {
            result = int16_t(-block->code);
        } else if (block->length > bufferSize) {
            // The block has already left the queue, so a second read with a larger buffer gets the
            // next message, not this one.
            result = -kMessageTooLong;
        } else if (!buffer) {
            result = -kBadParameter;
        } else {
            std::memcpy(buffer, block->data.data(), block->length);
            result = int16_t(block->length);
        }
    }
    // The counter moves on only here, so the line at the start of the call shows the same number
    // unless another read finished in between.
    const uint32_t call = readCalls_++;
    if (result < 0)
        rp1210().tracePrintf(kLevelError, "(%.5u) RP1210_ReadMessage ret=%d (%s)\n\n", call, result,
                             errorTextOrUnknown(-result).data());
    else if (result == 0)
        rp1210().tracePrintf(kLevelSuccess, "(%.5u) RP1210_ReadMessage ret=%d\n\n", call, result);
    else if (rp1210().enabled(kLevelDetail)) {
        char prefix[40];
        const int n = std::snprintf(prefix, sizeof prefix, "(%.5u) RP1210_ReadMessage:", call);
        rp1210().printHexByteStringExt(kLevelDetail, prefix, n, buffer, result);
    }
    return result;
}

// The texts and the numbers in the trace line are separate constants and must be changed together.
// Each pointer may be null.
void Client::readVersion(char* dllMajor, char* dllMinor, char* apiMajor, char* apiMinor) {
    copyText(dllMajor, "2");
    copyText(dllMinor, "1");
    copyText(apiMajor, "0");
    copyText(apiMinor, "0");
    rp1210().tracePrintf(kLevelDetail,
                         "RP1210_ReadVersion DLLMajor:%d DLLMinor:%d APIMajor:%d APIMinor:%d\n\n",
                         2, 1, 0, 0);
}

// An unknown code still fills `text` with the fallback wording; only the result, kCodeNotFound,
// tells the host that the code has no entry.
int16_t Client::getErrorMsg(int16_t code, char* text) {
    rp1210().tracePrintf(kLevelDetail, "RP1210_GetErrorMsg(ErrorCode:%d)\n", code);
    const char* found = errorText(code);
    const int16_t result = found ? kNoError : kCodeNotFound;
    const std::string_view copied = errorTextOrUnknown(code);
    // The view is used as a C string here and in the trace, so the texts behind it must end with a
    // terminator.
    copyText(text, copied.data());
    rp1210().tracePrintf(result ? kLevelError : kLevelDetail, "RP1210_GetErrorMsg ret=%d (%s)\n\n",
                         result, copied.data());
    return result;
}

// Answers at once from the status kept in the core; `block` is only traced.
int16_t Client::getHardwareStatus(int16_t clientId, uint8_t* buffer, int16_t size, int16_t block) {
    rp1210().tracePrintf(kLevelDetail,
                         "RP1210_GetHardwareStatus(nClientID:%d nInfoSize:%d nBlockOnRequest:%d)\n",
                         clientId, size, block);
    int16_t result = 0;
    if (!core_->connected) {
        result = kClientDisconnected;
    } else if (clientId != 0) {
        result = kInvalidClientId;
    } else if (size > 0 && !buffer) {
        result = kBadParameter;
    } else {
        const auto status = core_->hardwareStatus.bytes();
        // A negative size copies nothing, and a size beyond the kept status copies just what there
        // is, leaving the rest of the buffer untouched.
        const size_t n = size_t(std::clamp<int32_t>(size, 0, int32_t(status.size())));
        if (n > 0) std::memcpy(buffer, status.data(), n);
    }
    if (result != 0) {
        rp1210().tracePrintf(kLevelError, "nRP1210_GetHardwareStatus ret=%d\n\n", result);
    } else if (rp1210().enabled(kLevelDetail)) {
        rp1210().tracePrintf(kLevelDetail, "RP1210_GetHardwareStatus ret=%d\n", result);
        rp1210().printHexByteStringExt(kLevelDetail, "Hardwarestatus=", 15, buffer,
                                       buffer ? std::max<int16_t>(size, 0) : 0);
    }
    return result;
}

// Returns 1 on every path, so the host cannot tell a bad file from the result; the trace line
// tells. A failed call may be repeated, but after a successful one later calls change nothing,
// even with another file.
int32_t Client::adminInit(const char* configFile, int32_t version) {
    if (adminInitDone_) return 1;
    if (!configFile) {
        rp1210().tracePrintf(kLevelError, "adminInit(?,version:%d) error:configFile==NULL\n",
                             version);
    } else if (*configFile == 0) {
        rp1210().tracePrintf(kLevelWarning, "adminInit(?,version:%d) error:configFile=''\n",
                             version);
    } else if (!win::IniFile(configFile).exists()) {
        rp1210().tracePrintf(kLevelWarning,
                             "adminInit(configFile:%s version:%d) configFile does not exist\n",
                             configFile, version);
    } else {
        base::sleepMs(kAdminInitPauseMs);
        rp1210().tracePrintf(kLevelAdmin, "adminInit(configFile:%s version:%d)\n", configFile,
                             version);
        {
            std::lock_guard guard(iniLock_);
            iniFile_ = configFile;
        }
        const Settings settings = readSettings(configFile);
        core_->traces.configure(settings);
        // Set last, so that a call which returns early on this flag finds the file name stored and
        // the traces configured.
        adminInitDone_ = true;
    }
    return 1;
}

}  // namespace kestrum
