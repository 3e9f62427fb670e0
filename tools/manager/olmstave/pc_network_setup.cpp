// The PC's adapters, their registry entries and their set-up for the interface's WLAN.
#include "pc_network_setup.h"

#include <cstdio>

#include "base/text.h"
#include "win/error.h"
#include "win/registry.h"
#include "win/system_version.h"

namespace olmstave {
namespace {

using win::RegHive;
using win::RegKey;

constexpr size_t kSubKeyNameRoom = 16;
constexpr size_t kSsidRoom = 32;
constexpr size_t kNetworkKeyLength = 13;
constexpr const char* kUnknown = "Unknown";
constexpr const char* kProfileNamespace =
    "http://www.microsoft.com/provisioning/WirelessProfileSchema/2006";

enum class Layout { ClassKey, Win9xNet, NetworkCards, None };

// The checks run in order, so 5.1 takes the class key before its NT platform is looked at, while
// 4.10 on Windows 9x fails the first check and is decided by its platform.
Layout layoutOfSystem() {
    win::OsVersionInfo v;
    win::getVersionEx(v);
    if (v.majorVersion >= 5 && v.minorVersion >= 1) return Layout::ClassKey;
    if (v.platformId == win::kVerPlatformWin32Windows) return Layout::Win9xNet;
    if (v.platformId == win::kVerPlatformWin32Nt) return Layout::NetworkCards;
    return Layout::None;
}

const char* classKeyOf(Layout layout) {
    switch (layout) {
        case Layout::ClassKey:
            return win::kAdapterClassKey;
        case Layout::Win9xNet:
            return win::kWin9xNetKey;
        case Layout::NetworkCards:
            return win::kNetworkCardsKey;
        case Layout::None:
            break;
    }
    return nullptr;
}

// A string value, or "Unknown" when it is missing or not a string.
std::string textOr(const RegKey& key, const char* name, const char* fallback = kUnknown) {
    std::string text;
    return key.queryString(name, text) == win::ERROR_SUCCESS ? text : std::string(fallback);
}

// Each character is looked at once, so the ampersands of the entities added here are not escaped
// again: A&B becomes A&amp;B.
std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Replaces the text between the element's tags; false when the template lacks them.
bool replaceElement(std::string& document, const std::string& element, const std::string& text) {
    // Only the first element with exactly this open tag is changed; a tag with attributes is not
    // found. On false the document is as it was.
    const std::string open = "<" + element + ">", close = "</" + element + ">";
    const size_t start = document.find(open);
    if (start == std::string::npos) return false;
    const size_t from = start + open.size();
    const size_t end = document.find(close, from);
    if (end == std::string::npos) return false;
    document.replace(from, end - from, text);
    return true;
}

// Only the text is lowered, so the word must be given in lower case.
bool containsNoCase(const std::string& text, const char* word) {
    return base::ansiLower(text).find(word) != std::string::npos;
}

}  // namespace

std::string guidRegistryText(const GUID& g) {
    return com::guidToString(g);
}

std::optional<GUID> parseAdapterGuid(const std::string& text) {
    // The size test comes first because front() on an empty string is undefined. Text without an
    // opening brace, such as "0001", is turned away here.
    if (text.size() < 2 || text.front() != '{') return std::nullopt;
    return com::guidFromString(text);
}

std::optional<std::string> GetAdapterMacText(const GUID& adapter) {
    for (const win::IpAdapterInfo& info : win::getAdaptersInfo()) {
        const std::optional<GUID> guid = parseAdapterGuid(info.adapterName);
        // Passes over entries whose name is no GUID, other adapters and addresses of fewer than
        // six bytes, so the indexes 0 to 5 below exist.
        if (!guid || !(*guid == adapter) || info.address.size() < 6) continue;
        char text[32];
        std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", info.address[0],
                      info.address[1], info.address[2], info.address[3], info.address[4],
                      info.address[5]);
        return std::string(text);
    }
    return std::nullopt;
}

const std::string& wirelessProfileTemplate() {
    // Built on the first call and kept for the run, so the returned reference stays valid. The
    // tags wp:ssid and wp:networkKey must keep this exact spelling, because replaceElement
    // searches for them literally.
    static const std::string kTemplate =
        std::string("<?xml version=\"1.0\"?>\n<wp:WirelessProfile xmlns=\"") + kProfileNamespace +
        "\" xmlns:wp=\"" + kProfileNamespace +
        "\">\n"
        "  <wp:version>1</wp:version>\n"
        "  <wp:ssid>VCI-01</wp:ssid>\n"
        "  <wp:connectionType>IBSS</wp:connectionType>\n"
        "  <wp:authentication>Open</wp:authentication>\n"
        "  <wp:encryption>WEP</wp:encryption>\n"
        "  <wp:networkKey>0123456789ABC</wp:networkKey>\n"
        "  <wp:keyProvidedAutomatically>false</wp:keyProvidedAutomatically>\n"
        "  <wp:IEEE802.1XEnabled>false</wp:IEEE802.1XEnabled>\n"
        "</wp:WirelessProfile>\n";
    return kTemplate;
}

std::optional<std::u16string> BuildWirelessProfileXml(std::string_view templ,
                                                      const std::string& ssid,
                                                      const std::string& key) {
    if (templ.empty()) return std::nullopt;
    // The bytes FF FE mark little-endian UTF-16. The casts are needed because char may be signed,
    // and 0xFF would then compare as -1.
    if (templ.size() >= 2 && uint8_t(templ[0]) == 0xFF && uint8_t(templ[1]) == 0xFE) {
        // After the mark, pairs are joined low byte first: 3C 00 gives 0x003C. A lone last byte is
        // dropped, and the SSID and key are not put into such a template.
        std::u16string wide;
        for (size_t i = 2; i + 1 < templ.size(); i += 2)
            wide += char16_t(uint8_t(templ[i]) | uint8_t(templ[i + 1]) << 8);
        return wide;
    }
    std::string document(templ);
    // A shorter key is taken as it stands: nothing past its end is read.
    replaceElement(document, "wp:ssid", xmlEscaped(ssid.substr(0, kSsidRoom)));
    // The cut comes before the escaping, so no entity is split: a key of 13 ampersands keeps them
    // all and takes 65 characters.
    replaceElement(document, "wp:networkKey", xmlEscaped(key.substr(0, kNetworkKeyLength)));
    return base::ansiToUtf16(document);
}

// Success does not mean a usable entry. One that cannot be opened, or that is not Ethernet on the
// class-key layout, comes back blank, so the enumeration goes on past it and the callers drop it
// by its empty fields. Only a missing layout, or a failure to open or enumerate the layout's key,
// is returned as an error, and that ends their loops.
uint32_t CPcNetworkSetup::readAdapter(uint32_t index, AdapterEntry& out) const {
    const Layout layout = layoutOfSystem();
    const char* classKey = classKeyOf(layout);
    if (!classKey) return kNoAdapterLayout;
    std::string name;
    {
        RegKey key;
        if (uint32_t r = RegKey::open(RegHive::LocalMachine, classKey, key)) return r;
        if (uint32_t r = key.enumSubKey(index, name)) return r;
    }
    name = name.substr(0, kSubKeyNameRoom);
    // Clears what the previous entry left, since the callers reuse one AdapterEntry for the whole
    // loop.
    out = AdapterEntry{};
    RegKey entry;
    if (RegKey::open(RegHive::LocalMachine, std::string(classKey) + "\\" + name, entry) !=
        win::ERROR_SUCCESS)
        return win::ERROR_SUCCESS;
    switch (layout) {
        case Layout::ClassKey: {
            RegKey interfaces;
            std::string lowerRange;
            if (entry.openSubKey("Ndi\\Interfaces", interfaces) != win::ERROR_SUCCESS ||
                interfaces.queryString("LowerRange", lowerRange) != win::ERROR_SUCCESS ||
                lowerRange.find("ethernet") == std::string::npos)
                break;
            out.instanceId = textOr(entry, "NetCfgInstanceId");
            out.description = textOr(entry, "DriverDesc");
            // Base 10 is given because a key name may have leading zeros: "0012" gives 12, where
            // base 0 would read it as octal and give 10.
            out.index = int32_t(std::strtol(name.c_str(), nullptr, 10));
            break;
        }
        case Layout::Win9xNet:
            out.instanceId = name;
            out.description = textOr(entry, "DriverDesc", "");
            // The empty fallback above lets this test catch a missing DriverDesc as well as an
            // empty one; only then is DeviceDesc read, with "Unknown" as the last resort.
            if (out.description.empty()) out.description = textOr(entry, "DeviceDesc");
            break;
        case Layout::NetworkCards:
            out.instanceId = textOr(entry, "ServiceName");
            out.description = textOr(entry, "Description");
            out.title = textOr(entry, "Title", "");
            // Without a title, one is made from the key name and the description: "3" and
            // "Unknown" give "[3] Unknown".
            if (out.title.empty())
                out.title = "[" + std::to_string(std::strtol(name.c_str(), nullptr, 10)) + "] " +
                            out.description;
            break;
        case Layout::None:
            break;
    }
    return win::ERROR_SUCCESS;
}

uint32_t CPcNetworkSetup::FirstAdapter(AdapterEntry& out) {
    // The object has one place in the enumeration, so a loop started inside another would move the
    // outer one.
    next_ = 0;
    return NextAdapter(out);
}

uint32_t CPcNetworkSetup::NextAdapter(AdapterEntry& out) {
    return readAdapter(next_++, out);
}

void CPcNetworkSetup::ClearAdapterList(ui::Control& combo) {
    combo.clearItems();
    combo.selection = -1;
    listed_.clear();
}

bool CPcNetworkSetup::FillAdapterList(ui::Control& combo) {
    ClearAdapterList(combo);
    std::vector<GUID> ipHelper;
    for (const win::IpAdapterInfo& info : win::getAdaptersInfo())
        if (const std::optional<GUID> g = parseAdapterGuid(info.adapterName))
            ipHelper.push_back(*g);

    AdapterEntry entry;
    for (uint32_t r = FirstAdapter(entry); r == win::ERROR_SUCCESS; r = NextAdapter(entry)) {
        if (entry.description.empty() || !win::deviceOpens("\\\\.\\" + entry.instanceId)) continue;
        const std::optional<GUID> guid = parseAdapterGuid(entry.instanceId);
        if (!guid) continue;
        for (const GUID& listed : ipHelper) {
            if (!(listed == *guid)) continue;
            // The data is taken before the push, so it equals the index the GUID is about to get:
            // the first listed adapter has 0, the second 1.
            combo.addItem(entry.description, int64_t(listed_.size()));
            listed_.push_back(*guid);
            // One match is enough; a GUID the IP Helper lists twice must not give two items.
            break;
        }
    }
    // With no match the selection stays at the -1 set by ClearAdapterList, and ConfigurePcForVci
    // returns false until an adapter is chosen.
    for (size_t i = 0; i < combo.items.size(); ++i) {
        const std::string& text = combo.items[i].text;
        if (containsNoCase(text, "wireless") || containsNoCase(text, "mobile") ||
            containsNoCase(text, "wlan")) {
            combo.selection = int32_t(i);
            break;
        }
    }
    return true;
}

// The unnamed parameter is the mask. It has no effect, since ConfigureAdapter sets kPcSubnetMask.
bool CPcNetworkSetup::ConfigurePcForVci(const ui::Control& combo, const std::string& connectionName,
                                        const std::string& pcAddress, const std::string&,
                                        const std::string& gateway, const std::string& ssid,
                                        const std::string& key) {
    if (combo.selection < 0) return false;
    const int64_t slot = combo.itemData(combo.selection);
    if (slot < 0 || size_t(slot) >= listed_.size()) return false;
    return ConfigureAdapter(listed_[size_t(slot)], connectionName, pcAddress, gateway, ssid, key);
}

bool CPcNetworkSetup::ConfigureAdapter(const GUID& adapter, const std::string& connectionName,
                                       const std::string& address, const std::string& gateway,
                                       const std::string& ssid, const std::string& key) {
    bool addressSet = false;
    AdapterEntry entry;
    if (FindOpenAdapter(adapter, entry)) {
        // The MAC text is fetched first because SetStaticAddress needs it to pick the adapter;
        // without it the connection's name is left alone too.
        if (const std::optional<std::string> mac = GetAdapterMacText(adapter)) {
            SetConnectionName(connectionName, entry);
            addressSet = SetStaticAddress(entry.description, *mac, address, kPcSubnetMask, gateway);
        }
    }
    // Runs even when the adapter was not found above. The old profiles go before the new one is
    // made; in the other order a new profile named after the SSID would be deleted again.
    const bool deleted = DeleteWlanProfiles(nullptr, adapter, ssid);
    const bool created = CreateWlanProfile(key, ssid, adapter);
    return addressSet || deleted || created;
}

bool CPcNetworkSetup::FindOpenAdapter(const GUID& adapter, AdapterEntry& out) {
    const std::string text = guidRegistryText(adapter);
    // The full registry form has 38 characters: 32 hex digits, 4 hyphens and 2 braces.
    if (text.size() != 38) return false;
    AdapterEntry entry;
    for (uint32_t r = FirstAdapter(entry); r == win::ERROR_SUCCESS; r = NextAdapter(entry)) {
        // The comparison is exact, so the registry's text must have its hex digits in upper case,
        // as guidRegistryText writes them. The result is written only on a match.
        if (entry.instanceId == text && win::deviceOpens("\\\\.\\" + entry.instanceId)) {
            out = entry;
            return true;
        }
    }
    return false;
}

bool CPcNetworkSetup::SetConnectionName(const std::string& connectionName,
                                        const AdapterEntry& entry) {
    RegKey key;
    if (RegKey::create(RegHive::LocalMachine,
                       kConnectionKeyPrefix + entry.instanceId + "\\Connection",
                       key) != win::ERROR_SUCCESS)
        return false;
    key.setString("Name", connectionName);
    return true;
}

bool CPcNetworkSetup::SetStaticAddress(const std::string& description, const std::string& macText,
                                       const std::string& address, const std::string& mask,
                                       const std::string& gateway) {
    std::optional<int32_t> index;
    for (const win::WmiNetworkAdapter& a : win::wmiNetworkAdapters()) {
        if (a.name.empty() || a.macAddress.empty()) continue;
        // Both must match, as two cards of the same model can share a name and only the MAC tells
        // them apart.
        if (base::ansiEqualNoCase(a.name, description) &&
            base::ansiEqualNoCase(a.macAddress, macText)) {
            index = a.index;
            break;
        }
    }
    if (!index) return false;
    // Only a failed call fails; the methods' ReturnValue is not examined.
    if (!win::wmiEnableStatic(*index, {address}, {mask})) return false;
    const std::vector<std::string> gateways =
        gateway == "0.0.0.0" ? std::vector<std::string>{} : std::vector<std::string>{gateway};
    return win::wmiSetGateways(*index, gateways).has_value();
}

bool CPcNetworkSetup::DeleteWlanProfiles(const win::WlanClient* client, const GUID& adapter,
                                         const std::string& ssid) {
    // Declared outside the block because the client pointer refers to it until the end of the
    // call. A client passed in is only borrowed.
    std::optional<win::WlanClient> own;
    if (!client) {
        own = win::WlanClient::open();
        if (!own) return false;
        client = &*own;
    }
    const std::string guid = guidRegistryText(adapter);
    const std::optional<std::vector<std::string>> names = client->profileNames(guid);
    if (!names) return false;
    const std::string adhoc = ssid + "-adhoc";
    bool ok = true;
    // Names are compared exactly: for the SSID VCI-01, VCI-01 and VCI-01-adhoc go and VCI-01-2
    // stays. After a failed deletion the rest are still tried, and finding no match counts as
    // success.
    for (const std::string& name : *names)
        if ((name == ssid || name == adhoc) &&
            client->deleteProfile(guid, name) != win::ERROR_SUCCESS)
            ok = false;
    return ok;
}

bool CPcNetworkSetup::CreateWlanProfile(const std::string& key, const std::string& ssid,
                                        const GUID& adapter) {
    const std::optional<std::u16string> document =
        BuildWirelessProfileXml(wirelessProfileTemplate(), ssid, key);
    if (!document) return false;
    return win::createWirelessProfile(*document, guidRegistryText(adapter)) == win::ERROR_SUCCESS;
}

}  // namespace olmstave
