// HWKAVO.INI: the installed interfaces that Windows cannot find by itself. On Windows 95 and
// NT 4 the ISA cards, on the WDM OS class the Bluetooth interfaces; one reader/writer pair per
// OS class. The writers run inside UpdateKAVOs, the readers feed the installed list.
//
//   [DESCRIPTION] Version=1
//   [KAVO1] ... [KAVOn]     one section per interface, numbered in list order without gaps
//   [KAVO] NoOfKAVOs=n      written last
//
// Readers return the number of entries and set *list (nullptr when none); bad sections are
// dropped one by one with a log line. Writers return the number of sections written.
#pragma once

#include <cstdint>
#include <string>

#include "hollen/dev_info.h"

namespace hollen {

inline constexpr const char* kInstalledIniName = "HWKAVO.INI";

// By the OS class of the profile; 0 (and no list) for an OS class other than 1, 2 or 4.
int32_t readInstalledIni(TDevInfo** list);
int32_t writeInstalledIni(const TDevInfo* list);

int32_t readInstalledIni9x(TDevInfo** list);  // OS class 1
int32_t readInstalledIniNT(TDevInfo** list);  // OS class 2
int32_t readInstalledIni2k(TDevInfo** list);  // OS class 4
int32_t writeInstalledIni9x(const TDevInfo* list);
int32_t writeInstalledIniNT(const TDevInfo* list);
int32_t writeInstalledIni2k(const TDevInfo* list);

}  // namespace hollen
