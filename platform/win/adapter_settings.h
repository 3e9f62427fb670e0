// What an adapter's configuration keeps in the registry store beside NetworkManager: the
// connection name the set-up tool gives it (kNetworkConnectionKeyPrefix + GUID +
// "\Connection", value "Name") and the static IPv4 settings WMI's methods give it
// (kTcpipInterfacesKey + "\" + GUID: "IPAddress", "SubnetMask", "DefaultGateway", lists of
// texts). On Windows both are the adapter's and last until changed; the NetworkManager
// backend puts them on the connection it makes or changes for the adapter, so that a Wi-Fi
// adapter's address, set before its wireless profile exists, reaches that profile's connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace win {

inline constexpr const char* kTcpipInterfacesKey =
    "System\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces";

// The static IPv4 settings of an adapter; an empty address leaves the method automatic.
struct Ipv4Settings {
    std::string address;
    std::string mask;
    std::vector<std::string> gateways;
};

// "" without one.
std::string adapterConnectionName(std::string_view guid);
Ipv4Settings adapterIpv4(std::string_view guid);
// ERROR_* numbers.
uint32_t setAdapterAddress(std::string_view guid, const std::string& address,
                           const std::string& mask);
uint32_t setAdapterGateways(std::string_view guid, const std::vector<std::string>& gateways);

}  // namespace win
