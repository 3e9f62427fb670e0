// Firmware templates in memory: sets per interface type with the applications they serve,
// their checks, copies, comparisons and lookups.
#include "base/text.h"
#include "dabbrel/dabbrel.h"
#include "fw_set.h"
#include "records.h"

namespace dabbrel {

// Keeps firmware sets as a counted chain in which each set owns its texts and its own chain of
// applications. As with the units, the exported operations pass helpers for one record to the
// shared chain functions, so copying, comparing and freeing reach down to the application names.
// Lookups go by interface type and take the first match, which makes the order of the chain a
// priority. newFwAppl is the single place where an application entry is made, for the file reader
// as well as for copyAppl; if the name cannot be stored, the entry is freed and the caller sees
// null, as when the record itself could not be had.
TKavoFwAppl* newFwAppl(const char* name) {
    auto* appl = newRecord<TKavoFwAppl>();
    if (appl && !setText(&appl->name, name)) {
        std::free(appl);
        return nullptr;
    }
    return appl;
}

}  // namespace dabbrel

namespace {

using namespace dabbrel;

// Compared as a whole name, not as a pattern: an entry "DE*" does not serve DEMO.
constexpr const char* kAnyApplication = "*";

TKavoFwAppl* copyAppl(const TKavoFwAppl* appl) {
    return newFwAppl(appl->name);
}

bool applEqual(const TKavoFwAppl* a, const TKavoFwAppl* b) {
    return textEqual(a->name, b->name);
}

// One unlinked deep copy of a set; nullptr when out of memory.
TKavoFwSet* copySet(const TKavoFwSet* set) {
    auto* c = newRecord<TKavoFwSet>();
    if (c == nullptr) return nullptr;
    *c = *set;
    // The assignment above copied the source's pointers too. They are cleared before the first
    // step that can fail, since FreeOneKavoFwSet would otherwise free texts and applications that
    // belong to the source. A new pointer field has to be cleared here as well, while a new number
    // is copied by the assignment.
    c->path = nullptr;
    c->packageScript = nullptr;
    c->conceptsFile = nullptr;
    c->appls = nullptr;
    c->next = nullptr;
    if (!setText(&c->path, set->path) || !setText(&c->packageScript, set->packageScript) ||
        !setText(&c->conceptsFile, set->conceptsFile) ||
        !copyChain(set->appls, &c->appls, copyAppl, FreeOneKavoFwAppl)) {
        FreeOneKavoFwSet(c);
        return nullptr;
    }
    return c;
}

// The fields are listed by hand, so a new one has to be added here or two sets that differ in it
// compare as equal.
bool setEqual(const TKavoFwSet* a, const TKavoFwSet* b) {
    return textEqual(a->path, b->path) && textEqual(a->packageScript, b->packageScript) &&
           textEqual(a->conceptsFile, b->conceptsFile) && a->dynamicConcepts == b->dynamicConcepts &&
           a->receiveTimeout == b->receiveTimeout && a->runmode == b->runmode &&
           a->debug == b->debug && a->memcs16 == b->memcs16 && a->dpramWidth == b->dpramWidth &&
           a->dpramBug == b->dpramBug && a->type == b->type &&
           chainEqual(a->appls, b->appls, applEqual);
}

TKavoFwAppl* findAppl(TKavoFwSet* set, std::string_view name) {
    for (TKavoFwAppl* appl = set->appls; appl; appl = appl->next)
        if (!isEmpty(appl->name) && base::ansiEqualNoCase(appl->name, name)) return appl;
    return nullptr;
}

bool isFlag(int32_t value) {
    return value == 0 || value == 1;
}

}  // namespace

// Leaves the rest of the chain alone, so an entry still linked must be unlinked before this call.
extern "C" void FreeOneKavoFwAppl(TKavoFwAppl* appl) {
    if (appl == nullptr) return;
    std::free(appl->name);
    std::free(appl);
}

extern "C" void FreeKavoFwAppl(TKavoFwAppl* first) {
    freeChain(first, FreeOneKavoFwAppl);
}

// Frees the set's applications as well, so entries found through FindFirmwareApplication are gone
// with it.
extern "C" void FreeOneKavoFwSet(TKavoFwSet* set) {
    if (set == nullptr) return;
    FreeKavoFwAppl(set->appls);
    std::free(set->path);
    std::free(set->packageScript);
    std::free(set->conceptsFile);
    std::free(set);
}

extern "C" void FreeKavoFwSet(TKavoFwSet* first) {
    freeChain(first, FreeOneKavoFwSet);
}

extern "C" void FreeKavoFwTemplates(TKavoFwTemplates* templates) {
    if (templates == nullptr) return;
    FreeKavoFwSet(templates->sets);
    std::free(templates);
}

// The driver keys in the ranges the interface API's driver layer accepts.
extern "C" int32_t CheckKavoFwSet(const TKavoFwSet* set) {
    if (set == nullptr || isEmpty(set->path) || set->type == 0) return 0;
    // The time-out must be above 0, runmode lies in 0 to 2, and debug, memcs16 and dpramWidth are
    // 0 or 1. dynamicConcepts and dpramBug take any value that is not negative.
    if (set->dynamicConcepts < 0 || set->receiveTimeout <= 0 || set->runmode < 0 ||
        set->runmode > 2 || !isFlag(set->debug) || !isFlag(set->memcs16) ||
        !isFlag(set->dpramWidth) || set->dpramBug < 0)
        return 0;
    // A set without applications passes; FindFirmwareApplication then never returns it, though
    // FindFirmware can.
    for (const TKavoFwAppl* appl = set->appls; appl; appl = appl->next)
        if (isEmpty(appl->name)) return 0;
    return 1;
}

// Two sets of the same type are allowed, since they may serve different applications.
extern "C" int32_t CheckKavoFwTemplates(const TKavoFwTemplates* templates) {
    if (templates == nullptr || templates->count != chainLength(templates->sets)) return 0;
    for (const TKavoFwSet* set = templates->sets; set; set = set->next)
        if (!CheckKavoFwSet(set)) return 0;
    return 1;
}

// Looks at the type alone and ignores which applications the set serves.
extern "C" int32_t FindFirmware(TKavoFwTemplates* templates, uint16_t type, TKavoFwSet** found) {
    if (found == nullptr) return 0;
    *found = nullptr;
    if (templates == nullptr) return 0;
    for (TKavoFwSet* set = templates->sets; set; set = set->next) {
        if (set->type == type) {
            *found = set;
            return 1;
        }
    }
    return 0;
}

// The first set of the type that names the application; else the first that serves any.
extern "C" int32_t FindFirmwareApplication(TKavoFwTemplates* templates, uint16_t type,
                                           const char* application, TKavoFwSet** set,
                                           TKavoFwAppl** appl) {
    // Both results are cleared before the search and set together on a match, so the caller gets a
    // set with its entry or two nulls.
    if (set == nullptr || appl == nullptr) return 0;
    *set = nullptr;
    *appl = nullptr;
    if (templates == nullptr || isEmpty(application)) return 0;
    // Two full passes are needed so that a named entry beats "*" wherever it stands. If the first
    // set of type 0x150 lists "*" and the second lists DEMO, a search for DEMO returns the second
    // set, and a search for another name returns the first.
    for (int pass = 0; pass < 2; ++pass) {
        std::string_view wanted = pass == 0 ? std::string_view(application) : kAnyApplication;
        for (TKavoFwSet* s = templates->sets; s; s = s->next) {
            if (s->type != type) continue;
            if (TKavoFwAppl* a = findAppl(s, wanted)) {
                *set = s;
                *appl = a;
                return 1;
            }
        }
    }
    return 0;
}

// Goes through removeCounted because CheckKavoFwTemplates refuses a count that differs from the
// chain length; a set has no such count for its applications, so RemoveFwAppl only unlinks.
extern "C" int32_t RemoveFwSet(TKavoFwTemplates* templates, TKavoFwSet* set) {
    return removeCounted(templates, &TKavoFwTemplates::sets, set);
}

extern "C" int32_t RemoveAllFwSets(TKavoFwTemplates* templates) {
    return clearCounted(templates, &TKavoFwTemplates::sets, FreeOneKavoFwSet);
}

extern "C" int32_t RemoveFwAppl(TKavoFwSet* set, TKavoFwAppl* appl) {
    return set != nullptr && unlink(&set->appls, appl);
}

extern "C" int32_t RemoveAllFwAppl(TKavoFwSet* set) {
    return clearChain(set, &TKavoFwSet::appls, FreeOneKavoFwAppl);
}

extern "C" int32_t CopyTKavoFwAppl(const TKavoFwAppl* appl, TKavoFwAppl** copy) {
    return copyOut(appl, copy, copyAppl);
}

extern "C" int32_t CopyTKavoFwSet(const TKavoFwSet* set, TKavoFwSet** copy) {
    return copyOut(set, copy, copySet);
}

// FreeOneKavoFwSet is passed along with copySet so that the sets already copied can be freed if a
// later one fails.
extern "C" int32_t CopyTKavoFwTemplates(const TKavoFwTemplates* templates,
                                        TKavoFwTemplates** copy) {
    return copyCounted(templates, copy, &TKavoFwTemplates::sets, copySet, FreeOneKavoFwSet);
}

extern "C" int32_t CmpTKavoFwAppl(const TKavoFwAppl* a, const TKavoFwAppl* b) {
    return bothEqual(a, b, applEqual);
}

extern "C" int32_t CmpTKavoFwSet(const TKavoFwSet* a, const TKavoFwSet* b) {
    return bothEqual(a, b, setEqual);
}

extern "C" int32_t CmpTKavoFwTemplates(const TKavoFwTemplates* a, const TKavoFwTemplates* b) {
    return equalCounted(a, b, &TKavoFwTemplates::sets, setEqual);
}
