// The bound sibling libraries and the calls into them. Every call goes through a forwarder
// that answers a fixed value when its entry point is not bound, so a caller never jumps
// through a null pointer: the FTP update calls answer -100, the ECU conversion 1, the
// firmware generator 0xF002 (it did not run), every other call 0 or nothing.
//
// bindAll binds in the order Hovrel, Corrimet, Hollen, Dabbrel, Gaskil, Jastle, Ostrel; a
// library already bound counts as bound; the first failure unbinds all. Called under the API
// lock, like every forwarder.
#pragma once

#include <cstdint>

#include "binding/library_table.h"
#include "dabbrel/dabbrel.h"
#include "hollen/dev_info.h"

namespace kavolib {

bool bindAll();
void unbindAll();
bool isBound(Library library);
LibraryBinding& binding(Library library);

}  // namespace kavolib

namespace kavolib::bound {

// ---- Hovrel (trace library) ----
int32_t traceInit(int32_t* handle, const char* path, const char* fileName, int32_t mode);
int32_t traceClose(int32_t handle);
int32_t logIt(int32_t handle, int32_t level, const char* text);
int32_t setTraceFileSize(int32_t handle, uint32_t bytes);

// ---- Corrimet (configuration utilities) ----
// *out = owned absolute path (relative paths against the folder of the named module).
int32_t allocPathFromRelPath(char** out, const char* moduleName, const char* path);
void deAlloc(char* text);

// ---- Dabbrel (software configuration) ----
int32_t readKavoSwConfig(TKavoSWConfig** out);
void freeKavoSwConfig(TKavoSWConfig* config);
int32_t readKavoMapIni(TKavoMapIni** out);
int32_t findUnitMap(TKavoMapIni* mapIni, const char* unit, TKavoMap** found);
int32_t removeMap(TKavoMapIni* mapIni, TKavoMap* map);
void freeKavoMapIni(TKavoMapIni* mapIni);
void freeOneKavoMap(TKavoMap* map);
int32_t findFirmwareApplication(TKavoFwTemplates* templates, uint16_t type,
                                const char* application, TKavoFwSet** set, TKavoFwAppl** appl);
int32_t copyKavoFwSet(const TKavoFwSet* set, TKavoFwSet** copy);
int32_t removeAllFwAppl(TKavoFwSet* set);
void freeOneKavoFwSet(TKavoFwSet* set);

// ---- Hollen (hardware configuration) ----
int32_t findKavo(const char* virtualName, TDevInfo** node);
void freeOneDevInfo(TDevInfo* node);
int32_t isKavoTcpIp(TDevInfo* node);
int32_t isKavoDpram(TDevInfo* node);
int32_t getKavoComType(TDevInfo* node);
int32_t reviveKavos();

// ---- Gaskil, Jastle, Ostrel ----
int32_t convertForSetEcuCom(int32_t interfaceClass, int32_t conceptNumber, const uint8_t* parameters,
                            int32_t length, uint8_t* telegram, uint16_t* telegramLength,
                            uint8_t* stored, uint16_t* storedLength);
int16_t doUpdateFtp(const char* target, const char* firmwarePath);
int16_t checkVersionFtp(const char* target, const char* firmwarePath);
uint32_t generateFirmware(const char* script, const char* logFile);

}  // namespace kavolib::bound
