// Reading and writing network.ini.
#include "network_file.h"

#include <cstdio>
#include <filesystem>

#include "base/text.h"
#include "win/error.h"
#include "win/install_root.h"

namespace win::netfile {
namespace {

// Stands before the number in a section's name; found without regard to case, written in this
// spelling.
constexpr std::string_view kAdapterPrefix = "Adapter";

// Something must follow the prefix, but it need not be a number: "adapter1" and "AdapterX" both
// count, "Adapter" alone does not.
bool isAdapterSection(const std::string& name) {
    return name.size() > kAdapterPrefix.size() &&
           base::ansiEqualNoCase(std::string_view(name).substr(0, kAdapterPrefix.size()),
                                 kAdapterPrefix);
}

// All six bytes or none: "00:11:22" fills three of them, the count is not 6, and the result stays
// all zeros, as it does for an empty text.
std::array<uint8_t, 6> macOf(const std::string& text) {
    std::array<uint8_t, 6> mac{};
    unsigned b[6] = {};
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3], &b[4],
                    &b[5]) == 6)
        for (size_t i = 0; i < 6; ++i) mac[i] = uint8_t(b[i]);
    return mac;
}

std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Missing keys get defaults, so a short section still makes a usable record: present, listed by
// the IP Helper, wired, with the address 0.0.0.0. The keys are those appendAdapter writes; a key
// added to one function has to be added to the other.
NetworkAdapter readAdapter(const IniFile& ini, const std::string& section) {
    NetworkAdapter a;
    a.guid = ini.getString(section, "Guid");
    a.description = ini.getString(section, "Description");
    a.mac = macOf(ini.getString(section, "Mac"));
    a.index = ini.getInt(section, "Index", 0);
    a.present = ini.getInt(section, "Present", 1) != 0;
    a.listedByIpHelper = ini.getInt(section, "IpHelper", 1) != 0;
    a.ipAddress = ini.getString(section, "IpAddress", "0.0.0.0");
    a.subnetMask = ini.getString(section, "SubnetMask", "0.0.0.0");
    a.gateways = splitCommas(ini.getString(section, "Gateways"));
    a.wireless = ini.getInt(section, "Wireless", 0) != 0;
    a.wlanState = uint32_t(ini.getInt(section, "State", 1));
    a.autoConfig = ini.getInt(section, "AutoConfig", 1) != 0;
    a.connectionSsid = ini.getString(section, "Ssid");
    a.connectionProfile = ini.getString(section, "ProfileName");
    a.bssType = uint32_t(ini.getInt(section, "BssType", 3));
    // Profiles are numbered from 1 without gaps, and the first missing number ends the list: with
    // Profile1 and Profile3 in the file, only Profile1 is read.
    for (int n = 1;; ++n) {
        const std::string key = "Profile" + std::to_string(n);
        if (!ini.hasKey(section, key)) break;
        a.profiles.push_back(ini.getString(section, key));
    }
    return a;
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

}  // namespace

IniFile file() {
    return IniFile::atNativePath(installRoot() / "network.ini");
}

bool present() {
    std::error_code ec;
    // With the error code the call does not throw: a path that cannot be examined counts as no
    // file, and the services then turn to NetworkManager.
    return std::filesystem::exists(installRoot() / "network.ini", ec);
}

// Reads the file anew at each call, so a write made in between is seen. The order is that of the
// section names, and sectionOfIndex and sectionOfGuid take the first match in it.
std::vector<AdapterSection> adapterSections() {
    const IniFile ini = file();
    std::vector<AdapterSection> out;
    for (const std::string& name : ini.sectionNames())
        if (isAdapterSection(name)) out.push_back({name, readAdapter(ini, name)});
    return out;
}

std::optional<AdapterSection> sectionOfIndex(int32_t index) {
    // The list is a temporary that lives until the loop ends, so its element can be moved out
    // instead of copied.
    for (AdapterSection& s : adapterSections())
        if (s.adapter.index == index) return std::move(s);
    return std::nullopt;
}

std::optional<AdapterSection> sectionOfGuid(std::string_view guid) {
    for (AdapterSection& s : adapterSections())
        if (base::ansiEqualNoCase(s.adapter.guid, guid)) return std::move(s);
    return std::nullopt;
}

std::string macText(const std::array<uint8_t, 6>& mac) {
    // Six pairs of digits, five colons and the terminating zero make 18.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

// The new section's number is one more than the count of adapter sections: after Adapter1 and
// Adapter2 comes Adapter3.
uint32_t appendAdapter(const NetworkAdapter& a) {
    const IniFile ini = file();
    size_t number = 1;
    for (const std::string& name : ini.sectionNames())
        if (isAdapterSection(name)) ++number;
    const std::string section = std::string(kAdapterPrefix) + std::to_string(number);
    std::string gateways;
    for (const std::string& g : a.gateways) gateways += (gateways.empty() ? "" : ",") + g;
    // Quotes keep blanks at either end of the texts.
    std::vector<std::pair<std::string, std::string>> entries = {
        {"Guid", a.guid},
        {"Description", quoted(a.description)},
        {"Mac", macText(a.mac)},
        {"Index", std::to_string(a.index)},
        {"Present", a.present ? "1" : "0"},
        {"IpHelper", a.listedByIpHelper ? "1" : "0"},
        {"IpAddress", a.ipAddress},
        {"SubnetMask", a.subnetMask},
        {"Gateways", gateways},
        {"Wireless", a.wireless ? "1" : "0"},
        {"State", std::to_string(a.wlanState)},
        {"AutoConfig", a.autoConfig ? "1" : "0"},
        {"Ssid", quoted(a.connectionSsid)},
        {"ProfileName", quoted(a.connectionProfile)},
        {"BssType", std::to_string(a.bssType)},
    };
    // Counts from 1, as readAdapter looks for Profile1 first.
    for (size_t i = 0; i < a.profiles.size(); ++i)
        entries.emplace_back("Profile" + std::to_string(i + 1), quoted(a.profiles[i]));
    return ini.writeSection(section, entries);
}

// Collects the keys to keep, adds the new profiles after them and writes the section as a whole.
// Numbering restarts at 1, so removing a profile leaves no gap at which readAdapter would stop.
uint32_t writeProfiles(const std::string& section, const std::vector<std::string>& profiles) {
    const IniFile ini = file();
    std::vector<std::pair<std::string, std::string>> kept;
    for (auto& [key, value] : ini.section(section)) {
        // Digits alone must follow the seven letters of "Profile". ProfileName begins the same way
        // but names the current connection's profile and has to survive, and so does a bare
        // "Profile" key.
        const bool profileKey = key.size() > 7 &&
                                base::ansiEqualNoCase(std::string_view(key).substr(0, 7),
                                                      "Profile") &&
                                key.find_first_not_of("0123456789", 7) == std::string::npos;
        if (!profileKey) kept.emplace_back(key, value);
    }
    for (size_t i = 0; i < profiles.size(); ++i)
        kept.emplace_back("Profile" + std::to_string(i + 1), quoted(profiles[i]));
    return ini.writeSection(section, kept);
}

}  // namespace win::netfile
