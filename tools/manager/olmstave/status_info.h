// CStatusInfo: the sheet's first page (dialog 106, "Status Info"): what is known about the
// interface and the PC side, and the configuration report file ("Save Report File").
//
// Over USB the page reads the interface and remembers its serial number, firmware version and
// MAC address; later, while the interface answers only an echo over WLAN, it shows those
// remembered values. The page does not open while a self test runs. The report needs a
// finished self test of this run of the program.
#pragma once

#include <cstdint>
#include <string>

#include "common_settings.h"
#include "manager_context.h"
#include "ping.h"
#include "prop_sheet.h"
#include "reports.h"
#include "ui/windows.h"

namespace olmstave {

namespace status_info {
inline constexpr int32_t kDialog = 106;
inline constexpr int32_t kSerialNumber = 1048;
inline constexpr int32_t kFirmwareVersion = 1049;
inline constexpr int32_t kConnectionStatus = 1050;
inline constexpr int32_t kConnectionType = 1051;
inline constexpr int32_t kTesterFirmware = 1052;
inline constexpr int32_t kSsid = 1054;
inline constexpr int32_t kSsid2 = 1081;
inline constexpr int32_t kSoftwareBundle = 1072;
inline constexpr int32_t kMacAddress = 1080;
inline constexpr int32_t kSaveReport = 1001;

inline constexpr int32_t kStringRegistry = 9;
inline constexpr int32_t kStringNotConnected = 90;
inline constexpr int32_t kStringConnected = 91;
inline constexpr int32_t kStringNotAvailable = 92;
inline constexpr int32_t kStringUsb = 93;
inline constexpr int32_t kStringWlan = 94;
inline constexpr int32_t kStringSelfTestFirst = 177;

// The echo that tells whether the interface answers over WLAN.
inline constexpr uint16_t kEchoDataSize = 32;
inline constexpr uint8_t kEchoTtl = 100;
inline constexpr uint32_t kEchoTimeoutMs = 5;
}  // namespace status_info

class CStatusInfo : public ui::PropertyPage {
  public:
    // `common` runs the self test whose findings the report prints (it outlives the page).
    CStatusInfo(ManagerContext& context, CPropSheet& sheet, CCommonSettings& common,
                CPing ping = CPing());

    bool OnSetActive();
    // Refreshes the values; false when the software version could not be read (said so).
    bool updateValues();
    void saveReportFile();

  private:
    std::string& text(int32_t id) { return control(id).text; }

    ManagerContext& context_;
    CPropSheet& sheet_;
    CCommonSettings& common_;
    CPing ping_;
    std::string ipAddress_;
    std::string gateway_;
    uint16_t switchingTime_ = 0;
    bool valuesKnown_ = false;
    std::string knownSerial_;
    std::string knownFirmware_;
    std::string knownMac_;
};

}  // namespace olmstave
