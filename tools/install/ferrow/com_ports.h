// The PC's serial ports for the Bluetooth port dialog. The system version chooses the source,
// as the platform's enumeration did: from major version 5 on the device-interface source
// (two passes, the COM-port interface class and the Ports setup class), on NT 4 the fixed
// ports COM1 to COM16 without friendly names, on Windows 9x the registry's HKLM\Enum tree.
//
// Here the device-interface source sees the ports of the install root: <root>/dev/COM<n>,
// where the Bluetooth layer opens them. A port's friendly name is kept in the registry store
// under HKLM\SYSTEM\CurrentControlSet\Enum\Ports\COM<n> (value "FriendlyName"), and is
// "Communications Port (COM<n>)" when none is kept.
//
// A failing source throws ComPortError with the text the user is shown.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace ferrow {

struct ComPortInfo {
    std::string portName;  // empty when the source gives none
    std::string friendlyName;
};

class ComPortError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Where the device-interface source keeps a port's friendly name.
inline constexpr const char* kPortsEnumKey = "SYSTEM\\CurrentControlSet\\Enum\\Ports";

std::vector<ComPortInfo> comPortsFromDeviceInterfaces();
std::vector<ComPortInfo> comPortsOfNt4();
std::vector<ComPortInfo> comPortsFromEnumKey();
// The source for the system version.
std::vector<ComPortInfo> comPortsOfSystem();

// The list lines of the ports found, in the order found: "<name>: <friendly name>" where the
// name is the text between the friendly name's first " (" and its first ")" (a port whose
// friendly name has no such name is left out; an empty friendly name counts as the port
// name); a name listed before (ignoring case) is skipped; a line is cut to 255 characters.
std::vector<std::string> comPortLines(const std::vector<ComPortInfo>& ports);

}  // namespace ferrow
