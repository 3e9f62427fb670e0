// The J1939 side of the emulated interface, off unless switched on: the J1939 telegrams the PC
// sends as ECU telegrams (command 0x04 with the J1939 prefaces: FF FF xx start and end, 00 00 00
// a message or its last part, 00 00 01 the first 1024 bytes of a longer one, 01 00 n a command)
// are accepted and their state request answers READY without data (a bus message has no
// answer telegram), and each complete message goes on the bus: the box reports it on
// channel 1 as trace items 208..211 (sent) and, when an answer is set, reports that frame as
// received (212..215). A message longer than one item's 255 data bytes is reported in parts:
// first, further ..., last.
//
// Raw trace item as channel 1 carries it: type, data length n, time stamp (32-bit
// little-endian), n data bytes, padded with zeros to a multiple of 6 bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vci {

class Firmware;

struct J1939TraceOptions {
    bool enabled = false;
    bool reportSent = true;       // report every message of the PC as sent
    std::vector<uint8_t> answer;  // reported as received after every message of the PC
};

class J1939Trace {
  public:
    // Whether a channel-0 command telegram is a J1939 telegram of the PC.
    static bool isJ1939(std::span<const uint8_t> command);
    // The raw trace items reporting one message, sent or received, with this time stamp.
    static std::vector<std::vector<uint8_t>> messageItems(bool sent,
                                                          std::span<const uint8_t> message,
                                                          uint32_t stamp);

    // The firmware's answer to a J1939 telegram (its own ECU-telegram handling, with an empty
    // response waiting for this request), and the trace items the telegram causes.
    std::vector<uint8_t> answer(Firmware& firmware, std::span<const uint8_t> command);
    std::vector<std::vector<uint8_t>> onTelegram(std::span<const uint8_t> command,
                                                 const J1939TraceOptions& options, uint32_t stamp);

  private:
    std::vector<uint8_t> firstPart_;  // the first 1024 bytes of a longer message
};

}  // namespace vci
