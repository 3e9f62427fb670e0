// The PC's own network services as the interface set-up tool uses them: the network adapters
// (their device objects, the IP Helper's list, WMI's view of them and their static IPv4
// configuration), the WLAN service's interfaces and profiles, and the provisioning of a
// wireless profile.
//
// Two backends stand behind these functions, chosen at each call:
// - When the install root holds network.ini (tests, the demo, a simulated root), nothing here
//   touches this machine's network. The adapters a system "has" are described by that file,
//   and every change made through these functions (a static address, the gateways, a deleted
//   or provisioned WLAN profile) is recorded there, so that tests and the demo see what was
//   done. The adapter entries of the registry lie in the registry store, in one of the three
//   layouts of the platform's versions; addNetworkAdapter writes an adapter to both places.
// - Otherwise the PC's network is NetworkManager's, over the system bus (network_manager.h
//   beside the sources says how devices become adapters). Listing the adapters also enters
//   each one the registry store lacks in the adapter class key, as Windows keeps its adapters
//   there. A static address and the gateways go to the adapter's registry entries and, on an
//   Ethernet device, onto its connection; provisioning a profile on a Wi-Fi device makes a
//   connection of the profile's SSID, network kind and WEP key with the adapter's static
//   address, named by the adapter's connection name, and activates it; deleting a profile
//   deletes the device's Wi-Fi connections of that SSID. When NetworkManager does not answer,
//   there are no adapters, the WLAN service does not open and every change fails.
//
// network.ini:
//   [Wlan]          Service=1 (0: the WLAN service cannot be opened)
//   [Adapter<n>]    one section per adapter, in the order added:
//     Guid          "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", also its device and IP Helper name
//     Description   the driver's description, WMI's "name"
//     Mac           "00:11:22:33:44:55"
//     Index         WMI's index of the adapter
//     Present       1: its device object opens (started); 0: disabled
//     IpHelper      1: the IP Helper lists it
//     IpAddress, SubnetMask   the IPv4 settings ("0.0.0.0": none)
//     Gateways      the default gateways, separated by commas
//     Wireless      1: an interface of the WLAN service
//     State, AutoConfig, Ssid, ProfileName, BssType   the WLAN interface's state and its
//                   current connection (State 0 = not ready; BssType 1 infrastructure, 2 ad
//                   hoc, 3 any)
//     Profile1..n   its WLAN profiles, in list order
//
// A provisioned profile's document is kept as <root>/network/<GUID>.xml (the adapter's last
// one). GUID texts compare without regard to case.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win {

// Not in win/error.h's common list: the platform's answers of these services.
inline constexpr uint32_t ERROR_NOT_FOUND = 1168;
inline constexpr uint32_t ERROR_SERVICE_NOT_ACTIVE = 1062;

struct NetworkAdapter {
    std::string guid;
    std::string description;
    std::array<uint8_t, 6> mac{};
    int32_t index = 0;
    bool present = true;
    bool listedByIpHelper = true;
    std::string ipAddress = "0.0.0.0";
    std::string subnetMask = "0.0.0.0";
    std::vector<std::string> gateways;
    bool wireless = false;
    uint32_t wlanState = 1;  // connected
    bool autoConfig = true;
    std::string connectionSsid;
    std::string connectionProfile;
    uint32_t bssType = 3;
    std::vector<std::string> profiles;
};

// Where the set-up tool keeps an adapter's connection name: this prefix, the adapter's GUID
// and "\Connection", value "Name" (under HKEY_LOCAL_MACHINE).
inline constexpr const char* kNetworkConnectionKeyPrefix =
    "System\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\";

// The adapters, in order.
std::vector<NetworkAdapter> networkAdapters();

// Where the platform's versions keep the network adapter class in the registry (under
// HKEY_LOCAL_MACHINE): the class key of Windows XP and later ("Ndi\Interfaces" LowerRange,
// NetCfgInstanceId, DriverDesc), the Net class of Windows 9x (DriverDesc; the entry's key
// name is its instance id) and the NetworkCards key of Windows NT (ServiceName, Description,
// Title).
enum class AdapterLayout { ClassKey, Win9xNet, NetworkCards };
inline constexpr const char* kAdapterClassKey =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002bE10318}";
inline constexpr const char* kWin9xNetKey = "System\\CurrentControlSet\\Services\\Class\\Net";
inline constexpr const char* kNetworkCardsKey =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";

// Adds the adapter to network.ini (making the root a recorded one) and its entry, with the next free number, to the registry in
// that layout (as an Ethernet-class adapter). An ERROR_* number.
uint32_t addNetworkAdapter(const NetworkAdapter& adapter, AdapterLayout layout);
// Whether the WLAN service can be opened ([Wlan] Service); an ERROR_* number.
uint32_t setWlanServiceRunning(bool running);

// The device test of an adapter: "\\.\<instance id>" opens when an adapter of that GUID is
// present. Other names never open.
bool deviceOpens(std::string_view devicePath);

// The IP Helper's adapter list: the adapters it lists, with their GUID as name.
struct IpAdapterInfo {
    std::string adapterName;
    std::string description;
    std::vector<uint8_t> address;  // the hardware address
    std::string ipAddress;
    std::string ipMask;
    std::string gateway;  // the first default gateway, "0.0.0.0" without one
};
std::vector<IpAdapterInfo> getAdaptersInfo();

// WMI: Win32_NetworkAdapter's "name", "MACAddress" and "index" of every adapter, and the
// methods EnableStatic and SetGateways of Win32_NetworkAdapterConfiguration.Index=<index>.
// A method answers its ReturnValue (0 done; 66 a bad mask, 70 a bad address, 71 a bad gateway,
// nothing changed then), or nothing when the call fails (no adapter of that index).
struct WmiNetworkAdapter {
    std::string name;
    std::string macAddress;
    int32_t index = 0;
};
std::vector<WmiNetworkAdapter> wmiNetworkAdapters();
std::optional<uint32_t> wmiEnableStatic(int32_t index, const std::vector<std::string>& addresses,
                                        const std::vector<std::string>& masks);
std::optional<uint32_t> wmiSetGateways(int32_t index, const std::vector<std::string>& gateways);

// The WLAN service, through a client handle.
struct WlanInterfaceInfo {
    std::string guid;
    std::string description;
    uint32_t state = 0;
    bool autoConfig = false;
    std::string connectionSsid;
    std::string connectionProfile;
    uint32_t bssType = 0;
};

class WlanClient {
  public:
    // Nothing, and the last error ERROR_SERVICE_NOT_ACTIVE, when the service cannot be opened.
    static std::optional<WlanClient> open();

    std::vector<WlanInterfaceInfo> interfaces() const;
    // The interface's profile names in list order; nothing (ERROR_NOT_FOUND) for a GUID that
    // names no WLAN interface.
    std::optional<std::vector<std::string>> profileNames(std::string_view interfaceGuid) const;
    // ERROR_SUCCESS, or ERROR_NOT_FOUND when the interface has no profile of exactly that name.
    uint32_t deleteProfile(std::string_view interfaceGuid, std::string_view profileName) const;

  private:
    WlanClient() = default;
};

// Wireless provisioning: creates the profile a WirelessProfile document describes (its name is
// the document's SSID) on the WLAN interface of that GUID, replacing one of the same name.
// ERROR_SUCCESS, ERROR_NOT_FOUND for a GUID that names no WLAN interface, or
// ERROR_INVALID_DATA for a document without an SSID.
uint32_t createWirelessProfile(std::u16string_view document, std::string_view interfaceGuid);

}  // namespace win
