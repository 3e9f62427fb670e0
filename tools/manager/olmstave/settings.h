// The manager's settings: the INI file "Olmstave.ini" in the program's folder and the values
// of its registry key (HKEY_LOCAL_MACHINE).
//
//   [WLAN]          IpAddress, SSID, SSID2, Gateway ("0.0.0.0"): the last setup written;
//                   IPADDRESS_DEF, SSID_DEF, GATEWAY_DEF ("0.0.0.0"), RADIO_CHANNEL_DEF (10,
//                   checked against the WLAN region): the installation's defaults
//   [WLANFIRMWARE]  BOOTLDR, FWIMAGE (file names relative to the program's folder), VERSION
//                   ("0x" and the four characters the WLAN module must carry), LastUpdateError
//   [DialogStatus]  Status: the tray program's quality indicator, "1" or "0" (default 12)
//
//   Software\Brenlow\Vci\Olmstave  LANG (number), WLAN_REGION (text of at most 512 bytes)
//   Software\Brenlow\Vci           SoftwareVersion (text of at most 64 bytes)
//
// A damaged file reads like the defaults; a registry value of another type reads as missing.
// The LANG key is created persistent: a key living only as long as the process would take a
// language change with it, and the change is meant for the next start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace olmstave {

// WLAN region codes.
inline constexpr uint8_t kRegionFcc = 0;
inline constexpr uint8_t kRegionIs = 1;
inline constexpr uint8_t kRegionOther = 2;
inline constexpr uint8_t kRegionFull = 9;

inline constexpr int32_t kDefaultRadioChannel = 10;
inline constexpr int32_t kDialogStatusDefault = 12;

// The radio channels the WLAN region allows (first, last); nothing for an unknown region.
std::optional<std::pair<int32_t, int32_t>> regionChannels(uint8_t regionCode);
// The channel when the region allows it, else the default channel.
int32_t checkedRadioChannel(int32_t channel, uint8_t regionCode);

struct WlanValues {
    std::string ipAddress;
    std::string ssid;
    std::string ssid2;
    std::string gateway = "0.0.0.0";
};

struct WlanDefaults {
    std::string ipAddress;
    std::string ssid;
    std::string gateway = "0.0.0.0";
    int32_t radioChannel = kDefaultRadioChannel;
};

struct WlanFirmwareValues {
    std::string bootLoader;
    std::string image;
    std::string version;
    std::string lastUpdateError;
};

class Settings {
  public:
    // The settings file; an empty path reads every default and writes nothing.
    explicit Settings(std::filesystem::path iniFile) : file_(std::move(iniFile)) {}
    static std::filesystem::path fileIn(const std::filesystem::path& programFolder) {
        return programFolder / "Olmstave.ini";
    }
    const std::filesystem::path& file() const { return file_; }

    WlanValues readWlan() const;
    // IpAddress, SSID and Gateway only when not empty; an empty SSID2 deletes that key.
    void writeWlan(const WlanValues& values) const;
    WlanDefaults readWlanDefaults(uint8_t regionCode) const;
    WlanFirmwareValues readWlanFirmware() const;
    // Only a non-empty text is written.
    void writeLastUpdateError(const std::string& text) const;
    int32_t readDialogStatus() const;
    // False when the file could not be written.
    bool writeDialogStatus(bool on) const;

  private:
    std::filesystem::path file_;
};

// LANG: missing, of another type, or 19 and above gives 14 (British English).
uint32_t readLanguageSetting();
bool writeLanguageSetting(uint32_t lang);
// WLAN_REGION in lower case: "fcc" 0, "is" 1, "other" 2, "full" 9; anything else 0.
uint8_t readWlanRegion();
// SoftwareVersion; nothing when it cannot be read.
std::optional<std::string> readSoftwareVersion();

}  // namespace olmstave
