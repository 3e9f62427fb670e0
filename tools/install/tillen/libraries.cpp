// Tillen's run-time bindings (libraries.h).
#include "libraries.h"

#include <string_view>

#include "corrimet_link/corrimet_link.h"

namespace tillen {
namespace {

// clang-format off
constexpr std::string_view kHollenNames[] = {
    "InitHollen", "SetWindowHandle", "GetKAVOs", "GetKAVOsUnfiltered", "UpdateKAVOs",
    "GetConfigSysEntries", "AddMemExcludeToConfigSys", "AddKAVO", "FreeDevInfos",
    "FreeOneDevInfo", "ReviveKAVOs", "GetRessourceList", "getWinOS", "RemoveKAVO", "IsKavoDPRAM",
    "IsKavoTCPIP", "IsKavoETHER", "IsKavoUSB", "IsKavoBLUE", "GetKavoComType",
    "FindDevInfoVirtName", "FindDevInfoType", "FindDevInfoMem", "FindDevInfoAttribMem",
    "FindDevInfoIrq", "FindDevInfoIoPortBase", "FindDevInfoSerialNumber", "FindDevInfoTarget",
    "FindDevInfoMemRange", "FindDevInfoComPort", "GetFreeMemRange", "IsMemRangeFree2",
    "IsMemRangeFree", "GetFreeWP7Port", "IsWP7PortFree2", "IsWP7PortFree", "GetFreeIrq",
    "IsIrqFree2", "IsIrqFree", "FindKAVOVirtualName", "FindKAVOSerNo", "FindDuplicateSerNo",
    "FindKAVOIoPort", "FindKAVODpRam", "FindKAVO", "GetVersionOfFile", "UpdateDrivers",
    "CheckDrivers", "IsAdmin", "UninstallDrivers", "FreeNameMapIni", "ReadNameMapIni",
    "CreateVirtName", "FindVirtNameMap", "RemoveVirtNameMap", "CreateAltName", "CmpTDevInfo",
};
// Stops the build when a name is added or dropped without the count changing too. The list goes
// beyond the seven calls that get bound: bindHollen also refuses a library that lacks one of the
// others.
static_assert(std::size(kHollenNames) == 57);
// Exempt from the check in bindHollen, so a library without it still binds and leaves
// hollen.findDuplicateSerNo null. Callers have to test that pointer before using it.
constexpr std::string_view kOptionalHollenName = "FindDuplicateSerNo";

// InitDabbrel is not in this list, yet a library without it is still refused, because
// initialised() looks it up itself.
constexpr std::string_view kDabbrelNames[] = {
    "FreeKavoSysIni", "CheckKavoSysIni", "ReadKavoSysIni", "WriteKavoSysIni", "CopyTKavoSysIni",
    "CmpTKavoSysIni", "FreeOneKavoMap", "FreeKavoMapIniMaps", "FreeKavoMapIni",
    "CheckKavoMapIni", "ReadKavoMapIniMaps", "ReadKavoMapIni", "WriteKavoMapIni", "AddMap",
    "RemoveMap", "RemoveAllMaps", "FindDevMap", "FindUnitMap", "CopyTKavoMap", "CopyTKavoMapIni",
    "CmpTKavoMap", "CmpTKavoMapIni", "FreeOneKavoFwAppl", "FreeKavoFwAppl", "FreeOneKavoFwSet",
    "FreeKavoFwSet", "FreeKavoFwTemplates", "CheckKavoFwSet", "CheckKavoFwTemplates",
    "ReadKavoFwAppl", "ReadKavoFwSet", "ReadKavoFwTemplates", "WriteKavoFwSet",
    "WriteKavoFwTemplates", "FindFirmware", "FindFirmwareApplication", "RemoveFwSet",
    "RemoveAllFwSets", "RemoveFwAppl", "RemoveAllFwAppl", "CopyTKavoFwAppl", "CopyTKavoFwSet",
    "CopyTKavoFwTemplates", "CmpTKavoFwAppl", "CmpTKavoFwSet", "CmpTKavoFwTemplates",
    "FreeOneDevSect", "FreeDevSect", "FreeOneUnitSect", "FreeUnitSect", "FreeKavoDevIni",
    "CheckKavoDevIni", "ReadKavoDevIniDevs", "ReadKavoDevIniUnits", "ReadKavoDevIni",
    "WriteKavoDevIniDevs", "WriteKavoDevIniUnits", "WriteKavoDevIni", "FindUnit",
    "FindUnitApplication", "RemoveUnit", "RemoveAllUnits", "RemoveDev", "RemoveAllDevs",
    "CopyTDevSect", "CopyTUnitSect", "CopyTKavoDevIni", "CmpTDevSect", "CmpTUnitSect",
    "CmpTKavoDevIni", "FreeKavoSWConfig", "ReadKavoSWConfig", "WriteKavoSWConfig",
    "CopyTKavoSWConfig", "CmpTKavoSWConfig",
};
static_assert(std::size(kDabbrelNames) == 75);
// clang-format on

template <class F>
void take(win::ModuleHandle module, const char* name, F& slot) {
    // The cast takes its type from the slot, so nothing checks that the export really has that
    // signature. A missing name stores null without an error, which is why both binders run
    // allNamesFound first.
    slot = reinterpret_cast<F>(win::getProcAddress(module, name));
}

// Every name but `optional` resolves.
template <std::size_t N>
bool allNamesFound(win::ModuleHandle module, const std::string_view (&names)[N],
                   std::string_view optional = {}) {
    // Names compare by content. The default empty `optional` matches no listed name, so Dabbrel's
    // whole list is required.
    for (std::string_view name : names)
        if (name != optional && win::getProcAddress(module, name) == nullptr) return false;
    return true;
}

// Calls the initialisation entry; a missing one counts as failed.
bool initialised(win::ModuleHandle module, const char* name) {
    auto init = reinterpret_cast<int32_t (*)()>(win::getProcAddress(module, name));
    return init != nullptr && init() != 0;
}

}  // namespace

// Releases in the reverse of bind()'s order. Each step has its own guard, so an object whose
// bind() stopped halfway gives back just what it had obtained: after a Hollen failure, that is
// Corrimet alone.
Libraries::~Libraries() {
    if (dabbrelModule_) win::freeLibrary(dabbrelModule_);
    if (hollenModule_) win::freeLibrary(hollenModule_);
    if (corrimetBound_) corrimet_link::unloadCorrimet();
}

// Can be called again after a failure: steps that succeeded keep their flag or handle and are
// skipped. If Dabbrel failed the first time, a second call goes straight to bindDabbrel.
Libraries::Failure Libraries::bind(const std::string& programFolder) {
    if (!corrimetBound_) {
        corrimetBound_ =
            corrimet_link::loadCorrimet(programFolder.c_str(), corrimet_link::NameSet::tools) != 0;
        if (!corrimetBound_) return Failure::corrimet;
    }
    if (!hollenModule_ && !bindHollen(programFolder)) return Failure::hollen;
    if (!dabbrelModule_ && !bindDabbrel(programFolder)) return Failure::dabbrel;
    return Failure::none;
}

bool Libraries::bindHollen(const std::string& programFolder) {
    // Plain concatenation, so the folder must end in its separator: "C:\TOOLS\" gives
    // "C:\TOOLS\..\DRIVER\KAVO\HOLLEN.DLL".
    win::ModuleHandle module = win::loadLibrary(programFolder + "..\\DRIVER\\KAVO\\HOLLEN.DLL");
    if (!module) return false;
    // The || keeps the initialisation from running in a library that lacks a required name. No
    // slot has been filled yet, so a refusal leaves no pointer into the freed module.
    if (!allNamesFound(module, kHollenNames, kOptionalHollenName) ||
        !initialised(module, "InitHollen")) {
        win::freeLibrary(module);
        return false;
    }
    take(module, "ReviveKAVOs", hollen.reviveKavos);
    take(module, "GetKAVOs", hollen.getKavos);
    take(module, "FreeDevInfos", hollen.freeDevInfos);
    take(module, "FreeOneDevInfo", hollen.freeOneDevInfo);
    take(module, "FindDevInfoVirtName", hollen.findDevInfoVirtName);
    take(module, "FindDuplicateSerNo", hollen.findDuplicateSerNo);
    take(module, "FindKAVO", hollen.findKavo);
    // Stored last, because a non-null handle is what marks Hollen as bound for bind() and the
    // destructor. The failure paths free the local handle and leave the member null, so it is not
    // freed twice.
    hollenModule_ = module;
    return true;
}

bool Libraries::bindDabbrel(const std::string& programFolder) {
    win::ModuleHandle module = win::loadLibrary(programFolder + "DABBREL.DLL");
    if (!module) return false;
    if (!allNamesFound(module, kDabbrelNames) || !initialised(module, "InitDabbrel")) {
        win::freeLibrary(module);
        return false;
    }
    // These names all appear in kDabbrelNames, so none of the slots ends up null. A call added
    // here needs its name in that list as well.
    take(module, "ReadKavoSWConfig", dabbrel.readKavoSwConfig);
    take(module, "WriteKavoSWConfig", dabbrel.writeKavoSwConfig);
    take(module, "FreeKavoSWConfig", dabbrel.freeKavoSwConfig);
    take(module, "AddMap", dabbrel.addMap);
    take(module, "RemoveMap", dabbrel.removeMap);
    take(module, "RemoveAllMaps", dabbrel.removeAllMaps);
    take(module, "FindDevMap", dabbrel.findDevMap);
    take(module, "FindUnitMap", dabbrel.findUnitMap);
    take(module, "FreeOneKavoMap", dabbrel.freeOneKavoMap);
    take(module, "FindUnit", dabbrel.findUnit);
    take(module, "CopyTUnitSect", dabbrel.copyTUnitSect);
    take(module, "FreeUnitSect", dabbrel.freeUnitSect);
    dabbrelModule_ = module;
    return true;
}

}  // namespace tillen
