// J1587 messages too long for one J1708 message, sent and received as a multi-section
// parameter 192: a first section with the parameter's byte count and up to 14 data bytes (13 on
// the second page of identifiers), then sections of up to 15 (14) data bytes, each at most 20
// bytes on the link. The section byte carries the last section's number (high nibble) and this
// section's number (low nibble), so a parameter has at most 16 sections.
//
// The transmitter sends one parameter at a time, a section when the previous one left; the
// receiver puts the sections of its node's MID together into an ordinary variable-length
// parameter (MID, [255,] PID, count, data) and reports it like any received message.
//
// Everything runs inside the service pass or a set call under channel 2.
#pragma once

#include <cstdint>

#include "protocols/j1708_transceivers.h"

namespace datalink {

inline constexpr uint8_t kJ1587MultiSection = 192;
inline constexpr uint16_t kJ1587LongestPageOne = 239;
inline constexpr uint16_t kJ1587LongestPageTwo = 223;
// The sections after the first must come within this long.
inline constexpr uint32_t kJ1587SectionWaitMs = 3000;
inline constexpr uint16_t kJ1587AssemblySize = 255;

class J1587MMTransmitter : public J1708Transmitter {
  public:
    explicit J1587MMTransmitter(LAT_HANDLE link) : J1708Transmitter(link) {}

    // Also forgets the parameter under way: nothing reports its sections any more.
    void reset() override;
    uint16_t free() override { return busy_ ? 0 : 1; }
    // The message is MID, [255,] PID, data; 59 for more data than 16 sections carry.
    wnxStatus send(const uint8_t* message, uint16_t length, uint8_t priority) override;
    void resume() override {}
    void onMailbox(wnxStatus status) override;

  private:
    wnxStatus sendSection();
    void clear();

    int32_t busy_ = 0;
    uint16_t sent_ = 0;
    uint8_t lastSection_ = 0;
    uint8_t section_ = 0;
    uint8_t count_ = 0;
    uint8_t sectionPriority_ = 0;
    // The parameter's data, copied: the caller's buffer is used again for other messages.
    uint8_t data_[kJ1587LongestPageOne] = {};
    uint8_t mid_ = 0;
    uint8_t pid_ = 0;
    int16_t page2_ = 0;
};

class J1587MMReceiver : public J1708Receiver {
  public:
    J1587MMReceiver(LAT_HANDLE link, uint8_t expectedMid);
    ~J1587MMReceiver() override;

    void onMailbox(wnxStatus status) override;

  private:
    void onSection(const uint8_t* message, uint16_t length);
    void end(int32_t status);
    static void onTimer(void* self);

    uint8_t expectedMid_;
    int32_t receiving_ = 0;
    uint16_t pid_ = 0;
    uint8_t lastSection_ = 0;
    uint8_t section_ = 0;
    uint8_t count_ = 0;
    uint8_t length_ = 0;
    uint8_t headerLength_ = 0;
    uint8_t assembled_[kJ1587AssemblySize] = {};
    Timer* timer_ = nullptr;
};

}  // namespace datalink
