// The serial-port sources and the list lines (contract in com_ports.h).
#include "com_ports.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "base/text.h"
#include "win/install_root.h"
#include "win/registry.h"
#include "win/system_version.h"

namespace ferrow {
namespace {

namespace fs = std::filesystem;

// Bounds a stored friendly name and, separately, the finished list line, which is longer by the
// port name and ": ".
constexpr std::size_t kMaxLine = 255;
// Device key names above this length are skipped, whereas port names are cut to it.
constexpr std::size_t kMaxKeyName = 128;
constexpr const char* kDeviceDescription = "Communications Port";

std::string errorText(const char* what, uint32_t code) {
    char text[96];
    // The code is printed in hexadecimal, so error 13 appears as "(err=d)". A text longer than the
    // buffer is cut, not overrun.
    std::snprintf(text, sizeof text, "%s failed. (err=%x)", what, code);
    return text;
}

// The number of a port file name "COM<n>", or 0.
uint32_t portNumber(const std::string& name) {
    // Four to six characters leave one to three digits, so the number is at most 999 and can't
    // overflow. "COM12" builds 1, then 12. "COM0" returns 0 and therefore counts as no port; the
    // prefix must be in capitals.
    if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "COM") != 0) return 0;
    uint32_t n = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        n = n * 10 + uint32_t(name[i] - '0');
    }
    return n;
}

std::string friendlyNameOf(const std::string& port) {
    win::RegKey key;
    std::string name;
    if (win::RegKey::open(win::RegHive::LocalMachine, std::string(kPortsEnumKey) + "\\" + port,
                          key) == 0 &&
        key.queryString("FriendlyName", name) == 0)
        return name.substr(0, kMaxLine);
    // Used when the key can't be opened or holds no readable name. The " (COM3)" ending matters:
    // comPortLines takes the port name from between the parentheses.
    return std::string(kDeviceDescription) + " (" + port + ")";
}

// One pass of the device-interface source: the present devices of a class, in port order.
void devicePass(std::vector<ComPortInfo>& ports) {
    const fs::path folder = win::installRoot() / "dev";
    std::error_code ec;
    if (!fs::exists(folder, ec)) return;  // no device present
    // Keyed by number because a directory has no useful order and sorting by text would put COM10
    // before COM2.
    std::map<uint32_t, std::string> present;
    fs::directory_iterator it(folder, ec);
    if (ec) throw ComPortError(errorText("SetupDiGetClassDevs", uint32_t(ec.value())));
    // A failed increment ends the loop and leaves its error in ec, so the check after the loop is
    // what tells a failure from a normal end.
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (uint32_t n = portNumber(name)) present[n] = name;
    }
    if (ec) throw ComPortError(errorText("SetupDiEnumDeviceInterfaces", uint32_t(ec.value())));
    // The port name is left empty; comPortLines works from the friendly name.
    for (const auto& [number, port] : present) ports.push_back({"", friendlyNameOf(port)});
}

// An open subkey; the text names it for the failure.
win::RegKey openSub(const win::RegKey& parent, const std::string& name, const std::string& what) {
    win::RegKey key;
    // One unreadable subkey aborts the whole enumeration with this text instead of being skipped.
    if (parent.openSubKey(name, key) != 0) throw ComPortError("Could not read from HKLM\\Enum\\" + what);
    return key;
}

void recordPort(std::vector<ComPortInfo>& ports, ComPortInfo port) {
    // A port name seen again replaces the earlier entry in place, so the last registry entry wins
    // but keeps the first one's position. The comparison is case-sensitive.
    for (ComPortInfo& known : ports)
        if (known.portName == port.portName) {
            known = std::move(port);
            return;
        }
    ports.push_back(std::move(port));
}

}  // namespace

std::vector<ComPortInfo> comPortsFromDeviceInterfaces() {
    std::vector<ComPortInfo> ports;
    // The COM-port interface class, then the Ports setup class used as an interface class:
    // a port present in both is found twice.
    for (int pass = 0; pass < 2; ++pass) devicePass(ports);
    // The duplicates are returned as they are; comPortLines drops them when it builds the lines.
    return ports;
}

std::vector<ComPortInfo> comPortsOfNt4() {
    std::vector<ComPortInfo> ports;
    for (int n = 1; n <= 16; ++n) ports.push_back({"COM" + std::to_string(n), ""});
    return ports;
}

std::vector<ComPortInfo> comPortsFromEnumKey() {
    win::RegKey root;
    if (win::RegKey::open(win::RegHive::LocalMachine, "Enum", root) != 0)
        throw ComPortError("Could not read from HKLM\\Enum");
    std::vector<ComPortInfo> ports;
    std::string enumerator;
    // Each of the three nested loops counts up from 0 and ends at the first index for which
    // enumSubKey reports an error, so running out of subkeys is the normal way out.
    for (uint32_t e = 0; root.enumSubKey(e, enumerator) == 0; ++e) {
        const win::RegKey enumKey = openSub(root, enumerator, enumerator);
        const bool usbPorts = enumerator == "USBPORTS";
        std::string device;
        for (uint32_t d = 0; enumKey.enumSubKey(d, device) == 0; ++d) {
            if (device.size() > kMaxKeyName) continue;
            // Under USBPORTS every device key is accepted; under other enumerators only these two
            // identifiers are, compared exactly.
            if (!usbPorts && device != "*PNP0500" && device != "*PNP0501") continue;
            const win::RegKey deviceKey = openSub(enumKey, device, enumerator + "\\" + device);
            std::string instance;
            for (uint32_t i = 0; deviceKey.enumSubKey(i, instance) == 0; ++i) {
                const win::RegKey instanceKey = openSub(deviceKey, instance, "...\\" + instance);
                ComPortInfo port;
                // An instance without a PORTNAME value is not listed as a port.
                if (instanceKey.queryString("PORTNAME", port.portName) != 0) continue;
                // Cut before recordPort, so duplicates are compared by the shortened name.
                port.portName.resize(std::min(port.portName.size(), kMaxKeyName));
                // The return value is ignored because a friendly name is optional.
                instanceKey.queryString("FRIENDLYNAME", port.friendlyName);
                recordPort(ports, std::move(port));
            }
        }
    }
    return ports;
}

std::vector<ComPortInfo> comPortsOfSystem() {
    win::OsVersionInfo version;
    if (!win::getVersionEx(version)) throw ComPortError("Could not get OS version. (err=0)");
    // The major version is tested first, so the platform check below only separates systems older
    // than version 5.
    if (version.majorVersion >= 5) return comPortsFromDeviceInterfaces();
    if (version.platformId == win::kVerPlatformWin32Nt) return comPortsOfNt4();
    return comPortsFromEnumKey();
}

std::vector<std::string> comPortLines(const std::vector<ComPortInfo>& ports) {
    std::vector<std::string> lines;
    std::vector<std::string> names;
    for (const ComPortInfo& port : ports) {
        const std::string& friendly = port.friendlyName.empty() ? port.portName : port.friendlyName;
        const std::size_t open = friendly.find(" (");
        const std::size_t close = friendly.find(')');
        // The last test rejects a ")" that comes before the opening parenthesis, where the
        // unsigned length below would wrap to a huge value. For "Communications Port (COM3)", open
        // is 19 and close is 25, so four characters from 21 give "COM3".
        if (open == std::string::npos || close == std::string::npos || close < open + 2) continue;
        const std::string name = friendly.substr(open + 2, close - open - 2);
        if (name.empty()) continue;
        // The first port with a name keeps its line, even if a later one has a different friendly
        // name.
        if (std::any_of(names.begin(), names.end(),
                        [&](const std::string& known) { return base::ansiEqualNoCase(known, name); }))
            continue;
        names.push_back(name);
        // The name goes first, followed by a colon, because the Bluetooth dialog reads the chosen
        // port back as the text before the first colon.
        lines.push_back((name + ": " + friendly).substr(0, kMaxLine));
    }
    return lines;
}

}  // namespace ferrow
