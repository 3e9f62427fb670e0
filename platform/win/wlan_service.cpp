// The WLAN service and wireless provisioning over network.ini.
#include <fstream>

#include "base/text.h"
#include "network_file.h"
#include "win/error.h"
#include "win/install_root.h"
#include "win/network_services.h"

namespace win {
namespace {

// The WLAN interface of that GUID.
std::optional<netfile::AdapterSection> wlanSection(std::string_view guid) {
    std::optional<netfile::AdapterSection> s = netfile::sectionOfGuid(guid);
    if (!s || !s->adapter.wireless) return std::nullopt;
    return s;
}

// The text between the first <wp:ssid> and </wp:ssid>, with the five predefined entities
// read; nothing when the document has none.
std::optional<std::string> documentSsid(const std::string& document) {
    constexpr std::string_view kOpen = "<wp:ssid>", kClose = "</wp:ssid>";
    const size_t start = document.find(kOpen);
    if (start == std::string::npos) return std::nullopt;
    const size_t from = start + kOpen.size();
    const size_t end = document.find(kClose, from);
    if (end == std::string::npos || end == from) return std::nullopt;
    const std::string raw = document.substr(from, end - from);
    static const std::pair<std::string_view, char> kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
    std::string text;
    for (size_t i = 0; i < raw.size();) {
        bool replaced = false;
        for (const auto& [entity, c] : kEntities) {
            if (raw.compare(i, entity.size(), entity) == 0) {
                text += c;
                i += entity.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) text += raw[i++];
    }
    return text;
}

}  // namespace

uint32_t setWlanServiceRunning(bool running) {
    return netfile::file().setString("Wlan", "Service", running ? "1" : "0");
}

std::optional<WlanClient> WlanClient::open() {
    if (netfile::file().getInt("Wlan", "Service", 1) == 0) {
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

std::optional<std::vector<std::string>> WlanClient::profileNames(
    std::string_view interfaceGuid) const {
    const std::optional<netfile::AdapterSection> s = wlanSection(interfaceGuid);
    if (!s) {
        setLastError(ERROR_NOT_FOUND);
        return std::nullopt;
    }
    return s->adapter.profiles;
}

uint32_t WlanClient::deleteProfile(std::string_view interfaceGuid,
                                   std::string_view profileName) const {
    const std::optional<netfile::AdapterSection> s = wlanSection(interfaceGuid);
    if (!s) return ERROR_NOT_FOUND;
    std::vector<std::string> profiles = s->adapter.profiles;
    for (auto it = profiles.begin(); it != profiles.end(); ++it) {
        if (*it != profileName) continue;
        profiles.erase(it);
        return netfile::writeProfiles(s->name, profiles);
    }
    return ERROR_NOT_FOUND;
}

uint32_t createWirelessProfile(std::u16string_view document, std::string_view interfaceGuid) {
    const std::optional<netfile::AdapterSection> s = wlanSection(interfaceGuid);
    if (!s) return ERROR_NOT_FOUND;
    const std::optional<std::string> name = documentSsid(base::utf16ToAnsi(document));
    if (!name) return ERROR_INVALID_DATA;
    std::vector<std::string> profiles = s->adapter.profiles;
    std::erase(profiles, *name);
    profiles.push_back(*name);
    if (uint32_t r = netfile::writeProfiles(s->name, profiles)) return r;

    const std::filesystem::path folder = installRoot() / "network";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The file is named by the GUID's own characters only.
    std::string fileName;
    for (char c : base::ansiUpper(s->adapter.guid))
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '{' || c == '}' || c == '-')
            fileName += c;
    std::ofstream out(folder / (fileName + ".xml"),
                      std::ios::binary | std::ios::trunc);
    out << base::utf16ToUtf8(document);
    return out ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

}  // namespace win
