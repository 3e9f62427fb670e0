// The WLAN service and wireless provisioning over network.ini or NetworkManager.
#include <fstream>

#include "adapter_settings.h"
#include "base/text.h"
#include "network_file.h"
#include "network_manager.h"
#include "win/error.h"
#include "win/install_root.h"
#include "win/network_services.h"
#include "wireless_profile.h"

namespace win {
namespace {

// The WLAN interface of that GUID.
std::optional<NetworkAdapter> wlanAdapter(std::string_view guid) {
    // The loop variable is a mutable reference so that the match can be moved out instead of
    // copied. The GUID comparison ignores ASCII case, and an adapter that is not wireless is
    // passed over even when its GUID matches.
    for (NetworkAdapter& a : networkAdapters())
        if (a.wireless && base::ansiEqualNoCase(a.guid, guid)) return std::move(a);
    return std::nullopt;
}

// The recorder's WLAN interface of that GUID, with its section.
std::optional<netfile::AdapterSection> wlanSection(std::string_view guid) {
    std::optional<netfile::AdapterSection> s = netfile::sectionOfGuid(guid);
    if (!s || !s->adapter.wireless) return std::nullopt;
    return s;
}

// The recorder keeps the profile in its list and the document beside network.ini.
uint32_t recordProfile(const netfile::AdapterSection& s, const std::string& name,
                       std::u16string_view document) {
    // Removing each equal entry before appending keeps a name in the list at most once and puts
    // the newest last: recording A into A, B gives B, A.
    std::vector<std::string> profiles = s.adapter.profiles;
    std::erase(profiles, name);
    profiles.push_back(name);
    // The list is written first, so a failure here returns before the document is touched.
    if (uint32_t r = netfile::writeProfiles(s.name, profiles)) return r;

    const std::filesystem::path folder = installRoot() / "network";
    std::error_code ec;
    // The error code is not looked at: if the folder cannot be made, the stream below fails to
    // open and the result is ERROR_WRITE_FAULT.
    std::filesystem::create_directories(folder, ec);
    // The file is named by the GUID's own characters only.
    std::string fileName;
    // Upper-casing comes before the filter because the filter passes only capital letters; {1a-2b}
    // becomes {1A-2B}, where unconverted it would lose its letters.
    for (char c : base::ansiUpper(s.adapter.guid))
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '{' || c == '}' || c == '-')
            fileName += c;
    // There is one document per interface, so recording another profile replaces the earlier text.
    std::ofstream out(folder / (fileName + ".xml"), std::ios::binary | std::ios::trunc);
    out << base::utf16ToUtf8(document);
    return out ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

}  // namespace

// Stores the flag that WlanClient::open() reads back; open() consults it only while
// netfile::present() holds.
uint32_t setWlanServiceRunning(bool running) {
    return netfile::file().setString("Wlan", "Service", running ? "1" : "0");
}

std::optional<WlanClient> WlanClient::open() {
    // The default of 1 makes a network file without this key count as a running service. Without a
    // network file, the service runs when NetworkManager answers.
    const bool running = netfile::present() ? netfile::file().getInt("Wlan", "Service", 1) != 0
                                            : nm::answers();
    if (!running) {
        setLastError(ERROR_SERVICE_NOT_ACTIVE);
        return std::nullopt;
    }
    return WlanClient();
}

std::vector<WlanInterfaceInfo> WlanClient::interfaces() const {
    std::vector<WlanInterfaceInfo> out;
    for (const NetworkAdapter& a : networkAdapters())
        if (a.wireless)
            out.push_back({a.guid, a.description, a.wlanState, a.autoConfig, a.connectionSsid,
                           a.connectionProfile, a.bssType});
    return out;
}

// An unknown or wired interface gives nullopt with the last error set, while a wireless interface
// that has no profiles gives an empty list.
std::optional<std::vector<std::string>> WlanClient::profileNames(
    std::string_view interfaceGuid) const {
    std::optional<NetworkAdapter> a = wlanAdapter(interfaceGuid);
    if (!a) {
        setLastError(ERROR_NOT_FOUND);
        return std::nullopt;
    }
    return std::move(a->profiles);
}

uint32_t WlanClient::deleteProfile(std::string_view interfaceGuid,
                                   std::string_view profileName) const {
    if (!netfile::present()) return nm::deleteWifiConnections(interfaceGuid, profileName);
    const std::optional<netfile::AdapterSection> s = wlanSection(interfaceGuid);
    if (!s) return ERROR_NOT_FOUND;
    // The section is const, so the change is made on a copy and then written back whole.
    std::vector<std::string> profiles = s->adapter.profiles;
    for (auto it = profiles.begin(); it != profiles.end(); ++it) {
        // Profile names must match exactly, case included, unlike interface GUIDs.
        if (*it != profileName) continue;
        profiles.erase(it);
        // Returning at once matters because erase has invalidated the iterator.
        return netfile::writeProfiles(s->name, profiles);
    }
    return ERROR_NOT_FOUND;
}

uint32_t createWirelessProfile(std::u16string_view document, std::string_view interfaceGuid) {
    const std::optional<NetworkAdapter> a = wlanAdapter(interfaceGuid);
    // The interface is checked before the document, so an unknown GUID gives ERROR_NOT_FOUND even
    // when the document is unreadable too.
    if (!a) return ERROR_NOT_FOUND;
    const std::optional<WirelessProfile> profile =
        readWirelessProfile(base::utf16ToAnsi(document));
    if (!profile) return ERROR_INVALID_DATA;
    if (!netfile::present())
        return nm::addWifiConnection(a->guid, *profile, adapterIpv4(a->guid),
                                     adapterConnectionName(a->guid));
    // The second lookup is needed for the section name, which the profile list is written under.
    const std::optional<netfile::AdapterSection> s = wlanSection(interfaceGuid);
    if (!s) return ERROR_NOT_FOUND;
    // The SSID becomes the list entry, so it is also the name deleteProfile expects for this
    // profile.
    return recordProfile(*s, profile->ssid, document);
}

}  // namespace win
