// The Hollen exports that the first half of the hardware configuration library does not
// have yet, as the test double libhollen_fake.so offers them (the other 33 of the 47 names
// the interface API binds come from hollen/hollen.h, served by libhollen.so beneath the
// double). Plain C, results 1 (or a count) for success and 0 for failure.
//
// The double's installed list is what the INI files say: HWKAVO.INI (readers of the OS
// class) followed by NETKAVO.INI, with alternative names from NAMEMAPKAVO.INI or their
// defaults. No card driver, USB or Trelm discovery: those come with the full library.
#pragma once

#include <cstdint>

#include "hollen/dev_info.h"

extern "C" {

// Stores the window handle as the parent of installer dialogs; returns it.
uint32_t SetWindowHandle(uint32_t window);
// The number of installed interfaces and the list (null when none; the caller frees it).
int32_t GetKAVOs(TDevInfo** list);
// 1 when the system now matches the list; *restart set when a restart is needed. The double
// refuses (0): it cannot install anything.
int32_t UpdateKAVOs(TDevInfo* list, int32_t* restart);
// 1: the entry is the new first entry of *list; 0: refused, *clash names the conflicting
// entry (null when none). The double refuses every entry.
int32_t AddKAVO(TDevInfo* entry, TDevInfo** list, TDevInfo** clash);
// OS classes 1 and 2: registers the configured cards with the card driver; 1.
int32_t ReviveKAVOs(void);
// 1: the installed entry with that virtual name (ignoring case) unlinked and handed over
// (the caller frees it with FreeOneDevInfo); "*" hands over the whole list when exactly one
// interface is installed; 0 otherwise.
int32_t FindKAVO(const char* virtualName, TDevInfo** entry);
// 1: the installed entry's `name` copied into nameBuffer (the caller has room for it). The
// double knows no card driver names and answers 0 for all four.
int32_t FindKAVOVirtualName(const char* virtualName, char* nameBuffer, uint32_t* type);
int32_t FindKAVOSerNo(uint16_t type, uint32_t serialNumber, char* nameBuffer);
int32_t FindKAVOIoPort(uint16_t type, uint32_t ioPortBase, char* nameBuffer);
int32_t FindKAVODpRam(uint16_t type, uint32_t address, uint32_t size, char* nameBuffer);
// 1 and the version words of the file's version resource; 0 when it has none (the double: 0).
int32_t GetVersionOfFile(const char* path, uint16_t* major, uint16_t* minor, uint16_t* build);
// 1 done or nothing to do; *restart set when a restart is needed (the double: 1, nothing to
// do).
int32_t UpdateDrivers(int32_t* restart);
// 0 when the drivers are current, else the update that is needed (the double: 0).
int32_t CheckDrivers(void);
// 1 when the user has administrator rights (the double: 0).
int32_t IsAdmin(void);

}  // extern "C"

using SetWindowHandleFn = decltype(&SetWindowHandle);
using GetKAVOsFn = decltype(&GetKAVOs);
using UpdateKAVOsFn = decltype(&UpdateKAVOs);
using AddKAVOFn = decltype(&AddKAVO);
using ReviveKAVOsFn = decltype(&ReviveKAVOs);
using FindKAVOFn = decltype(&FindKAVO);
using FindKAVOVirtualNameFn = decltype(&FindKAVOVirtualName);
using FindKAVOSerNoFn = decltype(&FindKAVOSerNo);
using FindKAVOIoPortFn = decltype(&FindKAVOIoPort);
using FindKAVODpRamFn = decltype(&FindKAVODpRam);
using GetVersionOfFileFn = decltype(&GetVersionOfFile);
using UpdateDriversFn = decltype(&UpdateDrivers);
using CheckDriversFn = decltype(&CheckDrivers);
using IsAdminFn = decltype(&IsAdmin);
