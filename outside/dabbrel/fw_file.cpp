// Firmware templates in DABBREL.INI: [FIRMWARE] NoOfSets and one section [FIRMWAREn] per
// set with the type, the path, the driver keys and the applications (NoOfApplications,
// Application1 ..). Keys missing from a set read as the driver layer's defaults.
#include "config_file.h"
#include "dabbrel/dabbrel.h"
#include "fw_set.h"
#include "records.h"

namespace {

using namespace dabbrel;

// Moves firmware sets between their numbered sections and TKavoFwSet records. Every read of a set
// goes through readSet, which fills a record and lets CheckKavoFwSet decide, so callers get a
// valid set or none. Reading the templates is all or nothing, and both writers check their input
// before the first section is written. The order of the chain is the order of the section numbers,
// and the lookups on the records prefer earlier sets.
constexpr const char* kFirmwareSection = "FIRMWARE";

std::string setSection(int32_t n) {
    return numbered("FIRMWARE", n);
}

// The applications of a set section; false (nothing allocated) when out of memory.
bool readAppls(const SectionValues& s, TKavoFwAppl** out) {
    *out = nullptr;
    int32_t n = s.number("NoOfApplications", 0);
    // Blank names are kept here and refused by the callers: readSet does so through
    // CheckKavoFwSet, ReadKavoFwAppl in a loop of its own.
    for (int32_t i = 1; i <= n; ++i) {
        TKavoFwAppl* appl = newFwAppl(s.text(numbered("Application", i)).c_str());
        if (appl == nullptr) {
            FreeKavoFwAppl(*out);
            *out = nullptr;
            return false;
        }
        append(out, appl);
    }
    return true;
}

// A set read from section n of the file and checked; nullptr when missing or invalid.
TKavoFwSet* readSet(const ConfigReader& file, int32_t n) {
    std::string name = setSection(n);
    if (!file.hasSection(name)) return nullptr;
    const SectionValues& s = file.section(name);
    auto* set = newRecord<TKavoFwSet>();
    if (set == nullptr) return nullptr;
    // Only the low 16 bits are kept; a value such as 0x10000 becomes 0, which CheckKavoFwSet
    // refuses.
    set->type = static_cast<uint16_t>(s.number("Type", 0));
    set->dynamicConcepts = s.number("DynamicConcepts", 0);
    // The defaults here and below all pass CheckKavoFwSet, so a section with just a type and a
    // path makes a valid set that serves no application.
    set->receiveTimeout = s.number("ReceiveTimeout", 5000);
    set->runmode = s.number("Runmode", 0);
    set->debug = s.number("Debug", 0);
    set->memcs16 = s.number("Memcs16", 1);
    set->dpramWidth = s.number("DpramWidth", 0);
    set->dpramBug = s.number("DPRAMBug", 1);
    // The steps run from left to right and stop at the first failure. readAppls leaves a null
    // chain when it fails, so FreeOneKavoFwSet can clean up after any of them; the check comes
    // last because it needs the filled record.
    if (!setText(&set->path, s.text("Path").c_str()) ||
        !setText(&set->packageScript, s.text("PackageScript").c_str()) ||
        !setText(&set->conceptsFile, s.text("ConceptsFile").c_str()) || !readAppls(s, &set->appls) ||
        !CheckKavoFwSet(set)) {
        FreeOneKavoFwSet(set);
        return nullptr;
    }
    return set;
}

}  // namespace

// The new chain is read and checked before the old one is freed, so the set is unchanged on
// failure. A section that lists no applications succeeds and leaves the set with none. The set's
// other fields are neither read nor checked.
extern "C" int32_t ReadKavoFwAppl(int32_t n, TKavoFwSet* set) {
    if (set == nullptr || n < 1) return 0;
    ConfigReader file;
    if (!file.hasSection(setSection(n))) return 0;
    TKavoFwAppl* appls = nullptr;
    if (!readAppls(file.section(setSection(n)), &appls)) return 0;
    for (const TKavoFwAppl* appl = appls; appl; appl = appl->next) {
        if (isEmpty(appl->name)) {
            FreeKavoFwAppl(appls);
            return 0;
        }
    }
    FreeKavoFwAppl(set->appls);
    set->appls = appls;
    return 1;
}

// The temporary ConfigReader lasts only for the one statement; the set outlives it because its
// texts are copies.
extern "C" int32_t ReadKavoFwSet(int32_t n, TKavoFwSet** out) {
    if (out == nullptr) return 0;
    *out = n < 1 ? nullptr : readSet(ConfigReader(), n);
    return *out != nullptr;
}

extern "C" int32_t ReadKavoFwTemplates(TKavoFwTemplates** out) {
    if (out == nullptr) return 0;
    *out = nullptr;
    ConfigReader file;
    // Tested explicitly because a missing index section counts as zero sets, which would make an
    // absent file look like an empty part.
    if (!file.fileExists()) return 0;
    auto* templates = newRecord<TKavoFwTemplates>();
    if (templates == nullptr) return 0;
    int32_t n = file.section(kFirmwareSection).number("NoOfSets", 0);
    for (int32_t i = 1; i <= n; ++i) {
        TKavoFwSet* set = readSet(file, i);
        // One missing or invalid section refuses the whole part: with NoOfSets=2 and no
        // [FIRMWARE2], the first set is freed again.
        if (set == nullptr) {
            FreeKavoFwTemplates(templates);
            return 0;
        }
        append(&templates->sets, set);
        ++templates->count;
    }
    *out = templates;
    return 1;
}

namespace {

bool writeSet(const TKavoFwSet* set, const std::string& sectionName) {
    SectionWriter section;
    section.hex("Type", set->type)
        .text("Path", set->path)
        .text("PackageScript", set->packageScript)
        .text("ConceptsFile", set->conceptsFile)
        .number("DynamicConcepts", set->dynamicConcepts)
        .number("ReceiveTimeout", set->receiveTimeout)
        .number("Runmode", set->runmode)
        .number("Debug", set->debug)
        .number("Memcs16", set->memcs16)
        .number("DpramWidth", set->dpramWidth)
        .number("DPRAMBug", set->dpramBug)
        .number("NoOfApplications", chainLength(set->appls));
    int32_t i = 0;
    // The number is raised before use, so the names run from Application1 up to the count written
    // above, as readAppls expects.
    for (const TKavoFwAppl* appl = set->appls; appl; appl = appl->next)
        section.text(numbered("Application", ++i), appl->name);
    return section.writeTo(sectionName);
}

}  // namespace

extern "C" int32_t WriteKavoFwSet(int32_t n, const TKavoFwSet* set) {
    // Section numbers start at 1, and an invalid set leaves the file untouched.
    if (n < 1 || !CheckKavoFwSet(set)) return 0;
    return writeSet(set, setSection(n));
}

extern "C" int32_t WriteKavoFwTemplates(const TKavoFwTemplates* templates) {
    if (!CheckKavoFwTemplates(templates)) return 0;
    return writeNumberedList(kFirmwareSection, "NoOfSets", "FIRMWARE", templates->sets, writeSet);
}
