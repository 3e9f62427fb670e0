// The box's system-mode monitor as the PC sees it once system mode is entered: every message
// {0xFF, command, parameters little-endian, block data} on channel 0 gets one answer {type,
// 0, fields}. It holds the box's memory (RAM and flash in one address space; bytes never
// written read as erased flash, 0xFF) and its application management list (20 slots, start
// flags), so a loader can write, read back, checksum, register, tag and start applications.
//
// Answer types: 0 done, 1 busy, 5 NAK (unknown application, full list). Commands: 0x01 write
// block, 0x02 set application parameters, 0x03 / 0x04 tag / untag, 0x05 application list,
// 0x06 application parameters, 0x07 application checksum, 0x08 clear application, 0x09 call
// selected applications, 0x0B status poll, 0x0F read memory (data from answer byte 4), 0x11
// reset, 0x20 program flash, 0x23 checksum of an area. Checksums are CRC-16/MCRF4XX.
// The configuration commands 0x50 and 0x55 (interface_setup.h) reach the box's setup and its
// WLAN module; the module's output follows the answer as telegrams of its own. 0x11 without
// a sub byte is the configuration library's release: counted, never answered.
//
// Faults: a number of busy answers or one answer of a given type before a command is served,
// a flash programming result, an application whose stored checksum is flagged as different.
// Not thread-safe: the firmware's owner serialises its calls.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "vci/interface_setup.h"

namespace vci {

// The first byte of every monitor message.
inline constexpr uint8_t kMonitorMark = 0xFF;

// CRC-16/MCRF4XX: polynomial 0x1021 reflected, start 0xFFFF, no final XOR.
uint16_t monitorCrc(std::span<const uint8_t> data, uint16_t crc = 0xFFFF);

// The device a monitor names on the identity request.
struct MonitorDevice {
    std::string name;
    uint32_t serialNumber = 0;
};

struct MonitorApplication {
    std::string name;  // 8 bytes, blank padded
    uint16_t offset = 0;
    uint16_t segment = 0;
    uint32_t loadAddress = 0;
    uint32_t length = 0;
    uint32_t secondAddress = 0;
    uint32_t codeLength = 0;
    uint16_t crc = 0;
    bool tagged = false;
    bool flagged = false;  // its checksum is reported as different
};

class CommandMonitor {
  public:
    static constexpr std::size_t kSlots = 20;

    // The answer to one message; empty when none goes out. `device`: the scripted device
    // that answers the identity request, none when the request is refused.
    std::vector<uint8_t> answer(std::span<const uint8_t> message,
                                const MonitorDevice* device = nullptr);
    // Telegrams that go out after the last answer (the WLAN module's output).
    std::vector<std::vector<uint8_t>> takeFollowing() { return setup_.takeFollowing(); }
    InterfaceSetup& setup() { return setup_; }

    void write(uint32_t address, std::span<const uint8_t> data);
    std::vector<uint8_t> read(uint32_t address, uint32_t length) const;
    const std::vector<MonitorApplication>& applications() const { return applications_; }
    MonitorApplication* application(const std::string& name);

    // The next `count` requests of `command` are answered busy.
    void busy(uint8_t command, uint32_t count) { busy_[command] += count; }
    // The next request of `command` gets an answer of `type` and is not served.
    void answerOnce(uint8_t command, uint8_t type) { once_[command].push_back(type); }
    // The next program-flash request is answered with this result (and not written).
    void flashResult(uint16_t result) { flashResult_ = result; }

    uint32_t commandsSeen(uint8_t command) const;
    uint32_t started() const { return started_; }  // call-selected requests served
    uint32_t resets() const { return resets_; }
    uint32_t releases() const { return releases_; }

  private:
    std::vector<uint8_t> serve(uint8_t command, std::span<const uint8_t> p,
                               const MonitorDevice* device);

    std::map<uint32_t, uint8_t> memory_;
    std::vector<MonitorApplication> applications_;
    std::map<uint8_t, uint32_t> busy_;
    std::map<uint8_t, std::deque<uint8_t>> once_;
    std::map<uint8_t, uint32_t> seen_;
    uint16_t flashResult_ = 0;
    uint32_t started_ = 0;
    uint32_t resets_ = 0;
    uint32_t releases_ = 0;
    InterfaceSetup setup_;
};

}  // namespace vci
