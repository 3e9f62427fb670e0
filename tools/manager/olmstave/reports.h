// The two report files of the manager, as texts: the self-test report "VCI_REPORT.RPT" the
// self test writes beside the program, and the configuration report the Status Info page saves
// where the user chooses. Both are pure functions of what the caller gathered, so the same
// values always give the same text; writing the file is the caller's (writeTextFile).
//
// A test result prints "OK" for a byte of 0 and "FAILED" for any other byte (FF: not run).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "manager_state.h"

namespace olmstave {

inline constexpr const char* kSelfTestReportFile = "VCI_REPORT.RPT";
// The PC network information keeps at most this many adapters; further ones are left out.
inline constexpr size_t kMaxRecordedAdapters = 10;

// One network adapter of the PC as the self test found it.
struct AdapterRecord {
    bool notWlan = true;        // until matched with an interface of the WLAN service
    bool notReady = true;       // 1: the WLAN interface is not ready
    bool autoConfigOff = true;  // 1: automatic configuration off or unknown
    uint8_t networkType = 255;  // 1 infrastructure, 2 ad hoc, 3 any, 255 unknown
    std::string ssid;
    std::string ipAddress;
    std::string gateway;
    std::string subnetMask;
    std::string description;
    std::string profileName;
    std::string adapterName;
};

struct PcNetworkInfo {
    int32_t adapterCount = 0;
    int32_t wlanCount = 0;
    bool wlanServiceFailed = false;
    std::vector<AdapterRecord> adapters;  // at most kMaxRecordedAdapters
};

// The PC's adapters and what the WLAN service says of them.
PcNetworkInfo collectPcNetworkInfo();

// A text of fixed room: its characters up to the first zero, at most `max`.
std::string fixedText(const uint8_t* bytes, size_t max);
// The SSID of record 8 of that profile (1 or 2), at most 33 characters.
std::string profileSsid(const SetupRecords& records, uint8_t profile);

// The message of an update error code text ("0x0100001b"), compared exactly; "" for none.
std::string updateErrorMessage(const std::string& code);

using SelfTestRecord = std::array<uint8_t, 78>;

std::string selfTestReport(const base::CalendarTime& now, const SelfTestRecord& record);

// What the configuration report prints beside the snapshot and the self-test record.
struct ConfigurationReportInput {
    base::CalendarTime now;
    SelfTestSnapshot snapshot;
    SelfTestRecord record{};
    std::string softwareBundle;    // the Status Info page's text
    std::string connectionStatus;  // the page's text: string 90, string 91, or another
    std::string connectionType;    // string 94, string 93, "---", or another
    std::string notConnectedText;  // string 90
    std::string connectedText;     // string 91
    std::string wlanText;          // string 94
    std::string usbText;           // string 93
    uint8_t activeProfile = 0;
    const SetupRecords* records = nullptr;
    PcNetworkInfo network;
    TrayRecord tray;
};

std::string configurationReport(const ConfigurationReportInput& in);

// Creates or truncates the file and writes the text with the system's line ends; false when
// the file cannot be written (nothing is said).
bool writeTextFile(const std::filesystem::path& file, const std::string& text);

}  // namespace olmstave
