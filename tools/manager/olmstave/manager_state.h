// What the manager's sheet and its pages share for the run of the program: the interface's
// configuration as last read (connection mode, information record, the WLAN setup records of
// both profiles), the values the pages edit and OK/Apply writes, the self test's results and
// the tray record. One instance per program; everything here is touched on the UI thread, or
// by a worker while the UI thread only dispatches messages.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tobrin/tobrin.h"
#include "tray_link.h"

namespace olmstave {

// The WLAN setup records, one buffer per profile (1, 2) and record, in the table order of the
// records: ids 0, 1, 2, 3, 4, 7, 8, 9, labelled "Record<id>_<profile>".
inline constexpr std::array<uint8_t, 8> kRecordIds = {0, 1, 2, 3, 4, 7, 8, 9};
inline constexpr uint16_t recordLength(uint8_t id) {
    return id == 0 ? tobrin::kRecord0Size : tobrin::kRecordSize;
}

class SetupRecords {
  public:
    SetupRecords();
    // The buffer of that profile (1 or 2) and record id; it must be a record of the table.
    std::vector<uint8_t>& record(uint8_t profile, uint8_t id);
    const std::vector<uint8_t>& record(uint8_t profile, uint8_t id) const;
    // Whether the buffer holds content read from the interface or loaded from a profile file
    // (the Basic Setup writes only such profile-2 records back).
    bool held(uint8_t profile, uint8_t id) const;
    void markHeld(uint8_t profile, uint8_t id);

  private:
    std::array<std::array<std::vector<uint8_t>, kRecordIds.size()>, 2> buffers_;
    std::array<std::array<bool, kRecordIds.size()>, 2> held_{};
};

// Values the self test collects for the report file.
struct SelfTestSnapshot {
    bool valid = false;
    std::string macAddress;
    std::string serialNumber;
    std::string firmwareVersion;
    std::string preferredSsid;
    std::string alternativeSsid;
    uint8_t connectionManagement = 0;
    uint16_t switchingTime = 0;
    std::string moduleFirmwareVersion;
    std::string lastUpdateError;
};

// Page numbers of the active-page value.
inline constexpr int32_t kStatusInfoPage = 1;
inline constexpr int32_t kBasicSetupPage = 2;
inline constexpr int32_t kAdvancedSetupPage = 3;
inline constexpr int32_t kCommonSettingsPage = 4;

struct ManagerState {
    ManagerState() { selfTestResult.fill(0xFF); }

    TrayRecord tray;
    bool selfTestDone = false;
    bool selfTestRunning = false;
    // Set while the Basic or the Advanced Setup page is the active page; the other pages'
    // activation clears both.
    bool basicSetupActive = false;
    bool advancedSetupActive = false;
    int32_t activePage = 0;
    uint8_t regionCode = 0;

    // The connection mode as last read from the interface.
    uint8_t connectionManagement = 0;
    uint8_t activeProfile = 1;
    uint16_t switchingTime = 0;
    // The connection-management and switching-time words the Advanced Setup page edits (and a
    // profile file carries).
    uint16_t connectionManagementWord = 0;
    uint16_t switchingTimeWord = 0;

    std::array<uint8_t, tobrin::kDeviceInfoSize> deviceInfo{};
    // Loaded from the information record; the Common Settings page edits them.
    uint8_t wlanEnabled = 0;
    uint8_t bufferingEnabled = 0;
    uint16_t bufferTime = 0;

    SetupRecords records;
    std::array<uint8_t, 78> selfTestResult{};
    SelfTestSnapshot snapshot;

    // 1 after a successful open of the interface (USB), 0 after a failed one.
    int32_t connectionType = 0;
};

}  // namespace olmstave
