// CPcNetworkSetup: the PC's side of the Basic Setup. It lists the PC's usable network adapters
// and sets up the chosen one for the interface's ad hoc WLAN: the connection's display name,
// a static IPv4 address, mask and gateway, no older WLAN profiles of the network's name, and a
// new ad hoc WEP profile with the SSID and key the interface gets too.
//
// An adapter is usable when its registry entry has a description, its device opens (it is
// present and started) and the IP Helper lists it under the same GUID; on the class-key layout
// only Ethernet-class entries count. The first adapter whose name contains "wireless", "mobile"
// or "wlan" (any case) is preselected.
//
// The registry layout of the adapter entries follows the system version: the class key for
// 5.1 and later minor versions, the NetworkCards key on other NT versions (6.0 among them),
// the Net class on Windows 9x.
//
// The changes go through the network services (win/network_services.h): with a network.ini in
// the install root they are recorded there and the machine's network stays as it is; without
// one they reach NetworkManager and change this machine's connections (an Ethernet adapter's
// connection takes the static address, a Wi-Fi adapter gets a new connection). No operation
// shows a message: each failure is a false result, and the remaining steps of a set-up still
// run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "com/guid.h"
#include "ui/controls.h"
#include "win/network_services.h"

namespace olmstave {

inline constexpr const char* kConnectionKeyPrefix = win::kNetworkConnectionKeyPrefix;
inline constexpr const char* kPcSubnetMask = "255.255.255.0";
// The enumeration's answer when the system version has no known layout.
inline constexpr uint32_t kNoAdapterLayout = 120;

struct AdapterEntry {
    std::string description;
    std::string title;
    std::string instanceId;  // the adapter GUID's text; a key name on the Net class layout
    int32_t index = 0;
};

// The GUID's registry form: "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}".
std::string guidRegistryText(const GUID& guid);
// Reads that form in any case; nothing when it is not one.
std::optional<GUID> parseAdapterGuid(const std::string& text);
// "%02X:%02X:%02X:%02X:%02X:%02X" of the adapter's hardware address, as the IP Helper lists it.
std::optional<std::string> GetAdapterMacText(const GUID& adapter);
// The wireless profile document: the template's SSID (at most 32 characters) and network key
// (at most 13) replaced, both XML-escaped, as UTF-16. Nothing for an empty template; a
// template that is UTF-16 text already (with its byte-order mark) is returned unchanged.
std::optional<std::u16string> BuildWirelessProfileXml(std::string_view templ,
                                                      const std::string& ssid,
                                                      const std::string& key);
// The built-in template: an ad hoc (IBSS) network, open authentication, WEP.
const std::string& wirelessProfileTemplate();

class CPcNetworkSetup {
  public:
    // Lists the usable adapters in the combo box (after emptying it) and preselects a
    // wireless one; false when the IP Helper's list could not be read.
    bool FillAdapterList(ui::Control& combo);
    void ClearAdapterList(ui::Control& combo);
    // False when no adapter is selected; else ConfigureAdapter with the selected one.
    bool ConfigurePcForVci(const ui::Control& combo, const std::string& connectionName,
                           const std::string& pcAddress, const std::string& mask,
                           const std::string& gateway, const std::string& ssid,
                           const std::string& key);
    // Connection name and static address (mask 255.255.255.0), then the profiles; true when
    // at least one part succeeded.
    bool ConfigureAdapter(const GUID& adapter, const std::string& connectionName,
                          const std::string& address, const std::string& gateway,
                          const std::string& ssid, const std::string& key);
    bool FindOpenAdapter(const GUID& adapter, AdapterEntry& out);
    bool SetConnectionName(const std::string& connectionName, const AdapterEntry& entry);
    // Through WMI: the adapter whose name and MAC text match gets the address and mask, and
    // the gateway ("0.0.0.0": none, its default gateways are removed).
    bool SetStaticAddress(const std::string& description, const std::string& macText,
                          const std::string& address, const std::string& mask,
                          const std::string& gateway);
    // Deletes the interface's profiles named exactly the SSID or the SSID + "-adhoc". Without
    // a client a WLAN client is opened for the call.
    bool DeleteWlanProfiles(const win::WlanClient* client, const GUID& adapter,
                            const std::string& ssid);
    bool CreateWlanProfile(const std::string& key, const std::string& ssid, const GUID& adapter);

    // The enumeration of the adapter entries: 0 with the entry filled, else the registry's
    // answer (the end) or 120 (no layout).
    uint32_t FirstAdapter(AdapterEntry& out);
    uint32_t NextAdapter(AdapterEntry& out);

  private:
    uint32_t readAdapter(uint32_t index, AdapterEntry& out) const;

    uint32_t next_ = 0;
    // The GUIDs of the listed adapters; an item's data is its place here.
    std::vector<GUID> listed_;
};

}  // namespace olmstave
