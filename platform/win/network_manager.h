// The PC's network as NetworkManager keeps it, for the network services when the install root
// holds no network.ini (win/network_services.h). Only this backend and its source know libnm.
//
// Each call opens its own connection to the system bus (DBUS_SYSTEM_BUS_ADDRESS, else the
// standard socket) and its own NetworkManager client on a private main context, and closes both
// before it returns: the callers are the user-interface thread and the self-test thread, and
// nothing of the bus outlives a call. When NetworkManager does not answer on the bus the
// adapter list is nothing and every change fails with ERROR_SERVICE_NOT_ACTIVE.
//
// The adapters are NetworkManager's Ethernet and Wi-Fi devices, ordered by interface name:
//   guid         "{4E4D0000-0000-0000-0000-<hardware address>}", so a device keeps its GUID
//                while NetworkManager restarts and devices come and go (a device without a
//                hardware address: the first group is a hash of its interface name)
//   description  "<interface> (Ethernet)" or "<interface> (Wireless)"
//   index        its 1-based place in that order
//   present      NetworkManager manages it (state above "unmanaged")
//   profiles     the SSIDs of the Wi-Fi connections bound to it or to no device, in
//                NetworkManager's order, each once
// A WLAN profile is named by its SSID, as the provisioned profiles of the set-up are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapter_settings.h"
#include "win/network_services.h"
#include "wireless_profile.h"

namespace win::nm {

// Nothing when NetworkManager does not answer.
std::optional<std::vector<NetworkAdapter>> adapters();
bool answers();

// Puts the settings, under the connection name (when not empty), on the Ethernet device's
// connection (its active one, else the first one bound to it, else a new one) and activates it.
// An ERROR_* number.
uint32_t applyWiredIpv4(std::string_view guid, const Ipv4Settings& settings,
                        const std::string& connectionName);

// Deletes the Wi-Fi connections of the device with that SSID; ERROR_NOT_FOUND when there are
// none, or for a GUID that names no Wi-Fi device.
uint32_t deleteWifiConnections(std::string_view guid, std::string_view ssid);

// Replaces the device's Wi-Fi connections of the profile's SSID by one connection made from
// the profile, the IPv4 settings and the connection name (the SSID when empty), and activates
// it on the device. ERROR_NOT_FOUND for a GUID that names no Wi-Fi device, ERROR_INVALID_DATA
// for settings NetworkManager would not take (a key of no WEP form).
uint32_t addWifiConnection(std::string_view guid, const WirelessProfile& profile,
                           const Ipv4Settings& settings, const std::string& connectionName);

}  // namespace win::nm
