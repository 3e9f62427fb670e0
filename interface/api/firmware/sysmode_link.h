// The system-mode link of one load run: entering and leaving the interface's system mode and
// the command messages of its monitor (write and read memory, program flash, checksums,
// application management, reset), with their time-outs and the mapping of answers to
// SysModeStatus. Every operation stores its status as the link's last status.
//
// Over a device layer (board types 8 to 12) a command is one message {0xFF, code, parameters
// little-endian, block data} written with WriteData; the answer {type, -, fields} is read
// with ReadData after the channel's data event; there are no retries. On a PC card (board
// types 0 to 5 and 7) the same message travels as a frame in the card's window, block data
// lie in the window's data area, and the card state byte is watched (sysmode_card.h).
//
// Used by one thread (the caller of the firmware load) for the whole run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "firmware/loader_link.h"
#include "firmware/sysmode_card.h"
#include "firmware/sysmode_status.h"

namespace kavolib::firmware {

class LoadLog;

// The 30-byte application record of commands 0x02 and 0x06.
struct ApplicationRecord {
    std::string name;  // 8 characters, blank padded
    uint16_t offset = 0;
    uint16_t segment = 0;
    uint32_t loadAddress = 0;
    uint32_t length = 0;
    uint32_t secondAddress = 0;
    uint32_t codeLength = 0;
    uint16_t crc = 0;
    bool operator==(const ApplicationRecord&) const = default;
};

// One slot of the interface's application list (command 0x05).
struct ApplicationSlot {
    uint8_t startFlag = 0;
    std::string name;  // 8 bytes; a first byte of blank or 0 is a free slot
    bool free() const { return name.empty() || name[0] == ' ' || name[0] == '\0'; }
};
inline constexpr std::size_t kApplicationSlots = 20;
using ApplicationList = std::array<ApplicationSlot, kApplicationSlots>;

// Answer of program flash.
struct FlashAnswer {
    uint16_t result = 0;
    uint16_t module = 0;
    uint16_t crc = 0;
};

class SysModeLink {
  public:
    explicit SysModeLink(LoadLog& log) : log_(log), card_(log) {}

    static constexpr std::size_t kMessageSize = 1024;

    // The board type and, for board types 8 to 12, the device layer's link (channel 0), or
    // for a PC card its window.
    void setBoard(uint16_t boardType, LoaderLink* link, const CardWindow& card = {});
    void setBaseTimeout(uint32_t ms) { baseTimeout_ = ms; }

    SysModeStatus initialise();
    SysModeStatus enterSystemMode();
    SysModeStatus leaveSystemMode();

    // Waits for the card state: on device layers these answer 0 at once, in the old
    // protocol after 50 ms. On board type 0 the system-mode wait enters system mode.
    SysModeStatus waitSystemModeReady();
    SysModeStatus waitApplicationRunning();
    SysModeStatus waitFlashProgrammer();

    SysModeStatus writeBlock(uint32_t address, const uint8_t* data, uint16_t length,
                             uint16_t& crc);
    SysModeStatus setApplicationParameters(const ApplicationRecord& record);
    SysModeStatus tagApplication(const std::string& name);
    SysModeStatus untagApplication(const std::string& name);
    // The list is replaced only when the answer carries entries.
    SysModeStatus getApplicationList(ApplicationList& list);
    SysModeStatus requestApplicationParameters(const std::string& name, ApplicationRecord& out);
    // `length` sets the time-out; `differs`: the interface's list holds another CRC.
    SysModeStatus calculateApplicationChecksum(const std::string& name, uint32_t length,
                                               uint16_t& crc, bool& differs);
    SysModeStatus clearApplication(const std::string& name);
    SysModeStatus callSelectedApplications();
    SysModeStatus statusPoll(uint8_t& state);
    // Reads `length` bytes into `out` (resized); `crc` as the interface computed it.
    SysModeStatus readMemory(uint32_t address, uint16_t length, std::vector<uint8_t>& out,
                             uint16_t& crc);
    SysModeStatus resetInterface();
    SysModeStatus programFlash(uint32_t address, const uint8_t* data, uint16_t length,
                               FlashAnswer& answer);
    SysModeStatus calculateChecksum(uint32_t address, uint32_t length, uint16_t& crc);

    SysModeStatus lastStatus() const { return last_; }
    uint32_t currentTimeout() const { return timeout_; }
    uint16_t boardType() const { return boardType_; }
    bool deviceLayer() const { return boardType_ >= 8 && boardType_ <= 12; }
    bool pcCard() const { return boardType_ <= 7; }

  private:
    SysModeStatus done(SysModeStatus status) { return last_ = status; }
    void begin(uint8_t code);
    bool append(const uint8_t* data, std::size_t size);
    // Block data: into the card's data area, or appended to the message.
    bool appendBlock(const uint8_t* data, std::size_t size);
    SysModeStatus waitCardState(uint8_t target);
    bool appendName(const std::string& name);
    bool appendLe16(uint16_t v);
    bool appendLe32(uint32_t v);
    // Sends the message, receives the answer and maps its type.
    SysModeStatus exchange();
    uint16_t answerLe16(std::size_t at) const;
    uint32_t answerLe32(std::size_t at) const;

    LoadLog& log_;
    uint16_t boardType_ = 0xFFFF;
    LoaderLink* link_ = nullptr;
    CardWindow window_;
    CardSysModeTransport card_;
    int32_t channel_ = 0;
    bool initialised_ = false;
    SysModeStatus last_ = 0;
    uint32_t baseTimeout_ = 0;
    uint32_t timeout_ = 0;
    std::vector<uint8_t> message_;
    std::vector<uint8_t> answer_;
};

}  // namespace kavolib::firmware
