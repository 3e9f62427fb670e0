// Olmstave.ini and the manager's registry values.
#include "settings.h"

#include "base/text.h"
#include "languages.h"
#include "win/error.h"
#include "win/ini_file.h"
#include "win/registry.h"

namespace olmstave {
namespace {

constexpr const char* kManagerKey = "Software\\Brenlow\\Vci\\Olmstave";
constexpr const char* kVciKey = "Software\\Brenlow\\Vci";
constexpr size_t kRegionRoom = 512;
constexpr size_t kSoftwareVersionRoom = 64;

constexpr const char* kWlan = "WLAN";
constexpr const char* kFirmware = "WLANFIRMWARE";
constexpr const char* kDialogStatus = "DialogStatus";

// A text value that fits `room` bytes with its terminator, as the platform's fixed buffer takes
// it; nothing otherwise.
std::optional<std::string> registryText(const char* key, const char* name, size_t room) {
    // The terminator counts towards the room: with a room of 64, a text of 63 characters is
    // returned and one of 64 is treated like a missing value.
    win::RegKey k;
    std::string text;
    if (win::RegKey::open(win::RegHive::LocalMachine, key, k) != win::ERROR_SUCCESS ||
        k.queryString(name, text) != win::ERROR_SUCCESS || text.size() + 1 > room)
        return std::nullopt;
    return text;
}

}  // namespace

// Both ends of each range belong to it. The default channel 10 lies in all four ranges, which
// checkedRadioChannel relies on; keep that true when a range or the default changes.
std::optional<std::pair<int32_t, int32_t>> regionChannels(uint8_t regionCode) {
    switch (regionCode) {
        case kRegionFcc:
            return std::pair{1, 11};
        case kRegionIs:
            return std::pair{5, 13};
        case kRegionOther:
            return std::pair{1, 13};
        case kRegionFull:
            return std::pair{1, 14};
        default:
            return std::nullopt;
    }
}

int32_t checkedRadioChannel(int32_t channel, uint8_t regionCode) {
    const auto range = regionChannels(regionCode);
    // Without a known range there is nothing to check against, so the channel passes unchanged.
    if (!range) return channel;
    // A channel outside the range is replaced by the default, not moved to the nearest end: 12 in
    // the FCC region (1 to 11) and 3 in the IS region (5 to 13) both become 10.
    return channel < range->first || channel > range->second ? kDefaultRadioChannel : channel;
}

WlanValues Settings::readWlan() const {
    WlanValues v;
    if (file_.empty()) return v;
    const win::IniFile ini = win::IniFile::atNativePath(file_);
    v.ipAddress = ini.getString(kWlan, "IpAddress");
    v.ssid = ini.getString(kWlan, "SSID");
    v.ssid2 = ini.getString(kWlan, "SSID2");
    v.gateway = ini.getString(kWlan, "Gateway", "0.0.0.0");
    return v;
}

void Settings::writeWlan(const WlanValues& v) const {
    if (file_.empty()) return;
    const win::IniFile ini = win::IniFile::atNativePath(file_);
    if (!v.ipAddress.empty()) ini.setString(kWlan, "IpAddress", v.ipAddress);
    if (!v.ssid.empty()) ini.setString(kWlan, "SSID", v.ssid);
    // SSID2 is the one value whose absence means something: deleting the key keeps an earlier
    // second network from coming back at the next readWlan. The other values, when empty, leave
    // what the file already holds.
    if (v.ssid2.empty())
        ini.deleteKey(kWlan, "SSID2");
    else
        ini.setString(kWlan, "SSID2", v.ssid2);
    if (!v.gateway.empty()) ini.setString(kWlan, "Gateway", v.gateway);
}

WlanDefaults Settings::readWlanDefaults(uint8_t regionCode) const {
    WlanDefaults d;
    if (!file_.empty()) {
        const win::IniFile ini = win::IniFile::atNativePath(file_);
        d.ipAddress = ini.getString(kWlan, "IPADDRESS_DEF");
        d.ssid = ini.getString(kWlan, "SSID_DEF");
        d.gateway = ini.getString(kWlan, "GATEWAY_DEF", "0.0.0.0");
        d.radioChannel = ini.getInt(kWlan, "RADIO_CHANNEL_DEF", kDefaultRadioChannel);
    }
    // Done outside the file branch, so a value from the file and the built-in default take the
    // same path. A RADIO_CHANNEL_DEF of 13 in the FCC region comes out as 10.
    d.radioChannel = checkedRadioChannel(d.radioChannel, regionCode);
    return d;
}

WlanFirmwareValues Settings::readWlanFirmware() const {
    WlanFirmwareValues v;
    if (file_.empty()) return v;
    const win::IniFile ini = win::IniFile::atNativePath(file_);
    v.bootLoader = ini.getString(kFirmware, "BOOTLDR");
    v.image = ini.getString(kFirmware, "FWIMAGE");
    v.version = ini.getString(kFirmware, "VERSION");
    v.lastUpdateError = ini.getString(kFirmware, "LastUpdateError");
    return v;
}

void Settings::writeLastUpdateError(const std::string& text) const {
    // An empty text does not clear the stored error; the last one written stays until another
    // replaces it.
    if (file_.empty() || text.empty()) return;
    win::IniFile::atNativePath(file_).setString(kFirmware, "LastUpdateError", text);
}

int32_t Settings::readDialogStatus() const {
    // The default 12 is neither of the values writeDialogStatus stores, 1 and 0, so a caller can
    // tell a choice that was never saved from one that was.
    if (file_.empty()) return kDialogStatusDefault;
    return win::IniFile::atNativePath(file_).getInt("Dialogstatus", "Status", kDialogStatusDefault);
}

bool Settings::writeDialogStatus(bool on) const {
    // Having no file counts as a failed write, so the caller learns that the choice was not kept.
    if (file_.empty()) return false;
    return win::IniFile::atNativePath(file_).setString(kDialogStatus, "Status", on ? "1" : "0") ==
           win::ERROR_SUCCESS;
}

uint32_t readLanguageSetting() {
    win::RegKey key;
    uint32_t lang = kDefaultLanguage;
    // The conditions run in this order: the value is read only from an opened key and its range
    // tested only after a successful read. The limit keeps a number without a language from
    // reaching the callers.
    if (win::RegKey::open(win::RegHive::LocalMachine, kManagerKey, key) != win::ERROR_SUCCESS ||
        key.queryDword("LANG", lang) != win::ERROR_SUCCESS || lang >= kLanguageCount)
        return kDefaultLanguage;
    return lang;
}

bool writeLanguageSetting(uint32_t lang) {
    win::RegKey key;
    // Creates the key when it does not exist yet. The number is stored unchecked;
    // readLanguageSetting replaces one out of range when it is read.
    return win::RegKey::create(win::RegHive::LocalMachine, kManagerKey, key) ==
               win::ERROR_SUCCESS &&
           key.setDword("LANG", lang) == win::ERROR_SUCCESS;
}

uint8_t readWlanRegion() {
    const std::optional<std::string> region = registryText(kManagerKey, "WLAN_REGION", kRegionRoom);
    // A missing value, one too long for its room and an unknown word all end as FCC, so
    // regionChannels knows every code returned here. "fcc" itself needs no test, since it falls
    // through to the last return.
    if (!region) return kRegionFcc;
    const std::string lower = base::ansiLower(*region);
    if (lower == "is") return kRegionIs;
    if (lower == "other") return kRegionOther;
    if (lower == "full") return kRegionFull;
    return kRegionFcc;
}

std::optional<std::string> readSoftwareVersion() {
    // Nothing is returned for an unreadable value, which keeps it apart from a version text that
    // is present but empty.
    return registryText(kVciKey, "SoftwareVersion", kSoftwareVersionRoom);
}

}  // namespace olmstave
