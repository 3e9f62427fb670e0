// Driver check, update and removal by OS class: Windows 95 and NT 4 copy their driver set from
// the module folder; the WDM class hands the work to Pennock2k (2000 and later) or deletes,
// copies and searches INF files itself (98 and ME).
#include "driver_files.h"
#include "hollen/hollen.h"
#include "hollen/log.h"
#include "hollen/os_profile.h"
#include "inf_files.h"
#include "installers.h"
#include "module_folder.h"
#include "registry_writer.h"
#include "win/install_root.h"

namespace hollen {
namespace {

namespace fs = std::filesystem;

// Driver component mask of Pennock2k.
enum : uint32_t {
    // Each component has a bit of its own, so update2000 can join several into one Pennock2k call.
    kComponentCard = 0x1,
    kComponentTrelm = 0x10,
    kComponentUsb = 0x100,
    kComponentBluetooth = 0x1000,
    kComponentTcp = 0x10000,
};

// The first INF file of the Windows 95 driver set.
constexpr const char* kFirstInf95 = "KAVOCARD.INF";

fs::path system32() {
    return win::systemDirectory();
}
fs::path drivers32() {
    return win::systemDirectory() / "drivers";
}
fs::path system95() {
    return win::windowsDirectory() / "system";
}

// A null driver leaves both driver paths empty, which checkComponent takes as a library-only
// component. Only the library's target folder is the caller's choice; a driver is looked for in
// drivers32().
ComponentFiles pair(const char* library, const char* driver, const fs::path& installedLibrary) {
    fs::path source = installerFolder();
    ComponentFiles f{source / library, driver ? source / driver : fs::path(),
                     installedLibrary / library, driver ? drivers32() / driver : fs::path()};
    return f;
}

// OS class 4 covers 98 and ME as well as 2000 and later, so the class alone cannot choose between
// the two update paths.
bool isWin98OrMe() {
    return realOs() == 1;
}

int32_t checkCardDriver() {
    return checkComponent(pair("mirrow.dll", "kavo2k.sys", system32()));
}
// The answer is 0 on 98 and ME, so there CheckDrivers rests on the card driver alone.
int32_t checkUsb() {
    return isWin98OrMe() ? 0 : checkComponent(pair("travet.dll", "travet.sys", system32()));
}
int32_t checkTrelm() {
    if (isWin98OrMe()) return 0;
    // The pairs are tried in order and the first non-zero result ends the search. A pair whose
    // source versions differ yields 0, so it does not ask for an update by itself.
    for (auto [library, driver] :
         {std::pair{"kavotrelm.dll", "kavotrelm.sys"}, std::pair{"kavotrelm.dll", "travet.sys"},
          std::pair{"travet.dll", "travet.sys"}})
        if (int32_t result = checkComponent(pair(library, driver, system32()))) return result;
    return 0;
}
// The null driver selects the library-only rule: a differing version in either direction asks for
// an update.
int32_t checkLibrary(const char* library) {
    return isWin98OrMe() ? 0 : checkComponent(pair(library, nullptr, system32()));
}

// Both installed files belong in the Windows directory's "system" folder, unlike the NT set, which
// splits them between system32() and drivers32().
ComponentFiles set95() {
    fs::path source = moduleFolder() / "win9x";
    return {source / "mirrow.dll", source / "kavo.vxd", system95() / "mirrow.dll",
            system95() / "kavo.vxd"};
}
ComponentFiles setNT() {
    fs::path source = moduleFolder() / "winnt";
    return {source / "mirrow.dll", source / "kavo.sys", system32() / "mirrow.dll",
            drivers32() / "kavo.sys"};
}

// The result is 1 both when the set is current and after copying; *restart tells the two apart. It
// is only raised here, so the caller has to clear it beforehand.
int32_t update95(int32_t* restart) {
    if (checkDriverSet(set95(), false) == 0) return 1;
    fs::path source = moduleFolder() / "win9x";
    copyDriverFile(source / "mirrow.dll", system95() / "mirrow.dll");
    copyDriverFile(source / "kavo.vxd", system95() / "kavo.vxd");
    for (const char* inf : {kFirstInf95, "KAVO95.INF", "KAVO295.INF"})
        copyDriverFile(source / inf, infFolder() / inf);
    if (restart) *restart = 1;
    return 1;
}

int32_t updateNT(int32_t* restart) {
    ComponentFiles set = setNT();
    if (checkDriverSet(set, true) == 0) return 1;
    int32_t changed = 0;
    // The registry work comes before the files are replaced, and it runs only when the driver-set
    // check asked for an update.
    deleteCardParameterKeys(kKavoParametersKey, &changed);
    writeKavoServiceValues(&changed);
    setNormalAttributes(set.installedLibrary);
    setNormalAttributes(set.installedDriver);
    copyDriverFile(set.sourceLibrary, set.installedLibrary);
    copyDriverFile(set.sourceDriver, set.installedDriver);
    if (restart) *restart = 1;
    return 1;
}

// Any non-zero check result becomes one bit. With an old card driver (3) and a differing
// narwel.dll (2), the mask is 0x1 | 0x10000 = 0x10001.
int32_t update2000(int32_t* restart) {
    uint32_t mask = 0;
    if (checkCardDriver()) mask |= kComponentCard;
    if (checkTrelm()) mask |= kComponentTrelm;
    if (checkUsb()) mask |= kComponentUsb;
    if (checkLibrary("glimmet.dll")) mask |= kComponentBluetooth;
    if (checkLibrary("narwel.dll")) mask |= kComponentTcp;
    // With nothing to install Pennock2k is not called and *restart stays as the caller left it.
    if (mask == 0) return 1;
    return pennockInstallDrivers(mask, restart) ? 1 : 0;
}

// Steps 2 and 3 of the 98/ME update (and its uninstall): the Windows 95 files and the PC cards
// go, then Hollen's INF files. True when anything was deleted.
bool removeOldFiles(bool classTest) {
    bool deleted = false;
    bool oldFiles = false;
    for (const char* name : {"mirrow.dll", "kavo.vxd"}) {
        fs::path file = system95() / name;
        std::error_code ec;
        if (!fs::exists(file, ec)) continue;
        deleteFile(file);
        oldFiles = true;
    }
    // The PC cards are removed only when at least one of the two old files was found.
    if (oldFiles) {
        deleted = true;
        for (const char* card : {"KAVOcard", "KAVOcard2", "KAVOcardC"}) runPennockDel(card);
    }
    bool infs = deleteInfs(infFolder(), true, classTest);
    // The call stands left of the ||, so the second folder is cleaned even when the first already
    // lost a file. The class test is not applied to this folder.
    infs = deleteInfs(otherInfFolder(), true, false) || infs;
    // These index files describe the INF files, so they go only when an INF went.
    if (infs) {
        deleteFile(infFolder() / "drvidx.bin");
        deleteFile(infFolder() / "DRVDATA.BIN");
        deleted = true;
    }
    return deleted;
}

int32_t update98(int32_t* restart) {
    // Taken before removeOldFiles, so the result describes the files as they were found. It also
    // decides whether class INFs are deleted: they go only when a new one is copied below.
    bool cardDriverOld = checkCardDriver() != 0;
    if (cardDriverOld && restart) *restart = 1;
    if (removeOldFiles(cardDriverOld) && restart) *restart = 1;
    // With a current card driver nothing is copied, and success means a class INF exists in either
    // folder. The first one found is remembered, and the second folder is searched only if the
    // first has none.
    if (!cardDriverOld) return findClassInf(infFolder()) || findClassInf(otherInfFolder()) ? 1 : 0;
    fs::path source = installerFolder();
    copyDriverFile(source / "mirrow.dll", system32() / "mirrow.dll");
    copyDriverFile(source / "kavo2k.sys", drivers32() / "kavo2k.sys");
    copyDriverFile(source / "brenlowkavo.inf", infFolder() / "brenlowkavo.inf");
    // The INF remembered earlier may be among those just deleted, so the new path replaces it.
    rememberClassInf(infFolder() / "brenlowkavo.inf");
    if (restart) *restart = 1;
    return 1;
}

}  // namespace
}  // namespace hollen

extern "C" int32_t CheckDrivers(void) {
    using namespace hollen;
    // Classes 1 and 2 pass on the detailed result 0 to 3, while class 4 reduces it to 0 or 1. The
    // check can change state: result 3 has already set the installed files to normal attributes.
    switch (osClass()) {
        case 1:
            return checkDriverSet(set95(), false);
        case 2:
            return checkDriverSet(setNT(), true);
        case 4:
            return checkCardDriver() || checkUsb() ? 1 : 0;
    }
    return 0;
}

extern "C" int32_t UpdateDrivers(int32_t* restart) {
    using namespace hollen;
    // An OS class other than 1, 2 or 4 gives 0 and leaves *restart alone.
    switch (osClass()) {
        case 1:
            return update95(restart);
        case 2:
            return updateNT(restart);
        case 4:
            return isWin98OrMe() ? update98(restart) : update2000(restart);
    }
    return 0;
}

extern "C" int32_t UninstallDrivers(int32_t* restart) {
    using namespace hollen;
    // Only the WDM class has a removal; the others report 0 without touching a file.
    if (osClass() != 4) return 0;
    if (isWin98OrMe()) {
        // Passing true takes the interface class INFs along with Hollen's own. On 98 and ME the
        // result is 1 even when nothing was there to remove.
        if (removeOldFiles(true) && restart) *restart = 1;
        return 1;
    }
    if (pennockRemoveDrivers()) return 1;
    processLog().write(1, "RemoveKavoDrivers failed\r\n");
    return 0;
}
