// ISA cards on the WDM OS class (contract in isa_cards.h).
#include "isa_cards.h"

#include <cstdio>

#include "hollen/kavo_type.h"
#include "hollen/log.h"
#include "hollen/os_profile.h"
#include "inf_files.h"
#include "installers.h"

namespace hollen {
namespace {

using namespace kavo;

// Installs or removes one ISA card through the installers of the running Windows. The card's type
// selects a row of fixed names, and the hardware id from it decides whether there is anything to
// do at all. Windows 98 and ME get the separate programs, later systems the Pennock2k functions.
// Removal therefore works by device name on the former and by hardware id on the latter.
std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

bool isWin98OrMe() {
    return realOs() == 1;
}

// The class INF of 98 and ME: the remembered one, else the first in "inf", then "inf\other".
std::optional<std::filesystem::path> classInf() {
    if (auto inf = rememberedClassInf()) return inf;
    if (auto inf = findClassInf(infFolder())) return inf;
    return findClassInf(otherInfFolder());
}

}  // namespace

namespace {

// The fixed names of each ISA card; the WP-7's carry its IO port base in hex.
struct IsaNames {
    uint16_t type;
    const char* hardwareId;
    const char* deviceName;
};

// The WP-7 texts are left open at the end for the port. The number is appended without a prefix,
// which is why the device name already ends in "0x".
constexpr IsaNames kIsaNames[] = {
    {kTypeIsaWp7, "*KAVO-WP-7-Interface-", "Brenlow KAVO-WP-7 @ 0x"},
    {kTypeIsaJorvastOsper, "*KAVO-JORVAST-OSPER-Interface", "Brenlow KAVO-JORVAST-OSPER"},
    {kTypeIsaJorvastRolt, "*KAVO-JORVAST-ROLT-Interface", "Brenlow KAVO-JORVAST-ROLT"},
    {kTypeIsaDrumeth, "*KAVO-VASKDrumeth-Interface", "Brenlow KAVO-VASKDrumeth"},
    {kTypeIsaFelwick, "*KAVO-VASKFelwick-Interface", "Brenlow KAVO-VASKFelwick"},
};

// `which` selects the column, so both names of a card come from the same row.
std::string isaName(const TDevInfo& e, const char* IsaNames::*which) {
    for (const IsaNames& names : kIsaNames) {
        if (names.type != e.type) continue;
        std::string name = names.*which;
        return e.type == kTypeIsaWp7 ? name + hex(e.ioPortBase) : name;
    }
    // Install and remove take the empty text as nothing to do and report success.
    return {};
}

}  // namespace

std::string isaHardwareId(const TDevInfo& e) {
    return isaName(e, &IsaNames::hardwareId);
}

std::string isaDeviceName(const TDevInfo& e) {
    return isaName(e, &IsaNames::deviceName);
}

bool installIsaCard(const TDevInfo& entry, int32_t* restart) {
    std::string id = isaHardwareId(entry);
    if (id.empty()) return true;
    Log& log = processLog();
    bool ok = false;
    if (isWin98OrMe()) {
        auto inf = classInf();
        // Without a class INF the program is not started and `ok` stays false. `restart` is left
        // alone on this branch.
        ok = inf && runPennock9x(inf->string(), id);
    } else {
        std::string inf;
        // The INF has to be found first, because pennockInstall needs its path.
        if (!pennockFindOemInf(id, inf)) {
            log.printf(1, "INF file for %s not found\r\n", id.c_str());
        } else if (!(ok = pennockInstall(inf, id, restart))) {
            log.printf(1, "Error installing %s in INF %s\r\n", id.c_str(), inf.c_str());
        }
    }
    // Closes both branches, after any more specific message.
    if (!ok) log.write(1, "SysInstallKAVO2K failed\r\n");
    return ok;
}

bool removeIsaCard(const TDevInfo& entry) {
    std::string id = isaHardwareId(entry);
    if (id.empty()) return true;
    bool ok = false;
    if (isWin98OrMe()) {
        // The device name can't be empty here, as it comes from the row that just gave the
        // hardware id.
        ok = runPennockDel(isaDeviceName(entry));
    } else if (!(ok = pennockRemoveHardware(id))) {
        processLog().printf(1, "Error while uninstalling %s\r\n", id.c_str());
    }
    if (!ok) processLog().write(1, "SysUninstallKAVO2K failed\r\n");
    return ok;
}

}  // namespace hollen
