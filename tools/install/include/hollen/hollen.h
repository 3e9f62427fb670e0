// Exports of the hardware configuration library Hollen (libhollen.so), plain C functions by
// name. Results are 32-bit: 1 (or a count) for success, 0 for failure, unless a function says
// otherwise; none shows a message. "list" is the first entry of a TDevInfo chain.
//
// This header declares the device-info, name, INI, resource, config.sys and log exports;
// callers that bind Hollen by name take their function types from it (decltype(&GetKAVOs)).
#pragma once

#include <cstdint>

#include "hollen/dev_info.h"
#include "hollen/name_map.h"

namespace hollen {
class Log;
}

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

}  // extern "C"
