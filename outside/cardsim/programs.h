// The two programs of the card itself: the telegram firmware and the boot monitor. Each runs
// turn by turn on the card's processor thread (cardsim/card_program.h).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "cardsim/card_program.h"
#include "trace_writer.h"
#include "vci/firmware.h"

namespace cardsim {

// The firmware's channels: on start it lays out one administration entry per configured
// channel name (at most the board's entry count), each with its two control words and two
// buffers in the board's channel area, and clears the request and acknowledge bytes.
//
// Handshake, per request the host signals (request byte = channel number, then attention):
// the request byte is cleared at once; by the channel's control words it is a reset
// (host-to-card word 2), a telegram (0x81: the frame {u16 length, payload, XOR} in the
// host-to-card buffer), or the host's receipt of a response (card-to-host word 0x8000).
// Each is acknowledged with the channel number in the acknowledge byte, its answer code in
// bits 8-14 of the host-to-card word (0 accepted, 2 bad frame, 5 not understood). A telegram
// is answered by the interface firmware; its answer frame goes to the card-to-host buffer
// with card-to-host word 1 and a second acknowledge. The acknowledge byte is shared by all
// channels: acknowledges wait in order until the host has cleared the previous one. Every
// telegram taken and every answer handed back is written to the card's trace ring
// (trace_writer.h).
class TelegramFirmware {
  public:
    // layOut: write the administration list and clear the request and acknowledge bytes (a
    // start of the firmware); without it the firmware only takes over a card already laid out.
    TelegramFirmware(CardBus& bus, bool layOut);
    void turn(CardBus& bus);

    struct Channel {
        uint8_t number = 0;
        uint32_t h2cControl = 0, c2hControl = 0, h2cBuffer = 0, h2cSize = 0, c2hBuffer = 0, c2hSize = 0;
    };
    static std::vector<Channel> layOut(const CardLayout& layout, size_t channelCount);

  private:
    struct Ack {
        uint8_t channel;
        std::optional<std::vector<uint8_t>> response;  // the answer frame's payload
    };
    void request(CardBus& bus, uint8_t number);
    void deliver(CardBus& bus);

    vci::Firmware firmware_;
    TraceWriter trace_;
    std::vector<Channel> channels_;
    std::deque<Ack> acks_;
};

// The boot code: announces itself ready (response word 1), then copies each record the host
// describes (command 1) and reports its data sum in the checksum word, until the start
// command (3). Command word cleared before the response is written, so the host's next
// command is never lost.
class BootMonitor {
  public:
    explicit BootMonitor(CardBus& bus);
    // True once the start command was answered.
    bool turn(CardBus& bus);
    uint32_t startAddress() const { return start_; }

  private:
    uint32_t start_ = 0;
};

}  // namespace cardsim
