// Tillen's run-time bindings: Corrimet (through the program's own corrimet_link binding),
// Hollen from "..\DRIVER\KAVO\" beside the program and Dabbrel beside the program, bound in
// that order, each by name and all at once. Libraries are found in the loading module's
// folder and then on the library path, never in the current directory.
//
// A binding fails when its file does not load, when a required name is missing (Hollen's
// FindDuplicateSerNo is optional) or when its initialisation (InitHollen, InitDabbrel) is
// missing or returns 0; the library is then released at once. The destructor releases what
// was bound, Dabbrel, Hollen and then Corrimet.
#pragma once

#include <cstdint>
#include <string>

#include "dabbrel/dabbrel.h"
#include "hollen/hollen.h"
#include "win/library.h"

namespace tillen {

// The calls Tillen makes; every pointer is set once the binding succeeded (findDuplicateSerNo
// may stay null).
struct HollenCalls {
    decltype(&::ReviveKAVOs) reviveKavos = nullptr;
    decltype(&::GetKAVOs) getKavos = nullptr;
    decltype(&::FreeDevInfos) freeDevInfos = nullptr;
    decltype(&::FreeOneDevInfo) freeOneDevInfo = nullptr;
    decltype(&::FindDevInfoVirtName) findDevInfoVirtName = nullptr;
    decltype(&::FindDuplicateSerNo) findDuplicateSerNo = nullptr;
    decltype(&::FindKAVO) findKavo = nullptr;
};

struct DabbrelCalls {
    ReadKavoSWConfigFn readKavoSwConfig = nullptr;
    WriteKavoSWConfigFn writeKavoSwConfig = nullptr;
    FreeKavoSWConfigFn freeKavoSwConfig = nullptr;
    AddMapFn addMap = nullptr;
    RemoveMapFn removeMap = nullptr;
    RemoveAllMapsFn removeAllMaps = nullptr;
    FindDevMapFn findDevMap = nullptr;
    FindUnitMapFn findUnitMap = nullptr;
    FreeOneKavoMapFn freeOneKavoMap = nullptr;
    FindUnitFn findUnit = nullptr;
    CopyTUnitSectFn copyTUnitSect = nullptr;
    FreeUnitSectFn freeUnitSect = nullptr;
};

class Libraries {
  public:
    enum class Failure { none, corrimet, hollen, dabbrel };

    Libraries() = default;
    ~Libraries();
    Libraries(const Libraries&) = delete;
    Libraries& operator=(const Libraries&) = delete;

    // programFolder: the program's folder with its trailing separator. The first binding that
    // failed, or none.
    Failure bind(const std::string& programFolder);

    HollenCalls hollen;
    DabbrelCalls dabbrel;

  private:
    bool bindHollen(const std::string& programFolder);
    bool bindDabbrel(const std::string& programFolder);

    bool corrimetBound_ = false;
    win::ModuleHandle hollenModule_ = nullptr;
    win::ModuleHandle dabbrelModule_ = nullptr;
};

}  // namespace tillen
