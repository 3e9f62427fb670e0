// Exports of the hardware configuration library Hollen (libhollen.so), plain C functions by
// name. Results are 32-bit: 1 (or a count) for success, 0 for failure, unless a function says
// otherwise; none shows a message. "list" is the first entry of a TDevInfo chain.
//
// This header declares all 71 exports; callers that bind Hollen by name take their function
// types from it (decltype(&GetKAVOs)).
#pragma once

#include <cstdint>

#include "hollen/dev_info.h"
#include "hollen/name_map.h"

namespace hollen {
class Log;
}

// Room the name buffers of FindKAVOVirtualName, FindKAVOSerNo, FindKAVOIoPort and FindKAVODpRam
// must have: the `name` text is copied with its terminator, cut to kMaxDeviceNameBuffer - 1
// characters when longer.
inline constexpr uint32_t kMaxDeviceNameBuffer = 256;

// Room the answer text of GetKavoSerNoBySysMode2K may take: the answer's text part (at most the
// layer's 1024-byte read less its 6 bytes of frame), copied as the interface sent it.
inline constexpr uint32_t kMaxProbeAnswerText = 1018;

// Number of flags of a resource table: memory pages 0xC0000..0xDFFFF (0-31), IRQ 0-15
// (32-47), the eight WP-7 IO port bases (48-55). 1 used, 0 free.
inline constexpr int kResourceTableSize = 56;

extern "C" {

// ---- Initialisation and OS class ----
int32_t InitHollen(void);
int32_t getWinOS(void);
int32_t getRealWinOS(void);

// ---- Lists the caller holds ----
int32_t RemoveKAVO(TDevInfo* entry, TDevInfo** list);
void FreeDevInfos(TDevInfo* list);
void FreeOneDevInfo(TDevInfo* entry);
int32_t CmpTDevInfo(const TDevInfo* first, const TDevInfo* second);
int32_t GetKavoComType(const TDevInfo* entry);
int32_t IsKavoDPRAM(const TDevInfo* entry);
int32_t IsKavoTCPIP(const TDevInfo* entry);
int32_t IsKavoETHER(const TDevInfo* entry);
int32_t IsKavoUSB(const TDevInfo* entry);
int32_t IsKavoBLUE(const TDevInfo* entry);

int32_t FindDevInfoVirtName(const char* name, TDevInfo* list, TDevInfo** found);
int32_t FindDevInfoType(uint16_t type, TDevInfo* list, TDevInfo** found);
int32_t FindDevInfoMem(uint32_t address, uint32_t size, TDevInfo* list, TDevInfo** found);
int32_t FindDevInfoAttribMem(uint32_t address, uint32_t size, TDevInfo* list, TDevInfo** found);
int32_t FindDevInfoIrq(uint32_t irq, TDevInfo* list, TDevInfo** found);
int32_t FindDevInfoIoPortBase(uint32_t port, TDevInfo* list, TDevInfo** found);
int32_t FindDevInfoSerialNumber(uint32_t serialNumber, TDevInfo* list, TDevInfo** found);
int32_t FindDevInfoTarget(const char* target, uint32_t isName, TDevInfo* list, TDevInfo** found);
int32_t FindDevInfoMemRange(uint32_t address, uint32_t size, TDevInfo* list, TDevInfo** found);
int32_t FindDevInfoComPort(const char* port, TDevInfo* list, TDevInfo** found);

// ---- Virtual and alternative names, NETKAVO.INI and NAMEMAPKAVO.INI ----
int32_t CreateVirtName(const TDevInfo* entry, char** name);
int32_t CreateAltName(const TDevInfo* entry, char** name);
int32_t GetNetIniPath(char** path);
int32_t GetNameIniPath(char** path);
int32_t ReadNameMapIni(TNameMapIni** record);
int32_t CheckNameMapIni(const TNameMapIni* record);
int32_t WriteNameMapIni(const TNameMapIni* record);
void FreeNameMapIni(TNameMapIni* record);
void FreeNameMap(TNameMap* map);
int32_t RemoveNameMap(TNameMap* map, TNameMapIni* record);
int32_t FindVirtNameMap(TNameMap* first, const char* virtName, TNameMap** found);
int32_t FindAltNameMap(TNameMap* first, const char* altName, TNameMap** found);
int32_t AddNameMap(const char* virtName, const char* altName);
int32_t RemoveVirtNameMap(const char* virtName);
int32_t RemoveAltNameMap(const char* altName);
int32_t GetAltNameForVirtName(const char* virtName, char** altName);
int32_t GetVirtNameForAltName(const char* altName, char** virtName);

// ---- Card resources, config.sys, log ----
int32_t GetRessourceList(TDevInfo* list, int32_t* table);
int32_t GetFreeMemRange(TDevInfo* list, uint32_t size, uint32_t* address);
int32_t IsMemRangeFree(TDevInfo* list, uint32_t address, uint32_t size);
int32_t IsMemRangeFree2(const int32_t* table, uint32_t address, uint32_t size);
int32_t GetFreeIrq(TDevInfo* list, uint32_t* irq);
int32_t IsIrqFree(TDevInfo* list, uint32_t irq);
int32_t IsIrqFree2(const int32_t* table, uint32_t irq);
int32_t GetFreeWP7Port(TDevInfo* list, uint32_t* port);
int32_t IsWP7PortFree(TDevInfo* list, uint32_t port);
int32_t IsWP7PortFree2(const int32_t* table, uint32_t port);
int32_t GetConfigSysEntries(TDevInfo* list, char* buffer, uint32_t size);
int32_t AddMemExcludeToConfigSys(TDevInfo* list, int32_t* changed);
int32_t dispDevDetails(hollen::Log* log, int32_t level, const TDevInfo* entry);

// ---- The installed list (what the PC has now) ----
// Number of installed interfaces and the list (null when none); OS class 4 hides the WLAN
// twin (0x231) of an installed ROLT-VCI (0x230). The caller frees the list.
int32_t GetKAVOs(TDevInfo** list);
int32_t GetKAVOsUnfiltered(TDevInfo** list);
// 1: entry is now the first entry of *list (the list owns it). 0: refused, *clash names the
// conflicting entry when one was found (null otherwise); the caller keeps the entry.
int32_t AddKAVO(TDevInfo* entry, TDevInfo** list, TDevInfo** clash);
// 1: the installed entry with that virtual name (ignoring case), unlinked and handed over (free
// it with FreeOneDevInfo); "*" hands over the whole list when exactly one interface is
// installed. 0 otherwise.
int32_t FindKAVO(const char* virtualName, TDevInfo** entry);
// 1: the installed entry's `name` copied into nameBuffer (kMaxDeviceNameBuffer bytes). *type is
// set to 0 first, then to the entry's type.
int32_t FindKAVOVirtualName(const char* virtualName, char* nameBuffer, uint32_t* type);
int32_t FindKAVOSerNo(uint16_t type, uint32_t serialNumber, char* nameBuffer);
int32_t FindKAVOIoPort(uint16_t type, uint32_t ioPortBase, char* nameBuffer);
int32_t FindKAVODpRam(uint16_t type, uint32_t address, uint32_t size, char* nameBuffer);
// 1 when the serial number belongs to the installed USB twin of the Bluetooth type.
int32_t FindDuplicateSerNo(uint16_t bluetoothType, uint32_t serialNumber);
// Makes the system match the list (Hollen does not take it over); 1 when it does. *restart is
// set when a restart is needed (assigned on OS class 2).
int32_t UpdateKAVOs(TDevInfo* list, int32_t* restart);

// ---- Discovery ----
// Asks the Bluetooth interface on a COM port ("COM<n>") for its identity: 0 and the answer
// text (at most kMaxProbeAnswerText bytes) and serial number; -1 the Bluetooth layer cannot be
// loaded, 1 its Init failed, 2 port not opened, 3 communication not started, 4 system mode
// refused, 5 request not sent, 6 no answer in 5000 ms, 7 answer status not 0 (or too short),
// 8 the link reported its end before any answer.
int32_t GetKavoSerNoBySysMode2K(const char* comPort, char* text, uint32_t* serialNumber);

// ---- Drivers, card registration, administrator check ----
// OS classes 1, 2: the driver check code (0 current, 1-3 update needed); class 4: 1 when the
// card-driver pair or the USB pair needs an update.
int32_t CheckDrivers(void);
// 1 done or nothing to do, 0 failure; *restart set to 1 when a restart is needed.
int32_t UpdateDrivers(int32_t* restart);
// OS class 4 only (0 elsewhere): 1 done, 0 failure.
int32_t UninstallDrivers(int32_t* restart);
// OS classes 1, 2: registers the cards of HWKAVO.INI with the card driver; class 4: 1.
int32_t ReviveKAVOs(void);
// 1 when the user has administrator rights.
int32_t IsAdmin(void);
// Stores the parent window of the installers' dialogs; returns it.
uint32_t SetWindowHandle(uint32_t window);
// 0 when the file has no version resource; else 1 and the high and low half of the most
// significant file-version word and the low half of the least significant one.
int32_t GetVersionOfFile(const char* path, uint16_t* major, uint16_t* minor, uint16_t* build);

}  // extern "C"
