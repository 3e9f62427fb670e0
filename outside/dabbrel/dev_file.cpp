// Units and applications in DABBREL.INI:
//   [UNITS] NoOfUnits=n
//   [UNITu] Name, Application, Autoload, NoOfDevices=m
//   [UNITu_DEVICEd] Name and the ten numeric keys
// Unit u's applications live in the sections named after its position u in the list.
#include <vector>

#include "base/text.h"
#include "config_file.h"
#include "dabbrel/dabbrel.h"
#include "dev_sect.h"
#include "records.h"

namespace {

using namespace dabbrel;

// Converts between the unit sections of the file and the TKavoDevIni chain of units, each with its
// own chain of applications. Reading goes in two steps: units first, then applications, whose
// section numbers are found again by unit name. Each step builds new records aside and swaps them
// in once everything has been read, so a failure leaves the caller's record as it was. Writing
// numbers units and applications by chain position and then deletes the device sections past the
// new ends. The numeric keys of an application are read and written by looping over kDevKeys, so a
// new key needs a row there and a field, not code here.
constexpr const char* kIndex = "UNITS";

TDevSect* readDev(const ConfigReader& file, int32_t unit, int32_t n) {
    std::string name = deviceSection(unit, n);
    if (!file.hasSection(name)) return nullptr;
    const SectionValues& s = file.section(name);
    auto* dev = newRecord<TDevSect>();
    if (dev == nullptr) return nullptr;
    // Each row names its field by a member pointer; a key absent from the section takes the
    // default of its row, 65535 for InterfaceDeadlockTimeout.
    for (const DevKey& k : kDevKeys) dev->*k.field = s.number(k.key, k.defaultValue);
    if (!setText(&dev->name, s.text("Name").c_str())) {
        FreeOneDevSect(dev);
        return nullptr;
    }
    return dev;
}

// The applications of unit section u, checked; false (nothing allocated) on any failure.
bool readDevs(const ConfigReader& file, int32_t unit, TDevSect** out) {
    *out = nullptr;
    // A negative count is refused below: with NoOfDevices=-1 the loop never runs and the chain
    // length 0 differs from -1.
    int32_t n = file.section(numbered("UNIT", unit)).number("NoOfDevices", 0);
    for (int32_t i = 1; i <= n; ++i) {
        TDevSect* dev = readDev(file, unit, i);
        // The break leaves the chain short, and the length test after the loop turns that into a
        // failure. With NoOfDevices=3 and no readable second section, the length is 1, not 3, and
        // the one record read is freed.
        if (dev == nullptr) break;
        append(out, dev);
    }
    if (chainLength(*out) == n && devChainValid(*out)) return true;
    FreeDevSect(*out);
    *out = nullptr;
    return false;
}

// The number of the unit section named `name`; 0 when none.
int32_t unitSectionOf(const ConfigReader& file, const char* name) {
    int32_t n = file.section(kIndex).number("NoOfUnits", 0);
    // The scan stops at the first gap in the numbering; if two sections share a name, the lower
    // number wins.
    for (int32_t u = 1; u <= n && file.hasSection(numbered("UNIT", u)); ++u)
        if (base::ansiEqualNoCase(file.section(numbered("UNIT", u)).text("Name"), textOf(name)))
            return u;
    return 0;
}

// The count first, as writeNumberedList does for the other lists.
bool writeDevs(const TUnitSect* unit, int32_t u) {
    bool ok = writeNumber(numbered("UNIT", u), "NoOfDevices", chainLength(unit->devs));
    int32_t n = 0;
    // The first failed write ends the loop, as ok is part of its condition.
    for (const TDevSect* dev = unit->devs; dev && ok; dev = dev->next) {
        SectionWriter section;
        section.text("Name", dev->name);
        for (const DevKey& k : kDevKeys) section.number(k.key, dev->*k.field);
        ok = section.writeTo(deviceSection(u, ++n));
    }
    return ok;
}

// Device sections of units beyond unitCount, or beyond their unit's device count.
std::function<bool(std::string_view)> staleDevices(const TKavoDevIni* devIni) {
    // The lambda takes its own copy of the counts, because this vector is gone when the predicate
    // runs. With counts {2, 1}, UNIT1_DEVICE3 and UNIT3_DEVICE1 are stale and UNIT2_DEVICE1 stays.
    std::vector<int32_t> devCounts;
    for (const TUnitSect* unit = devIni->units; unit; unit = unit->next)
        devCounts.push_back(chainLength(unit->devs));
    return [devCounts](std::string_view name) {
        int32_t unit = 0, dev = 0;
        if (!parseDeviceSection(name, &unit, &dev)) return false;
        // The unit number is compared with the size first, so that the index never runs past the
        // last count.
        return unit > static_cast<int32_t>(devCounts.size()) || dev > devCounts[unit - 1];
    };
}

}  // namespace

extern "C" int32_t ReadKavoDevIniUnits(TKavoDevIni* devIni) {
    if (devIni == nullptr) return 0;
    ConfigReader file;
    if (!file.hasSection(kIndex)) return 0;
    // Collects the units outside the caller's record, which is touched only after the check has
    // passed.
    TKavoDevIni fresh{};
    int32_t n = file.section(kIndex).number("NoOfUnits", 0);
    bool ok = true;
    for (int32_t u = 1; u <= n && ok; ++u) {
        std::string name = numbered("UNIT", u);
        auto* unit = file.hasSection(name) ? newRecord<TUnitSect>() : nullptr;
        ok = unit != nullptr;
        if (!ok) break;
        // Linked before its texts are filled in, so that freeing the fresh chain also frees a unit
        // whose setText failed.
        append(&fresh.units, unit);
        ++fresh.count;
        const SectionValues& s = file.section(name);
        unit->autoload = s.number("Autoload", 0);
        ok = setText(&unit->name, s.text("Name").c_str()) &&
             setText(&unit->application, s.text("Application").c_str());
    }
    if (!ok || !CheckKavoDevIni(&fresh)) {
        FreeUnitSect(fresh.units);
        return 0;
    }
    // This also frees the applications of the old units; the new units have none until
    // ReadKavoDevIniDevs runs.
    FreeUnitSect(devIni->units);
    *devIni = fresh;
    return 1;
}

extern "C" int32_t ReadKavoDevIniDevs(TKavoDevIni* devIni) {
    if (devIni == nullptr) return 0;
    ConfigReader file;
    // One chain per unit, in the order of the units; the second loop relies on that order to hand
    // them out.
    std::vector<TDevSect*> chains;
    bool ok = true;
    for (const TUnitSect* unit = devIni->units; unit && ok; unit = unit->next) {
        int32_t u = unitSectionOf(file, unit->name);
        TDevSect* devs = nullptr;
        // A unit name that has no section in the file fails the whole call. On failure devs is
        // null, which the clean-up loop can pass to FreeDevSect.
        ok = u != 0 && readDevs(file, u, &devs);
        chains.push_back(devs);
    }
    if (!ok) {
        for (TDevSect* devs : chains) FreeDevSect(devs);
        return 0;
    }
    size_t i = 0;
    for (TUnitSect* unit = devIni->units; unit; unit = unit->next) {
        FreeDevSect(unit->devs);
        unit->devs = chains[i++];
    }
    return 1;
}

extern "C" int32_t ReadKavoDevIni(TKavoDevIni** out) {
    if (out == nullptr) return 0;
    *out = nullptr;
    auto* devIni = newRecord<TKavoDevIni>();
    if (devIni == nullptr) return 0;
    // The order matters: the applications are looked up through the names of the units just read.
    if (!ReadKavoDevIniUnits(devIni) || !ReadKavoDevIniDevs(devIni)) {
        FreeKavoDevIni(devIni);
        return 0;
    }
    *out = devIni;
    return 1;
}

extern "C" int32_t WriteKavoDevIniUnits(const TKavoDevIni* devIni) {
    if (!CheckKavoDevIni(devIni)) return 0;
    bool ok = writeNumberedList(kIndex, "NoOfUnits", "UNIT", devIni->units,
                                [](const TUnitSect* unit, const std::string& section) {
                                    return SectionWriter()
                                        .text("Name", unit->name)
                                        .text("Application", unit->application)
                                        .number("Autoload", unit->autoload)
                                        .number("NoOfDevices", chainLength(unit->devs))
                                        .writeTo(section);
                                });
    return ok && deleteSections(staleDevices(devIni));
}

extern "C" int32_t WriteKavoDevIniDevs(const TKavoDevIni* devIni) {
    if (!CheckKavoDevIni(devIni)) return 0;
    bool ok = true;
    int32_t u = 0;
    // The call to writeDevs stands before ok, so the remaining units are still written after one
    // has failed, and u keeps step with the chain.
    for (const TUnitSect* unit = devIni->units; unit; unit = unit->next)
        ok = writeDevs(unit, ++u) && ok;
    return ok && deleteSections(staleDevices(devIni));
}

extern "C" int32_t WriteKavoDevIni(const TKavoDevIni* devIni) {
    // The units go first, and if they fail no application section is written.
    return WriteKavoDevIniUnits(devIni) && WriteKavoDevIniDevs(devIni);
}
