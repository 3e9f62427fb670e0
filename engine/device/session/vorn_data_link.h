// VornDataLink: the secured session's own receive and transmit mailboxes on the device's
// J1939 link, for Proprietary A messages (PDU format 0xEF) between the link's local and remote
// addresses.
//
// - init: reads the device's information; a device without a link gets no mailboxes and no
//   error. Otherwise makes the receive mailbox (proprietary filter, continuous mode) with the
//   receive dispatcher started on it, and the transmit mailbox (1000 ms, one retry, priority 6).
// - sendReliable: one frame at a time; waits up to 15000 ms (base::clock()) for the library's
//   transmit confirmation. Without one, or with a failing one, the transmit mailbox is emptied
//   and left enabled for the next frame and the send raises E_FAIL
//   "VornDataLink::sendReliable() failed to send after retries. Connection may be lost.".
// - releaseSender: ends a send waiting for its confirmation at once, as if it had come with
//   status 0: the sender goes on (a closing session must not wait out the 15 s, and a send of
//   another session on the same link must not fail for it). The frame stays in the mailbox.
// - stopSending: for the stack's teardown, before the layers above go: releases the sender,
//   lets no later send reach the mailbox (it returns at once, as sent), and returns once no
//   send is under way, so that no keep-alive thread is left inside the layers. Also run by the
//   destructor.
// - destroyMB: stops the dispatcher and destroys the mailboxes that init made.
// - putDataLinkListener: also the dispatcher's listener; returns once a delivery to the old
//   listener has ended, so the layer above can be destroyed while the mailboxes still live.
//
// Received frames are taken out of the library on its callback thread and delivered upward
// on the dispatcher's thread. Failures are raised against IQzWnxDevice.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include "data_dispatcher.h"
#include "datalink/wnx.h"
#include "layer_interfaces.h"
#include "receive_mb.h"
#include "transmit_mb.h"
#include "win/handle.h"

namespace brastle {

class VornDataLink : public DataLinkService {
  public:
    static constexpr uint32_t kConfirmWaitMs = 15000;
    static constexpr uint32_t kTransmitTimeoutMs = 1000;
    static constexpr uint16_t kTransmitRetries = 1;
    static constexpr wnxStatus kNoConfirmation = 22;

    explicit VornDataLink(WNX_DEVICE device);
    ~VornDataLink() override;

    void putDataLinkListener(DataLinkListener* listener) override;
    void init() override;
    void sendReliable(const uint8_t* frame, uint32_t length) override;
    void destroyMB() override;
    void releaseSender();
    void stopSending();
    int32_t mbCreatedStatus() const override { return created_.load(); }
    // Whether the caller is the dispatcher's thread, delivering frames up the stack.
    bool onDeliveryThread() const { return dispatcher_.onDeliveryThread(); }
    void putDataLink(WNX_DEVICE device) { device_ = device; }
    WNX_DEVICE getDataLink() const { return device_; }

    static int32_t rxCbFunc(uint32_t mailbox, wnxStatus status, void* dataLink);
    static int32_t txCbFunc(uint32_t mailbox, wnxStatus status, void* dataLink);

  private:
    std::atomic<int32_t> created_{0};
    WNX_DEVICE device_;
    TransmitMB2 transmit_;
    ReceiveMB receive_;
    wnxDeviceInfoRecord info_{};
    wnxStatus infoStatus_ = 0;
    uint32_t transmitHeader_ = 0;
    uint32_t receiveFilter_ = 0;
    win::Handle transmitDone_ = 0;
    std::atomic<wnxStatus> transmitStatus_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> dispatcherStarted_{false};
    std::mutex sendLock_;
    CDataDispatcher dispatcher_;
    wnxRmbHandle receiveHandle_ = 0;
    wnxTmbHandle transmitHandle_ = 0;
};

}  // namespace brastle
