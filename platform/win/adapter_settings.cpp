// An adapter's connection name and static IPv4 settings in the registry store.
#include "adapter_settings.h"

#include "win/error.h"
#include "win/network_services.h"
#include "win/registry.h"

namespace win {
namespace {

// Reads an adapter's connection name, and reads and writes its static IPv4 values, under registry
// keys picked by its GUID. Readers turn a missing key or value into empty results; writers create
// the key and return the first error. Address and gateways are written by separate calls, each
// leaving the other's values alone.
std::string tcpipKey(std::string_view guid) {
    return std::string(kTcpipInterfacesKey) + "\\" + std::string(guid);
}

std::vector<std::string> texts(const RegKey& key, std::string_view name) {
    std::vector<std::string> out;
    if (key.queryMultiString(name, out) != ERROR_SUCCESS) out.clear();
    return out;
}

}  // namespace

std::string adapterConnectionName(std::string_view guid) {
    RegKey key;
    std::string name;
    if (RegKey::open(RegHive::LocalMachine,
                     std::string(kNetworkConnectionKeyPrefix) + std::string(guid) + "\\Connection",
                     key) != ERROR_SUCCESS ||
        key.queryString("Name", name) != ERROR_SUCCESS)
        return {};
    return name;
}

Ipv4Settings adapterIpv4(std::string_view guid) {
    Ipv4Settings settings;
    RegKey key;
    if (RegKey::open(RegHive::LocalMachine, tcpipKey(guid), key) != ERROR_SUCCESS) return settings;
    const std::vector<std::string> addresses = texts(key, "IPAddress");
    const std::vector<std::string> masks = texts(key, "SubnetMask");
    if (!addresses.empty() && !masks.empty())
        settings.address = addresses.front(), settings.mask = masks.front();
    settings.gateways = texts(key, "DefaultGateway");
    return settings;
}

uint32_t setAdapterAddress(std::string_view guid, const std::string& address,
                           const std::string& mask) {
    RegKey key;
    // Any nonzero result is an error and ends the call, so the mask is written only after the
    // address succeeded.
    if (uint32_t r = RegKey::create(RegHive::LocalMachine, tcpipKey(guid), key)) return r;
    if (uint32_t r = key.setMultiString("IPAddress", {address})) return r;
    return key.setMultiString("SubnetMask", {mask});
}

uint32_t setAdapterGateways(std::string_view guid, const std::vector<std::string>& gateways) {
    RegKey key;
    if (uint32_t r = RegKey::create(RegHive::LocalMachine, tcpipKey(guid), key)) return r;
    return key.setMultiString("DefaultGateway", gateways);
}

}  // namespace win
