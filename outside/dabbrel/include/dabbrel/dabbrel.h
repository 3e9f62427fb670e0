// Dabbrel, the software-configuration library ("DABBREL.DLL" -> libdabbrel.so): reads and
// writes the interface API's software configuration, kept in DABBREL.INI in the Windows
// directory (<root>/windows/DABBREL.INI; the format is in the README). The interface API and
// the assignment tool bind all 76 entry points by name; binders take the function types from
// the `...Fn` aliases at the end.
//
// Records. The configuration has four parts: the system section (TKavoSysIni), the units
// with their applications (TKavoDevIni -> TUnitSect -> TDevSect; the API calls an
// application a device), the unit-to-interface map (TKavoMapIni -> TKavoMap) and the
// firmware templates (TKavoFwTemplates -> TKavoFwSet -> TKavoFwAppl). Records pass only
// between our modules in memory and hold native pointers. Every record and every text comes
// from the C heap (calloc/malloc) shared with the callers and Corrimet: a caller may replace
// a text field by a text it allocated there (Corrimet's AllocCopy) and Dabbrel frees it with
// the record. Chains end with a null `next`.
//
// Results: every entry point returns non-zero for success and 0 for failure (a missing
// pointer, a record that fails its check, a file that cannot be read or written). The Cmp
// functions return non-zero when both records are equal, chains included, `next` not
// (texts compared with case, a null text equals an empty one; two null records are equal, a
// null and a record are not). The Free functions accept null.
//
// Ownership of the list operations:
// - Find... returns a pointer into the record (still owned by it).
// - Copy... makes a new, unlinked deep copy (`next` null) that the caller frees.
// - Remove<One>(container, item) unlinks the item and leaves it to the caller, who frees it
//   with the matching FreeOne...; RemoveAll...(container) frees every item.
//
// Lookups compare names without regard to case. FindUnitMap finds the first map of the
// unit itself; a map whose unit is "*" (all applications) answers only a lookup of "*".
// FindFirmwareApplication finds the first set of the type that lists the application, and
// when none does, the first set of the type that lists "*".
//
// Reading and writing. Read... of a whole part returns a new record that has passed its
// check, and fails when the file or the part's index section ([SYSTEM], [UNITS]) is
// missing; a missing [MAPS] or [FIRMWARE] reads as an empty part. Write... of a part first
// checks the record (nothing is written when it fails), then writes the list's count, then
// its sections, and deletes those left over from a longer earlier list. Each section is
// replaced atomically; a write of several sections is not one transaction (a reader that
// meets a list being written finds a section missing and fails that part). The numbered
// reads and writes of the firmware templates (ReadKavoFwSet, ReadKavoFwAppl,
// WriteKavoFwSet) take the number n of the section [FIRMWAREn] (1 = first set).
//
// InitDabbrel writes the shipped default configuration when DABBREL.INI does not exist (one
// unit "A" whose application "DEMO" runs on the simulated interface, mapped to "*"; firmware
// templates for the Travet and Glimmet USB interfaces). It returns non-zero unless the file
// cannot be written. An existing file is never replaced, however damaged.
#pragma once

#include <cstdint>

extern "C" {

// The system section.
typedef struct TKavoSysIni {
    char* tracePath;               // TracePath: folder of the trace files
    char* simulationPath;          // SimulationPath: folder of the simulation files
    int32_t maxTraceFileSize;      // MaxTraceFileSize, in 512-byte blocks
    int32_t systemTraceIfhLevel;   // SystemTraceIfhLevel: line mask of the administration trace
    char* systemTraceIfhModul;     // SystemTraceIfhModul: module filter ("" none)
    char* systemTraceIfhFunction;  // SystemTraceIfhFunction: function filter ("" none)
    int32_t systemTraceIfh;        // SystemTraceIfh: administration trace on
    int32_t noFirmwareLoad;        // NoFirmwareLoad: firmware loading disabled
} TKavoSysIni;

// One application of a unit (a "device" of the interface API) with its ten numeric keys.
typedef struct TDevSect {
    char* name;
    int32_t ifhTrace;
    int32_t comTrace;
    int32_t noTraceItems;
    int32_t simulation;
    int32_t ubattHandling;
    int32_t ignitionHandling;
    int32_t interfaceDeadlockTimeout;
    int32_t kl30Kl15Gaffel;
    int32_t testForResume;
    int32_t expertMode;
    struct TDevSect* next;
} TDevSect;

// One unit: its letter and its applications.
typedef struct TUnitSect {
    char* name;         // the unit name, one letter ("A")
    char* application;  // display text of the unit's application ("" none)
    int32_t autoload;
    TDevSect* devs;  // first application
    struct TUnitSect* next;
} TUnitSect;

typedef struct TKavoDevIni {
    int32_t count;     // number of units in the chain
    TUnitSect* units;  // first unit
} TKavoDevIni;

// One assignment: this unit uses this interface.
typedef struct TKavoMap {
    char* device;  // virtual name of the installed interface, or "*" for any interface
    char* unit;    // unit name, or "*" for all applications
    struct TKavoMap* next;
} TKavoMap;

typedef struct TKavoMapIni {
    int32_t count;   // number of maps in the chain
    TKavoMap* maps;  // first map
} TKavoMapIni;

// An application a firmware set serves ("*" for any).
typedef struct TKavoFwAppl {
    char* name;
    struct TKavoFwAppl* next;
} TKavoFwAppl;

// The firmware for one interface type and a list of applications, with the driver keys.
typedef struct TKavoFwSet {
    char* path;               // firmware path, relative to the API's folder or absolute
    char* packageScript;      // package script file name in the firmware folder ("" none)
    char* conceptsFile;       // concepts file name in the firmware folder ("" none)
    int32_t dynamicConcepts;  // the firmware package is assembled per concept
    int32_t receiveTimeout;   // ms
    int32_t runmode;
    int32_t debug;
    int32_t memcs16;
    int32_t dpramWidth;
    int32_t dpramBug;
    uint16_t type;       // interface type code (hollen/kavo_type.h)
    TKavoFwAppl* appls;  // first application
    struct TKavoFwSet* next;
} TKavoFwSet;

typedef struct TKavoFwTemplates {
    int32_t count;     // number of sets in the chain
    TKavoFwSet* sets;  // first set
} TKavoFwTemplates;

// The whole configuration. A part is null when it could not be read.
typedef struct TKavoSWConfig {
    TKavoSysIni* sysIni;
    TKavoDevIni* devIni;
    TKavoMapIni* mapIni;
    TKavoFwTemplates* fwTemplates;
} TKavoSWConfig;

int32_t InitDabbrel(void);

// ---- System section ----
void FreeKavoSysIni(TKavoSysIni* sys);
// Sizes and levels not negative.
int32_t CheckKavoSysIni(const TKavoSysIni* sys);
int32_t ReadKavoSysIni(TKavoSysIni** out);
int32_t WriteKavoSysIni(const TKavoSysIni* sys);
int32_t CopyTKavoSysIni(const TKavoSysIni* sys, TKavoSysIni** copy);
int32_t CmpTKavoSysIni(const TKavoSysIni* a, const TKavoSysIni* b);

// ---- Unit-to-interface map ----
void FreeOneKavoMap(TKavoMap* map);
// Frees every map of the record (count 0); the record stays.
void FreeKavoMapIniMaps(TKavoMapIni* mapIni);
void FreeKavoMapIni(TKavoMapIni* mapIni);
// count equals the chain's length; every map has a non-empty device and unit.
int32_t CheckKavoMapIni(const TKavoMapIni* mapIni);
// Replaces the record's maps by those of the file.
int32_t ReadKavoMapIniMaps(TKavoMapIni* mapIni);
int32_t ReadKavoMapIni(TKavoMapIni** out);
int32_t WriteKavoMapIni(const TKavoMapIni* mapIni);
// Appends the map (unit, device); both non-empty.
int32_t AddMap(TKavoMapIni* mapIni, const char* unit, const char* device);
int32_t RemoveMap(TKavoMapIni* mapIni, TKavoMap* map);
int32_t RemoveAllMaps(TKavoMapIni* mapIni);
int32_t FindDevMap(TKavoMapIni* mapIni, const char* device, TKavoMap** found);
int32_t FindUnitMap(TKavoMapIni* mapIni, const char* unit, TKavoMap** found);
int32_t CopyTKavoMap(const TKavoMap* map, TKavoMap** copy);
int32_t CopyTKavoMapIni(const TKavoMapIni* mapIni, TKavoMapIni** copy);
int32_t CmpTKavoMap(const TKavoMap* a, const TKavoMap* b);
int32_t CmpTKavoMapIni(const TKavoMapIni* a, const TKavoMapIni* b);

// ---- Firmware templates ----
void FreeOneKavoFwAppl(TKavoFwAppl* appl);
void FreeKavoFwAppl(TKavoFwAppl* first);  // the whole chain
void FreeOneKavoFwSet(TKavoFwSet* set);   // with its applications
void FreeKavoFwSet(TKavoFwSet* first);    // the whole chain
void FreeKavoFwTemplates(TKavoFwTemplates* templates);
// A non-empty path, a type code other than 0, no negative key, every application named.
int32_t CheckKavoFwSet(const TKavoFwSet* set);
// count equals the chain's length and every set checks out.
int32_t CheckKavoFwTemplates(const TKavoFwTemplates* templates);
// Replaces the set's applications by those of the section [FIRMWAREn].
int32_t ReadKavoFwAppl(int32_t n, TKavoFwSet* set);
int32_t ReadKavoFwSet(int32_t n, TKavoFwSet** out);
int32_t ReadKavoFwTemplates(TKavoFwTemplates** out);
// Writes the section [FIRMWAREn] (the index section [FIRMWARE] is left as it is).
int32_t WriteKavoFwSet(int32_t n, const TKavoFwSet* set);
int32_t WriteKavoFwTemplates(const TKavoFwTemplates* templates);
int32_t FindFirmware(TKavoFwTemplates* templates, uint16_t type, TKavoFwSet** found);
int32_t FindFirmwareApplication(TKavoFwTemplates* templates, uint16_t type, const char* application,
                                TKavoFwSet** set, TKavoFwAppl** appl);
int32_t RemoveFwSet(TKavoFwTemplates* templates, TKavoFwSet* set);
int32_t RemoveAllFwSets(TKavoFwTemplates* templates);
int32_t RemoveFwAppl(TKavoFwSet* set, TKavoFwAppl* appl);
int32_t RemoveAllFwAppl(TKavoFwSet* set);
int32_t CopyTKavoFwAppl(const TKavoFwAppl* appl, TKavoFwAppl** copy);
int32_t CopyTKavoFwSet(const TKavoFwSet* set, TKavoFwSet** copy);
int32_t CopyTKavoFwTemplates(const TKavoFwTemplates* templates, TKavoFwTemplates** copy);
int32_t CmpTKavoFwAppl(const TKavoFwAppl* a, const TKavoFwAppl* b);
int32_t CmpTKavoFwSet(const TKavoFwSet* a, const TKavoFwSet* b);
int32_t CmpTKavoFwTemplates(const TKavoFwTemplates* a, const TKavoFwTemplates* b);

// ---- Units and their applications ----
void FreeOneDevSect(TDevSect* dev);
void FreeDevSect(TDevSect* first);      // the whole chain
void FreeOneUnitSect(TUnitSect* unit);  // with its applications
void FreeUnitSect(TUnitSect* first);    // the whole chain
void FreeKavoDevIni(TKavoDevIni* devIni);
// count equals the chain's length; unit names non-empty and distinct; in each unit,
// application names non-empty and distinct.
int32_t CheckKavoDevIni(const TKavoDevIni* devIni);
// Replaces every unit's applications by those of the file (units matched by name).
int32_t ReadKavoDevIniDevs(TKavoDevIni* devIni);
// Replaces the record's units by those of the file, without applications.
int32_t ReadKavoDevIniUnits(TKavoDevIni* devIni);
int32_t ReadKavoDevIni(TKavoDevIni** out);
// The application sections of every unit / the index and unit sections.
int32_t WriteKavoDevIniDevs(const TKavoDevIni* devIni);
int32_t WriteKavoDevIniUnits(const TKavoDevIni* devIni);
int32_t WriteKavoDevIni(const TKavoDevIni* devIni);
int32_t FindUnit(TKavoDevIni* devIni, const char* unit, TUnitSect** found);
// The unit and its application of that name.
int32_t FindUnitApplication(TKavoDevIni* devIni, const char* unit, const char* application,
                            TUnitSect** unitFound, TDevSect** devFound);
int32_t RemoveUnit(TKavoDevIni* devIni, TUnitSect* unit);
int32_t RemoveAllUnits(TKavoDevIni* devIni);
int32_t RemoveDev(TUnitSect* unit, TDevSect* dev);
int32_t RemoveAllDevs(TUnitSect* unit);
int32_t CopyTDevSect(const TDevSect* dev, TDevSect** copy);
int32_t CopyTUnitSect(const TUnitSect* unit, TUnitSect** copy);
int32_t CopyTKavoDevIni(const TKavoDevIni* devIni, TKavoDevIni** copy);
int32_t CmpTDevSect(const TDevSect* a, const TDevSect* b);
int32_t CmpTUnitSect(const TUnitSect* a, const TUnitSect* b);
int32_t CmpTKavoDevIni(const TKavoDevIni* a, const TKavoDevIni* b);

// ---- The whole configuration ----
void FreeKavoSWConfig(TKavoSWConfig* config);
// Non-zero and a new record when DABBREL.INI exists; each part as its Read... gives it (null
// when that fails).
int32_t ReadKavoSWConfig(TKavoSWConfig** out);
// Writes every part that is present; non-zero when all of them were written.
int32_t WriteKavoSWConfig(const TKavoSWConfig* config);
int32_t CopyTKavoSWConfig(const TKavoSWConfig* config, TKavoSWConfig** copy);
int32_t CmpTKavoSWConfig(const TKavoSWConfig* a, const TKavoSWConfig* b);

}  // extern "C"

// ---- Function types for binders ----
using InitDabbrelFn = decltype(&InitDabbrel);
using FreeKavoSysIniFn = decltype(&FreeKavoSysIni);
using CheckKavoSysIniFn = decltype(&CheckKavoSysIni);
using ReadKavoSysIniFn = decltype(&ReadKavoSysIni);
using WriteKavoSysIniFn = decltype(&WriteKavoSysIni);
using CopyTKavoSysIniFn = decltype(&CopyTKavoSysIni);
using CmpTKavoSysIniFn = decltype(&CmpTKavoSysIni);
using FreeOneKavoMapFn = decltype(&FreeOneKavoMap);
using FreeKavoMapIniMapsFn = decltype(&FreeKavoMapIniMaps);
using FreeKavoMapIniFn = decltype(&FreeKavoMapIni);
using CheckKavoMapIniFn = decltype(&CheckKavoMapIni);
using ReadKavoMapIniMapsFn = decltype(&ReadKavoMapIniMaps);
using ReadKavoMapIniFn = decltype(&ReadKavoMapIni);
using WriteKavoMapIniFn = decltype(&WriteKavoMapIni);
using AddMapFn = decltype(&AddMap);
using RemoveMapFn = decltype(&RemoveMap);
using RemoveAllMapsFn = decltype(&RemoveAllMaps);
using FindDevMapFn = decltype(&FindDevMap);
using FindUnitMapFn = decltype(&FindUnitMap);
using CopyTKavoMapFn = decltype(&CopyTKavoMap);
using CopyTKavoMapIniFn = decltype(&CopyTKavoMapIni);
using CmpTKavoMapFn = decltype(&CmpTKavoMap);
using CmpTKavoMapIniFn = decltype(&CmpTKavoMapIni);
using FreeOneKavoFwApplFn = decltype(&FreeOneKavoFwAppl);
using FreeKavoFwApplFn = decltype(&FreeKavoFwAppl);
using FreeOneKavoFwSetFn = decltype(&FreeOneKavoFwSet);
using FreeKavoFwSetFn = decltype(&FreeKavoFwSet);
using FreeKavoFwTemplatesFn = decltype(&FreeKavoFwTemplates);
using CheckKavoFwSetFn = decltype(&CheckKavoFwSet);
using CheckKavoFwTemplatesFn = decltype(&CheckKavoFwTemplates);
using ReadKavoFwApplFn = decltype(&ReadKavoFwAppl);
using ReadKavoFwSetFn = decltype(&ReadKavoFwSet);
using ReadKavoFwTemplatesFn = decltype(&ReadKavoFwTemplates);
using WriteKavoFwSetFn = decltype(&WriteKavoFwSet);
using WriteKavoFwTemplatesFn = decltype(&WriteKavoFwTemplates);
using FindFirmwareFn = decltype(&FindFirmware);
using FindFirmwareApplicationFn = decltype(&FindFirmwareApplication);
using RemoveFwSetFn = decltype(&RemoveFwSet);
using RemoveAllFwSetsFn = decltype(&RemoveAllFwSets);
using RemoveFwApplFn = decltype(&RemoveFwAppl);
using RemoveAllFwApplFn = decltype(&RemoveAllFwAppl);
using CopyTKavoFwApplFn = decltype(&CopyTKavoFwAppl);
using CopyTKavoFwSetFn = decltype(&CopyTKavoFwSet);
using CopyTKavoFwTemplatesFn = decltype(&CopyTKavoFwTemplates);
using CmpTKavoFwApplFn = decltype(&CmpTKavoFwAppl);
using CmpTKavoFwSetFn = decltype(&CmpTKavoFwSet);
using CmpTKavoFwTemplatesFn = decltype(&CmpTKavoFwTemplates);
using FreeOneDevSectFn = decltype(&FreeOneDevSect);
using FreeDevSectFn = decltype(&FreeDevSect);
using FreeOneUnitSectFn = decltype(&FreeOneUnitSect);
using FreeUnitSectFn = decltype(&FreeUnitSect);
using FreeKavoDevIniFn = decltype(&FreeKavoDevIni);
using CheckKavoDevIniFn = decltype(&CheckKavoDevIni);
using ReadKavoDevIniDevsFn = decltype(&ReadKavoDevIniDevs);
using ReadKavoDevIniUnitsFn = decltype(&ReadKavoDevIniUnits);
using ReadKavoDevIniFn = decltype(&ReadKavoDevIni);
using WriteKavoDevIniDevsFn = decltype(&WriteKavoDevIniDevs);
using WriteKavoDevIniUnitsFn = decltype(&WriteKavoDevIniUnits);
using WriteKavoDevIniFn = decltype(&WriteKavoDevIni);
using FindUnitFn = decltype(&FindUnit);
using FindUnitApplicationFn = decltype(&FindUnitApplication);
using RemoveUnitFn = decltype(&RemoveUnit);
using RemoveAllUnitsFn = decltype(&RemoveAllUnits);
using RemoveDevFn = decltype(&RemoveDev);
using RemoveAllDevsFn = decltype(&RemoveAllDevs);
using CopyTDevSectFn = decltype(&CopyTDevSect);
using CopyTUnitSectFn = decltype(&CopyTUnitSect);
using CopyTKavoDevIniFn = decltype(&CopyTKavoDevIni);
using CmpTDevSectFn = decltype(&CmpTDevSect);
using CmpTUnitSectFn = decltype(&CmpTUnitSect);
using CmpTKavoDevIniFn = decltype(&CmpTKavoDevIni);
using FreeKavoSWConfigFn = decltype(&FreeKavoSWConfig);
using ReadKavoSWConfigFn = decltype(&ReadKavoSWConfig);
using WriteKavoSWConfigFn = decltype(&WriteKavoSWConfig);
using CopyTKavoSWConfigFn = decltype(&CopyTKavoSWConfig);
using CmpTKavoSWConfigFn = decltype(&CmpTKavoSWConfig);
