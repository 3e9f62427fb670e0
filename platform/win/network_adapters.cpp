// The network adapters of network.ini or NetworkManager: reading them, adding one (with its
// registry entry), the device test, the IP Helper's list and WMI's view with its static IPv4
// configuration.
#include <cstdio>
#include <sstream>

#include "adapter_settings.h"
#include "base/text.h"
#include "network_file.h"
#include "network_manager.h"
#include "win/error.h"
#include "win/network_services.h"
#include "win/registry.h"

namespace win {
namespace {

// WMI's ReturnValue codes for refused arguments.
constexpr uint32_t kBadSubnetMask = 66;
constexpr uint32_t kBadAddress = 70;
constexpr uint32_t kBadGateway = 71;

bool isDottedAddress(const std::string& text) {
    unsigned a, b, c, d;
    char tail;
    if (std::sscanf(text.c_str(), "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail) != 4) return false;
    return a < 256 && b < 256 && c < 256 && d < 256 &&
           text.find_first_not_of("0123456789.") == std::string::npos;
}

// True for an empty list, so a caller that needs at least one address has to test for that itself,
// as wmiEnableStatic does.
bool allDotted(const std::vector<std::string>& texts) {
    for (const std::string& t : texts)
        if (!isDottedAddress(t)) return false;
    return true;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : ",") + p;
    return out;
}

// The registry entry of an adapter in the layout, under the next free number.
uint32_t writeRegistryEntry(const NetworkAdapter& a, AdapterLayout layout) {
    const char* classKey = layout == AdapterLayout::ClassKey   ? kAdapterClassKey
                           : layout == AdapterLayout::Win9xNet ? kWin9xNetKey
                                                               : kNetworkCardsKey;
    RegKey key;
    if (uint32_t r = RegKey::create(RegHive::LocalMachine, classKey, key)) return r;
    uint32_t number = 0;
    // The enumeration runs until it fails, which leaves the count of subkeys in number: with three
    // entries it stops at 3, and the new one is named "0003", or plain "3" in the NetworkCards
    // layout.
    for (std::string name; key.enumSubKey(number, name) == ERROR_SUCCESS;) ++number;
    char name[16];
    std::snprintf(name, sizeof name, layout == AdapterLayout::NetworkCards ? "%u" : "%04u",
                  number);
    RegKey entry;
    if (uint32_t r = key.createSubKey(name, entry)) return r;
    switch (layout) {
        case AdapterLayout::ClassKey: {
            RegKey interfaces;
            // Interfaces is a subkey of the entry, so it needs a handle of its own; the GUID and
            // the description below go into the entry itself.
            if (uint32_t r = entry.createSubKey("Ndi\\Interfaces", interfaces)) return r;
            if (uint32_t r = interfaces.setString("LowerRange", a.wireless ? "wlan,ethernet"
                                                                           : "ethernet"))
                return r;
            // registered() looks for this value. Without it networkAdapters() would not recognise
            // the entry and would write another one at the next listing.
            if (uint32_t r = entry.setString("NetCfgInstanceId", a.guid)) return r;
            return entry.setString("DriverDesc", a.description);
        }
        case AdapterLayout::Win9xNet:
            return entry.setString("DriverDesc", a.description);
        case AdapterLayout::NetworkCards:
            if (uint32_t r = entry.setString("ServiceName", a.guid)) return r;
            if (uint32_t r = entry.setString("Description", a.description)) return r;
            return entry.setString("Title", "[" + std::string(name) + "] " + a.description);
    }
    // Reached only when layout holds none of the three enumerators, as each case returns by
    // itself.
    return ERROR_INVALID_PARAMETER;
}

// Whether the adapter class key holds an entry of that GUID.
bool registered(const std::string& guid) {
    // A class key that does not open counts as holding no entry; writeRegistryEntry then creates
    // it. Subkeys that do not open or have no NetCfgInstanceId are passed over rather than ending
    // the search.
    RegKey key;
    if (RegKey::open(RegHive::LocalMachine, kAdapterClassKey, key) != ERROR_SUCCESS) return false;
    std::string name;
    for (uint32_t i = 0; key.enumSubKey(i, name) == ERROR_SUCCESS; ++i) {
        RegKey entry;
        std::string id;
        if (key.openSubKey(name, entry) == ERROR_SUCCESS &&
            entry.queryString("NetCfgInstanceId", id) == ERROR_SUCCESS &&
            base::ansiEqualNoCase(id, guid))
            return true;
    }
    return false;
}

// Reads the whole list anew, so the record shows the state at the time of the call. Where two
// adapters share an index, the first one in the list wins.
std::optional<NetworkAdapter> adapterOfIndex(int32_t index) {
    for (NetworkAdapter& a : networkAdapters())
        if (a.index == index) return std::move(a);
    return std::nullopt;
}

// A change's answer: ReturnValue 0 when it was made, nothing when the call failed.
std::optional<uint32_t> madeOrFailed(uint32_t error) {
    // The error number itself is dropped here: the WMI side tells its caller that the call failed,
    // not why.
    return error == ERROR_SUCCESS ? std::optional<uint32_t>(0u) : std::nullopt;
}

// An Ethernet device takes its adapter's settings at once; a Wi-Fi device's connection is
// made with its wireless profile.
uint32_t applyManaged(const NetworkAdapter& a) {
    if (a.wireless) return ERROR_SUCCESS;
    // The address settings and the connection name are looked up by GUID at this moment and not
    // taken from the record, which was read before the change. A change must therefore be stored
    // before this is called.
    return nm::applyWiredIpv4(a.guid, adapterIpv4(a.guid), adapterConnectionName(a.guid));
}

}  // namespace

// An existing network.ini decides alone, and NetworkManager is then not asked. Without the file,
// an unreachable NetworkManager gives an empty list. The result of the registry write is ignored,
// so an adapter whose entry could not be written is still listed and is tried again the next time.
std::vector<NetworkAdapter> networkAdapters() {
    std::vector<NetworkAdapter> out;
    if (netfile::present()) {
        for (const netfile::AdapterSection& s : netfile::adapterSections())
            out.push_back(s.adapter);
        return out;
    }
    out = nm::adapters().value_or(std::vector<NetworkAdapter>{});
    // The set-up tool finds adapters in the registry, where Windows keeps them.
    for (const NetworkAdapter& a : out)
        if (!registered(a.guid)) writeRegistryEntry(a, AdapterLayout::ClassKey);
    return out;
}

uint32_t addNetworkAdapter(const NetworkAdapter& adapter, AdapterLayout layout) {
    // The file comes first: when the section cannot be written, no registry entry is made for an
    // adapter that the listing would not show.
    if (uint32_t r = netfile::appendAdapter(adapter)) return r;
    return writeRegistryEntry(adapter, layout);
}

bool deviceOpens(std::string_view devicePath) {
    constexpr std::string_view kPrefix = "\\\\.\\";
    // substr shortens itself to the text's end, so a path of fewer than four characters compares
    // unequal and returns here; the substr below then never starts past the end.
    if (devicePath.substr(0, kPrefix.size()) != kPrefix) return false;
    const std::string_view id = devicePath.substr(kPrefix.size());
    // The rest of the path, such as "{...}" after the prefix, is compared with the GUIDs without
    // regard to case. A known adapter that is not present does not open.
    for (const NetworkAdapter& a : networkAdapters())
        if (base::ansiEqualNoCase(a.guid, id)) return a.present;
    return false;
}

std::vector<IpAdapterInfo> getAdaptersInfo() {
    std::vector<IpAdapterInfo> out;
    for (const NetworkAdapter& a : networkAdapters()) {
        if (!a.listedByIpHelper) continue;
        out.push_back({a.guid, a.description, std::vector<uint8_t>(a.mac.begin(), a.mac.end()),
                       a.ipAddress, a.subnetMask,
                       a.gateways.empty() ? "0.0.0.0" : a.gateways.front()});
    }
    return out;
}

// Unlike getAdaptersInfo, this lists adapters with listedByIpHelper off as well. The index given
// here is what wmiEnableStatic and wmiSetGateways take to find the adapter again.
std::vector<WmiNetworkAdapter> wmiNetworkAdapters() {
    std::vector<WmiNetworkAdapter> out;
    for (const NetworkAdapter& a : networkAdapters())
        out.push_back({a.description, netfile::macText(a.mac), a.index});
    return out;
}

std::optional<uint32_t> wmiEnableStatic(int32_t index, const std::vector<std::string>& addresses,
                                        const std::vector<std::string>& masks) {
    const std::optional<NetworkAdapter> a = adapterOfIndex(index);
    if (!a) return std::nullopt;
    // Arguments are checked before anything is written, so a refused call changes nothing. The
    // answer is then a WMI code, whereas an unknown index or a failed write gives no value at all.
    if (addresses.empty() || !allDotted(addresses)) return kBadAddress;
    if (masks.size() != addresses.size() || !allDotted(masks)) return kBadSubnetMask;
    if (netfile::present()) {
        // The file is written by section name, such as "Adapter2", which the adapter record does
        // not carry; hence the second lookup.
        const std::optional<netfile::AdapterSection> s = netfile::sectionOfIndex(index);
        const IniFile file = netfile::file();
        if (!s || file.setString(s->name, "IpAddress", addresses.front()) != ERROR_SUCCESS ||
            file.setString(s->name, "SubnetMask", masks.front()) != ERROR_SUCCESS)
            return std::nullopt;
        return 0u;
    }
    // Stored first, applied second, as applyManaged reads the stored settings back. Of several
    // addresses the first is used, with the first mask; the others are merely checked.
    if (uint32_t r = setAdapterAddress(a->guid, addresses.front(), masks.front()))
        return madeOrFailed(r);
    return madeOrFailed(applyManaged(*a));
}

std::optional<uint32_t> wmiSetGateways(int32_t index, const std::vector<std::string>& gateways) {
    const std::optional<NetworkAdapter> a = adapterOfIndex(index);
    if (!a) return std::nullopt;
    // An empty list passes and stores no gateways, which is how they are cleared.
    if (!allDotted(gateways)) return kBadGateway;
    if (netfile::present()) {
        const std::optional<netfile::AdapterSection> s = netfile::sectionOfIndex(index);
        if (!s || netfile::file().setString(s->name, "Gateways", joined(gateways)) != ERROR_SUCCESS)
            return std::nullopt;
        return 0u;
    }
    // Same order as for the address. The whole list is stored, although the NetworkManager side
    // sets just the first gateway.
    if (uint32_t r = setAdapterGateways(a->guid, gateways)) return madeOrFailed(r);
    return madeOrFailed(applyManaged(*a));
}

}  // namespace win
