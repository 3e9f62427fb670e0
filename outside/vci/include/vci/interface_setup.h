// The box's configuration as its system-mode monitor serves it: FF 50 nn 00 (the WLAN module
// and its setup) and FF 55 nn 00 (battery buffering, the box's firmware version). A command is
// {FF, group, sub, 00, arguments little-endian}; its answer is {0, 0, status, data} (status 0:
// done; low four bits set: an error of the box), {0, 0, fields} for the three reads without a
// status (WLAN state, battery buffering, firmware version), or {5, 0, 0} when the box refuses
// the command. Passing text to the module (FF 50 04 00) is not answered: the module's output
// follows as telegrams of its own (wlan_module.h).
//
//   50 01 / 50 02        WLAN module on / off
//   50 03 letter flag    enter a module mode (refused without a module, with the module off,
//                        or for a letter the module does not know); 50 05 leaves it
//   50 06                WLAN state u16 (0 while off)
//   50 07 profile id record  /  50 08 profile id -> status, 0, the record from byte 4
//                        (profiles 1 and 2; records 0, 1, 2, 3, 4, 7, 8, 9 of 120 (record 0)
//                        or 126 bytes; status 1 for another profile or record, 2 for a record
//                        of the wrong length)
//   50 09                activate the written setup
//   50 0A mode 0 time    connection mode (0 or 1, else status 1) and switching time, seconds
//   50 0B                -> status, mode, active profile, 0, switching time u16
//   50 0C                -> status, the MAC address text and its terminator
//   50 0D / 55 04        status 1: a WLAN module / a buffer battery is built in, else 0
//   55 01 time enabled   battery buffering; 55 02 -> time u16, enabled
//   55 03                -> the 9-byte firmware version
//
// Every command can be scripted to be refused, left unanswered, or answered with a status (and
// no data) instead of being served, once per scripted answer. Not thread-safe: the monitor's
// owner serialises its calls.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "vci/wlan_module.h"

namespace vci {

inline constexpr uint8_t kWlanCommands = 0x50;
inline constexpr uint8_t kBatteryCommands = 0x55;
inline constexpr uint8_t kRefused = 5;

struct SetupState {
    bool wlanPresent = true;
    bool batteryPresent = true;
    bool wlanOn = true;
    uint16_t wlanState = 1;  // reported while the module is on
    uint16_t bufferTimeS = 30;
    bool bufferingEnabled = true;
    uint8_t connectionMode = 0;
    uint8_t activeProfile = 1;
    uint16_t switchingTimeS = 0;
    std::array<uint8_t, 9> firmwareVersion{'0', '2', '.', '1', '0', '.', '0', '1', '7'};
    uint32_t activations = 0;
    // Keyed by {profile, record id}; every record starts as its default content.
    std::map<std::pair<uint8_t, uint8_t>, std::vector<uint8_t>> records;
};

// The default content of a setup record (120 bytes for record 0, 126 for the others); empty for
// an id that names no record.
std::vector<uint8_t> defaultSetupRecord(uint8_t id);

class InterfaceSetup {
  public:
    InterfaceSetup();

    SetupState& state() { return state_; }
    WlanModule& module() { return module_; }

    // One command of group 0x50 or 0x55, `p` being {sub, 00, arguments}; the answer, empty
    // when none goes out.
    std::vector<uint8_t> answer(uint8_t group, std::span<const uint8_t> p);
    // The module's output that goes out after the answer.
    std::vector<std::vector<uint8_t>> takeFollowing() { return std::exchange(following_, {}); }

    // The next command group/sub is refused, left unanswered or answered with `status` alone.
    void refuseOnce(uint8_t group, uint8_t sub) {
        scripted_[key(group, sub)].push_back({kRefuse, 0});
    }
    void silenceOnce(uint8_t group, uint8_t sub) {
        scripted_[key(group, sub)].push_back({kSilence, 0});
    }
    void statusOnce(uint8_t group, uint8_t sub, uint8_t status) {
        scripted_[key(group, sub)].push_back({kStatus, status});
    }

  private:
    enum Kind : uint8_t { kRefuse, kSilence, kStatus };
    struct Scripted {
        Kind kind;
        uint8_t status;
    };
    static uint16_t key(uint8_t group, uint8_t sub) { return uint16_t(group << 8 | sub); }
    std::vector<uint8_t> serveWlan(uint8_t sub, std::span<const uint8_t> args);
    std::vector<uint8_t> serveBattery(uint8_t sub, std::span<const uint8_t> args);

    SetupState state_;
    WlanModule module_;
    std::map<uint16_t, std::deque<Scripted>> scripted_;
    std::vector<std::vector<uint8_t>> following_;
};

}  // namespace vci
