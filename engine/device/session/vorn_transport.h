// VornTransport: connections over one network layer. This side opens each connection with an
// open request and the remote end accepts or refuses it; data messages then carry a 3-bit
// sequence number and credit counted in 16-byte blocks, and two timers per connection send a
// header-only keep-alive (15 s without a send) and close a connection that heard nothing for
// 30 s.
//
// Messages (byte 0, byte 1, ...):
//   data           seq << 5 | 3, the receiver's connection id, credit granted, payload
//   open request   0x01, local id, 0xFF, 0x01, 0xFF
//   open response  0x02, responder's id, requester's local id, credit, status (1 accepted),
//                  window
//   close          0x04, the receiver's connection id
// Control messages shorter than their layout, and an open response with window 0, are
// ignored. Received data and close messages name this side's local id; sends and closes by
// the caller name the remote id.
//
// Errors are raised against IQzWnxDevice; an id not in use raises 0x80040204. A network
// failure on any send closes every connection without close messages and reaches the caller.
// A sequence error closes the connection with a close message; the session above learns of
// every close of an open connection through transportClosed, called outside the locks.
//
// Threads: open, sendGuaranteed and close on callers' threads; DataReceived on the data link's
// dispatcher thread; Timeout on the timers' threads. Lock order: open lock; a connection's send
// lock before its connection lock; the map lock and the delivery lock innermost (neither is
// held while the other is taken); the timer lock alone.
//
// Deliveries: every call up into a listener (DataReceived, transportClosed) is counted, with
// its thread, under the delivery lock while the connection lock is held, and uncounted when
// it returns. releaseListener detaches a listener from its connections and frees it (with
// whatever the caller frees along) once no delivery to it is under way: at once, or when the
// last one returns, on that thread. It never waits, so a teardown may run under locks a
// delivering thread needs, and from inside a delivery (a sink that disconnects).
//
// Timers: a close stops its connection's timers without waiting and keeps them; the destructor
// joins them, so a keep-alive or close timer on its way into this object never outlives it.
// The owner stops the data link's sending first (VornDataLink::stopSending), so that no joined
// thread waits for a confirmation.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "interval_timer.h"
#include "layer_interfaces.h"
#include "message_manager.h"

namespace brastle {

class TransportService {
  public:
    explicit TransportService(NetworkService* network) : network_(network) {}
    virtual ~TransportService() = default;
    virtual void putNetworkService(NetworkService* network) { network_ = network; }
    virtual void open(TransportListener* listener, uint8_t* localId, uint8_t* remoteId,
                      uint8_t noKeepAlive) = 0;
    virtual void sendGuaranteed(uint8_t remoteId, const uint8_t* data, uint16_t length) = 0;
    virtual void close(uint8_t remoteId, int16_t reason) = 0;
    virtual uint32_t getMaxDataSize() const = 0;

  protected:
    NetworkService* network_;
};

class VornTransport;

// One of a connection's two timers: keep-alive (kind 1) or close (kind 4).
class KeepAlive : public TimerListener {
  public:
    ~KeepAlive() override;
    bool initTimer(uint8_t remoteId, uint32_t periodMs, int32_t kind, VornTransport* transport);
    void timerExpired() override;
    bool reset();
    bool timeout(uint32_t ms);
    // Asks the timer's thread to end; whether it has; waits for it to end (see Timer::Join).
    void requestStop();
    bool ended() const;
    bool join();

  private:
    VornTransport* transport_ = nullptr;
    std::unique_ptr<Timer> timer_;
    int32_t kind_ = 0;
    uint32_t periodMs_ = 0;
    uint8_t remoteId_ = 0;
};

class VornTransport : public TransportService, public NetworkListener, public CMessageManager {
  public:
    static constexpr uint32_t kOpenWaitMs = 15000;
    static constexpr uint32_t kKeepAliveMs = 15000;
    static constexpr uint32_t kCloseMs = 30000;
    static constexpr int32_t kKeepAliveTimer = 1;
    static constexpr int32_t kOpenRequest = 2;
    static constexpr int32_t kCloseTimer = 4;
    static constexpr uint32_t kClearToSendTries = 30;
    static constexpr uint32_t kClearToSendPauseMs = 100;

    explicit VornTransport(NetworkService* network);
    ~VornTransport() override;

    void open(TransportListener* listener, uint8_t* localId, uint8_t* remoteId,
              uint8_t noKeepAlive) override;
    void sendGuaranteed(uint8_t remoteId, const uint8_t* data, uint16_t length) override;
    void close(uint8_t remoteId, int16_t reason) override;
    uint32_t getMaxDataSize() const override;
    virtual void createTransportMsg(uint8_t id, uint8_t value, int32_t kind);

    void Timeout(uint8_t remoteId, int32_t kind);
    void DataReceived(const uint8_t* data, uint16_t length, uint32_t timestamp,
                      int32_t status) override;
    void closeAll(int16_t reason);
    // Detaches `listener` from its connections (no later delivery reaches it) and runs `free`
    // once no delivery to it is under way: now, or on the thread of the last one, after it.
    void releaseListener(TransportListener* listener, std::function<void()> free);
    // Whether the caller's thread is inside a call up into a listener (the dispatcher's, or a
    // timer's closing a connection): such a thread cannot wait for this object's end.
    bool deliveringOnThisThread();

    void putMessageGroup(int32_t group) { group_ = group; }
    int32_t getMessageGroup() const { return group_; }
    void putDeviceAddress(uint16_t address) { deviceAddress_ = address; }

    // Blocks of 16 bytes that a message of `length` bytes with its 3-byte header counts.
    static uint32_t blockCount(uint32_t length) { return (length + 12) / 16; }

  private:
    struct Connection;
    using ConnectionPtr = std::shared_ptr<Connection>;
    enum Mapping { kLocal = 0, kRemote = 1 };

    ConnectionPtr GetSession(uint8_t id, int32_t mapping);
    uint8_t GenerateSessionId();
    void CloseAndRemove(const ConnectionPtr& connection, int16_t reason);
    void removeLocal(uint8_t localId);
    void receiveData(const uint8_t* data, uint16_t length, uint32_t timestamp, int32_t status);
    void receiveOpenResponse(const uint8_t* data);
    void waitForClearToSend(const ConnectionPtr& connection, uint16_t payload);
    void updateFlowSentLocked(Connection& c, uint32_t length);
    void updateFlowReceivedLocked(Connection& c, uint32_t length, uint8_t grant);
    void restartKeepAliveLocked(Connection& c, uint32_t ms);
    void post(int32_t identifier, const std::string& text, const char* function, int32_t line,
              int32_t severity);
    // The connection's listener, counted as delivered to by this thread; none when detached.
    TransportListener* beginDeliveryLocked(Connection& c);
    void endDelivery(TransportListener* listener);
    // Keeps a closed connection's timer until the destructor joins it.
    void retire(std::unique_ptr<KeepAlive> timer);

    struct Delivery {
        TransportListener* listener;
        uint32_t thread;
    };
    struct PendingFree {
        TransportListener* listener;
        std::function<void()> free;
    };

    std::atomic<int32_t> group_{-1};
    // Shared by the sessions on the transport: each device's Connect sets it again.
    std::atomic<uint16_t> deviceAddress_{0};
    std::mutex openLock_;
    std::mutex openEventLock_;
    std::condition_variable openEvent_;
    bool openSignalled_ = false;
    std::mutex mapLock_;
    std::map<uint8_t, ConnectionPtr> local_;
    std::map<uint8_t, ConnectionPtr> remote_;
    std::mutex deliveryLock_;
    std::vector<Delivery> deliveries_;
    std::vector<PendingFree> pendingFrees_;
    // Listeners released and not opened with since: no delivery begins for them.
    std::vector<TransportListener*> released_;
    std::mutex timerLock_;
    std::vector<std::unique_ptr<KeepAlive>> retiredTimers_;
};

}  // namespace brastle
