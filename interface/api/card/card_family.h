// The PC-card driver: driver type 2 of the driver layer. It carries a context's interface
// telegrams to a card whose only link to the PC is its dual-ported memory window (plus, for
// some boards, I/O ports and an interrupt), reached through the card driver library Mirrow.
// One channel per context inside one card; a request byte and an acknowledge byte shared by
// all channels of the card; the named mutex "KAVO " + card handle in lowercase hex shared by
// every process that uses the card; a channel thread per open context performs the handshake
// (card/card_channel.h) while the API side hands commands over and polls.
//
// All members run on the current context under the API lock. The dispatch keeps the
// context's telegram buffer; a write copies it into the channel's frame buffer, and an answer
// received goes back into it.
#pragma once

#include <cstdint>
#include <memory>

#include "driver/driver_state.h"

namespace kavolib::card {

class CardFamily final : public driver::DriverFamily {
  public:
    CardFamily();
    ~CardFamily() override;

    void baseInit() override;
    void baseEnd() override {}  // the card library stays loaded
    int32_t connect(KavoContext& context) override;
    int32_t disconnect(KavoContext& context) override;
    int32_t openDevice() override;
    int32_t closeDevice() override;
    int32_t write(const uint8_t* data, uint16_t length) override;
    int32_t resetDriver() override;
    const uint8_t* getDriverStatus() override;
    int32_t receiveBuffer(int32_t waitFlag) override;
    int32_t testResume(bool clear) override;
    bool loadClearsResume() const override { return true; }
    // The card's trace (card/card_trace.h), per card.
    int32_t activateTrace(driver::TraceSetup& setup) override;
    void deactivateTrace() override;
    int32_t flushTrace() override;
    int32_t getTraceData(uint8_t* buffer, int32_t length, int32_t* count) override;

    struct Impl;

  private:
    int32_t handOver(uint8_t command, bool withFrame, const uint8_t* data, uint16_t length);
    std::unique_ptr<Impl> impl_;
};

// The process's card family, installed for driver type 2 by the driver layer's start.
CardFamily& cardFamily();

}  // namespace kavolib::card
