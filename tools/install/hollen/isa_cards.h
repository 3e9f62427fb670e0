// Installing and removing the root-enumerated ISA cards on the WDM OS class, one card at a
// time (UpdateKAVOs). Windows 2000 and later: Pennock2k by hardware id; Windows 98 and ME:
// Pennock9x with the class INF and the hardware id, Pennockdel with the device name. Types
// without a hardware id succeed at once.
#pragma once

#include <cstdint>
#include <string>

#include "hollen/dev_info.h"

namespace hollen {

// "*KAVO-WP-7-Interface-240" ...; empty for a type without one.
std::string isaHardwareId(const TDevInfo& entry);
// "Brenlow KAVO-WP-7 @ 0x240" ...; empty for a type without one.
std::string isaDeviceName(const TDevInfo& entry);

// restart: ORed with the installer's restart indication.
bool installIsaCard(const TDevInfo& entry, int32_t* restart);
bool removeIsaCard(const TDevInfo& entry);

}  // namespace hollen
