// The outside driver installers Hollen hands its work to, each loaded or started for one call:
// the installer library Pennock2k (Windows 2000 and later) in the installer folder, and the
// installer programs Pennock9x and Pennockdel (Windows 98 and ME), started there by argument
// vector (never through a shell) and waited for. Every failure is logged with the step's
// summary line; the callers add their own.
#pragma once

#include <cstdint>
#include <string>

namespace hollen {

// The parent window of the installers' dialogs (SetWindowHandle).
uint32_t parentWindow();

// Pennock2k. restart: ORed with the installer's restart indication.
bool pennockInstall(const std::string& inf, const std::string& hardwareId, int32_t* restart);
bool pennockFindOemInf(const std::string& hardwareId, std::string& inf);
bool pennockRemoveHardware(const std::string& hardwareId);
bool pennockInstallDrivers(uint32_t componentMask, int32_t* restart);
bool pennockRemoveDrivers();

// The programs; true when they ran and exited with 0.
bool runPennock9x(const std::string& inf, const std::string& hardwareId);
bool runPennockDel(const std::string& deviceName);

}  // namespace hollen
