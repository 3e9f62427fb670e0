// The one RP1210A client of the library: connecting and disconnecting through the interface
// API, sending messages and commands, reading the queued messages, the hardware status, the
// error texts and the administration calls, with their trace lines.
//
// Lock order: the client lock (connect, disconnect, send, command) before the queue's and the
// administration error's own locks. Reading, the hardware status and the administration calls
// never take the client lock.
//
// The interface API library is loaded anew at every connect from the folder "KavoApiPath"
// (relative to this library's folder). When that library has not been initialised and
// activated by someone else in the process, the client does both itself before KavoInit and
// undoes them after its context has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "client_core.h"
#include "kavo_api.h"
#include "settings.h"
#include "win/thread.h"
#include "xkavo_binding.h"

namespace kestrum {

struct Environment {
    std::filesystem::path ownFolder;  // relative "KavoApiPath" folders start here
    std::string xkavoName = "XKAVO32.dll";

    // This library's own folder and the standard XKAVO32 name.
    static Environment ofLibrary();
};

class Client {
  public:
    explicit Client(Environment environment);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    int16_t connect(bool haveWindow, int16_t deviceId, const char* protocol, int32_t txSize,
                    int32_t rxSize, int16_t appPacketizes);
    int16_t disconnect(int16_t clientId);
    int16_t sendMessage(int16_t clientId, const uint8_t* message, int16_t size,
                        int16_t notifyStatusOnTx, int16_t blockOnSend);
    int16_t readMessage(int16_t clientId, uint8_t* buffer, int16_t bufferSize, int16_t blockOnRead);
    int16_t sendCommand(int16_t command, int16_t clientId, const uint8_t* data, int16_t size);
    void readVersion(char* dllMajor, char* dllMinor, char* apiMajor, char* apiMinor);
    int16_t getErrorMsg(int16_t code, char* text);
    int16_t getHardwareStatus(int16_t clientId, uint8_t* buffer, int16_t size, int16_t block);

    int32_t adminInit(const char* configFile, int32_t version);
    void adminResetError() { core_->adminError.reset(); }
    int16_t adminGetError() { return int16_t(core_->adminError.take()); }

    // For tests.
    bool connected() const { return core_->connected.load(); }
    bool readerRunning() const { return !core_->readerEnded.load(); }
    std::string iniFile() const;

  private:
    int16_t connectLocked(int16_t appPacketizes);
    // The checks of a send or command (client id, the caller's own refusal, size, data), then
    // `sendLocked` under the client lock when connected.
    int16_t callConnected(int16_t clientId, int16_t ownRefusal, const uint8_t* data, int16_t size,
                          const std::function<int16_t()>& sendLocked);
    int16_t disconnectLocked();
    // The error report: stores the API error, cleans up by level (-1: returns at once) and
    // traces the line with the host's number.
    int16_t reportLocked(int16_t code, int16_t apiError, int32_t level);
    int16_t statusWaitLocked();
    int16_t sendTelegramLocked(const uint8_t (&parameter)[3], const uint8_t* data, int32_t size);
    int16_t setTelParameterLocked(const uint8_t (&parameter)[3]);
    void traceEnhancedState(int16_t result, int16_t status, int16_t high, int16_t low);
    // "<call> ret=%d" at `successLevel` for 0, else "<call> ret=%d (<text>)" at the error level;
    // true when the error line was due (its caller may add lines of its own).
    bool traceResult(const char* call, int16_t result, uint32_t successLevel);
    // KavoAdmInit/KavoAdmActivate where nobody else has made them, and their undoing.
    int16_t takeAdministrationLocked();
    void releaseAdministrationLocked();
    void endContextLocked();
    void stopReaderLocked();
    void readSettingsLocked();
    layers::TraceWriter& rp1210() { return core_->traces.rp1210; }
    layers::TraceWriter& korb() { return core_->traces.korb; }

    const Environment environment_;
    std::shared_ptr<ClientCore> core_;
    std::mutex lock_;  // the client lock
    mutable std::mutex iniLock_;
    std::string iniFile_;
    std::atomic<bool> adminInitDone_{false};
    std::atomic<uint32_t> readCalls_{0};
    Settings settings_;
    uint32_t lastSendTick_ = 0;  // 0: none
    int32_t savedKl30Kl15_ = 0;
    int32_t context_ = -1;
    bool ownsAdmInit_ = false;
    bool ownsActivation_ = false;
    std::shared_ptr<KavoApi> api_;
    win::Thread reader_;
    XkavoBinding xkavo_;
};

}  // namespace kestrum
