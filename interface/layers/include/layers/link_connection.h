// One open interface reached over the channel link protocol (Bluetooth or TCP): the thin shell
// around LinkEngine that owns the receive thread, the caller's event set, the pending write
// buffer and the receive queues, and moves bytes through a LinkPort.
//
// Link states: stopped (no receive thread) -> started (thread running, inbound telegrams
// dropped) -> synchronised (answer received: telegrams queued, data events signalled) ->
// stopped again (stop, KAVO_SYNC, system-mode switch) or broken (the thread ended on a fault
// and left its link error). A broken link stays broken; over TCP a new start clears it.
//
// Locks: the busy gate makes start, stop, synchronise and the system-mode switch exclusive
// (synchronise waits for it, the others refuse); the write-busy flag guards the pending
// buffer; the receiver lock covers the engine and is taken before a queue's lock. The receive
// thread co-owns what it touches (Receiver), so a thread left behind after the TCP stop
// time-out never reaches into a destroyed connection.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "layers/layer_types.h"
#include "layers/link_engine.h"
#include "layers/link_port.h"
#include "layers/transport.h"
#include "win/thread.h"

namespace layers {

class TraceWriter;

namespace link {

struct LinkSettings {
    uint32_t syncResponseTimeoutMs = kTcpSyncResponseTimeout;  // SYNC_RESPONSE_TIMEOUT
    uint32_t sysmodePauseMs = kSysmodePause;                   // SYNC_AFTER_ENTER_SYSMODE_PAUSE
};

class LinkConnection : public Connection {
  public:
    LinkConnection(Dialect dialect, std::shared_ptr<LinkPort> port, TraceWriter& trace,
                   LinkSettings settings);
    ~LinkConnection() override;

    bool open(uint16_t type, uint32_t address) override;
    int32_t startCommunication(const CommEventSet& events) override;
    int32_t stopCommunication() override;
    int32_t read(int32_t channel, uint8_t* buffer, int32_t size) override;
    int32_t write(int32_t channel, int32_t total, const uint8_t* data, int32_t length,
                  uint32_t flags) override;
    int32_t enterSystemMode() override;
    int32_t synchronise() override;
    bool linkBroken() const override { return linkError() != kLinkOk; }
    bool faulted() const override { return linkBroken() || sendError() != kLinkOk; }

    // The receive side's link error and (TCP) the send error; 0 = none.
    int32_t linkError() const;
    int32_t sendError() const { return sendError_.load(); }
    uint8_t sequence() const;
    bool receiving() const { return thread_.valid(); }
    LinkPort& port() { return *port_; }

  private:
    struct Receiver;
    static uint32_t receiveLoop(const std::shared_ptr<Receiver>& rx);

    bool bluetooth() const { return dialect_ == Dialect::bluetooth; }
    bool tryEnterBusy();
    void enterBusy();
    void leaveBusy();
    int32_t startCommunicationBusy(const CommEventSet& events);
    bool startReceiveLoop();
    void stopReceiveLoop();
    bool sendSync();

    const Dialect dialect_;
    std::shared_ptr<LinkPort> port_;
    TraceWriter& trace_;
    const LinkSettings settings_;

    std::shared_ptr<Receiver> rx_;
    win::Thread thread_;

    std::mutex busyLock_;
    std::condition_variable busyFree_;
    bool busy_ = false;

    std::atomic<bool> writeBusy_{false};
    PendingWrite pending_{kHeaderSize};
    CommEventSet events_;  // written and read under the busy gate
    CommEventSet saved_;
    std::atomic<uint16_t> channelCount_{0};  // events_.count, for the readers' traces
    std::atomic<int32_t> sendError_{kLinkOk};
};

}  // namespace link
}  // namespace layers
