// The table of the seven sibling libraries (library_table.h).
#include "binding/library_table.h"

namespace kavolib {
namespace {

// Constant tables that drive the run-time binding: a list of entry-point names for each library,
// gathered in kSpecs with the file name, the subfolder and an optional initialisation entry.
// LibraryBinding looks the names up in list order and keeps each address under the same index,
// where the forwarders fetch it by enumerator. Names and enumerators must therefore stand in the
// same order. Binding is all or nothing, so a single name that the library does not export leaves
// that library unbound.
constexpr std::string_view kHovrel[] = {
    "traceInit", "traceClose", "writeData", "logIt", "tracePrintf", "setTraceLevel",
    "getTraceLevel", "setTracePath", "setTraceFileSize", "setTraceFileHeader",
};

constexpr std::string_view kCorrimet[] = {
    "WritePrivateProfileDWORD_Dez", "WritePrivateProfileDWORD_Hex", "AllocCopy", "AllocCat",
    "IsPSZEmptyOrNULL", "AllocFileName", "AllocFileNameFromRelPath", "AllocPathFromRelPath",
    "DoesFileExist", "DoesFileExistInRelPath", "GetKavoType", "GetKavoTypeName",
    "GetKavoTypeName2", "ClearPrivateProfileIni", "DeAlloc", "IsPSZEqual", "IsPSZEqualCase",
};

// InitHollen is also the initialisation entry in kSpecs: bind() calls it once all names are found,
// and an answer of 0 releases the library again.
constexpr std::string_view kHollen[] = {
    "InitHollen", "SetWindowHandle", "GetKAVOs", "UpdateKAVOs", "GetConfigSysEntries",
    "AddMemExcludeToConfigSys", "AddKAVO", "FreeDevInfos", "FreeOneDevInfo", "ReviveKAVOs",
    "GetRessourceList", "getWinOS", "RemoveKAVO", "IsKavoDPRAM", "IsKavoTCPIP", "IsKavoETHER",
    "IsKavoUSB", "IsKavoBLUE", "GetKavoComType", "FindDevInfoVirtName", "FindDevInfoType",
    "FindDevInfoMem", "FindDevInfoAttribMem", "FindDevInfoIrq", "FindDevInfoIoPortBase",
    "FindDevInfoSerialNumber", "FindDevInfoTarget", "FindDevInfoMemRange", "FindDevInfoComPort",
    "GetFreeMemRange", "IsMemRangeFree2", "IsMemRangeFree", "GetFreeWP7Port", "IsWP7PortFree2",
    "IsWP7PortFree", "GetFreeIrq", "IsIrqFree2", "IsIrqFree", "FindKAVOVirtualName",
    "FindKAVOSerNo", "FindKAVOIoPort", "FindKAVODpRam", "FindKAVO", "GetVersionOfFile",
    "UpdateDrivers", "CheckDrivers", "IsAdmin",
};

// InitDabbrel has the same double role as InitHollen, so its enumerator must keep pointing at this
// name.
constexpr std::string_view kDabbrel[] = {
    "InitDabbrel", "FreeKavoSysIni", "CheckKavoSysIni", "ReadKavoSysIni", "WriteKavoSysIni",
    "CopyTKavoSysIni", "CmpTKavoSysIni", "FreeOneKavoMap", "FreeKavoMapIniMaps",
    "FreeKavoMapIni", "CheckKavoMapIni", "ReadKavoMapIniMaps", "ReadKavoMapIni",
    "WriteKavoMapIni", "AddMap", "RemoveMap", "RemoveAllMaps", "FindDevMap", "FindUnitMap",
    "CopyTKavoMap", "CopyTKavoMapIni", "CmpTKavoMap", "CmpTKavoMapIni", "FreeOneKavoFwAppl",
    "FreeKavoFwAppl", "FreeOneKavoFwSet", "FreeKavoFwSet", "FreeKavoFwTemplates",
    "CheckKavoFwSet", "CheckKavoFwTemplates", "ReadKavoFwAppl", "ReadKavoFwSet",
    "ReadKavoFwTemplates", "WriteKavoFwSet", "WriteKavoFwTemplates", "FindFirmware",
    "FindFirmwareApplication", "RemoveFwSet", "RemoveAllFwSets", "RemoveFwAppl",
    "RemoveAllFwAppl", "CopyTKavoFwAppl", "CopyTKavoFwSet", "CopyTKavoFwTemplates",
    "CmpTKavoFwAppl", "CmpTKavoFwSet", "CmpTKavoFwTemplates", "FreeOneDevSect", "FreeDevSect",
    "FreeOneUnitSect", "FreeUnitSect", "FreeKavoDevIni", "CheckKavoDevIni",
    "ReadKavoDevIniDevs", "ReadKavoDevIniUnits", "ReadKavoDevIni", "WriteKavoDevIniDevs",
    "WriteKavoDevIniUnits", "WriteKavoDevIni", "FindUnit", "FindUnitApplication", "RemoveUnit",
    "RemoveAllUnits", "RemoveDev", "RemoveAllDevs", "CopyTDevSect", "CopyTUnitSect",
    "CopyTKavoDevIni", "CmpTDevSect", "CmpTUnitSect", "CmpTKavoDevIni", "FreeKavoSWConfig",
    "ReadKavoSWConfig", "WriteKavoSWConfig", "CopyTKavoSWConfig", "CmpTKavoSWConfig",
};

constexpr std::string_view kGaskil[] = {"ConvertForSetEcuCom"};
// Exported under plain C names; the decorated forms the callers once used undecorate to them.
constexpr std::string_view kJastle[] = {"DoUpdateFtp", "CheckVersionFtp"};
// The name goes to the look-up exactly as written. It is the 32-bit stdcall form, where @8 counts
// the argument bytes: two pointers of 4 bytes each.
constexpr std::string_view kOstrel[] = {"_GenerateFirmware@8"};

// These checks compare counts only, not order. Swapping the neighbours FindKAVO and
// GetVersionOfFile would still compile, and findKavo would then call the wrong function through
// its own pointer type.
static_assert(std::size(kHovrel) == std::size_t(HovrelEntry::count));
static_assert(std::size(kCorrimet) == std::size_t(CorrimetEntry::count));
static_assert(std::size(kHollen) == std::size_t(HollenEntry::count));
static_assert(std::size(kDabbrel) == std::size_t(DabbrelEntry::count));

// The library's folder is the API's own; Hollen sits in the driver folder below it, which
// the platform loader maps beside the API as well. Hollen's file name comes from the build
// (KAVOLIB_HOLLEN_FILE), so tests can bind a double in its place.
const LibraryEntry kSpecs[] = {
    {"Hovrel.DLL", "", kHovrel, std::nullopt},
    {"CORRIMET.DLL", "", kCorrimet, std::nullopt},
    {KAVOLIB_HOLLEN_FILE, "..\\DRIVER\\KAVO\\", kHollen, std::size_t(HollenEntry::InitHollen)},
    {"DABBREL.DLL", "", kDabbrel, std::size_t(DabbrelEntry::InitDabbrel)},
    {"Gaskil.DLL", "", kGaskil, std::nullopt},
    {"Jastle.dll", "", kJastle, std::nullopt},
    {"OSTREL.DLL", "", kOstrel, std::nullopt},
};
// Catches a missing row, but not a misplaced one: the rows must follow the order of Library,
// because librarySpec uses the enumerator as index.
static_assert(std::size(kSpecs) == std::size_t(Library::count));

}  // namespace

// The reference stays valid for the whole process, which LibraryBinding relies on because it keeps
// the reference and no copy. The index is not checked, so Library::count must not be passed.
const LibraryEntry& librarySpec(Library library) { return kSpecs[std::size_t(library)]; }

}  // namespace kavolib
