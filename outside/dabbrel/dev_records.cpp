// Units and their applications in memory: checks, lookups, unlinking, copies, comparisons.
#include "base/text.h"
#include "dabbrel/dabbrel.h"
#include "dev_sect.h"
#include "records.h"

namespace dabbrel {

// Each exported list operation passes a helper for one record (copyDev, unitEqual, FreeOneUnitSect
// and the like) to the shared chain functions, so a unit takes its applications along when it is
// copied, compared or freed. devChainValid holds the rule for one application chain and serves
// both the file reader and CheckKavoDevIni, which the writers call first. It refuses an empty
// name, a negative key or a time-out above 65535 (65535 itself passes), and compares each name
// with the later ones, so each pair is tested once.
bool devChainValid(const TDevSect* first) {
    for (const TDevSect* dev = first; dev; dev = dev->next) {
        if (isEmpty(dev->name) || dev->interfaceDeadlockTimeout > kDeadlockTimeoutOff) return false;
        for (const DevKey& k : kDevKeys)
            if (dev->*k.field < 0) return false;
        // An empty later name is skipped here, as the outer loop refuses it on reaching it.
        for (const TDevSect* other = dev->next; other; other = other->next)
            if (!isEmpty(other->name) && base::ansiEqualNoCase(dev->name, other->name))
                return false;
    }
    return true;
}

}  // namespace dabbrel

namespace {

using namespace dabbrel;

// An empty or null name matches nothing, not even another empty one, so a lookup without a name
// finds no record.
bool sameName(const char* name, const char* wanted) {
    return !isEmpty(name) && !isEmpty(wanted) && base::ansiEqualNoCase(name, wanted);
}

TDevSect* copyDev(const TDevSect* dev) {
    auto* c = newRecord<TDevSect>();
    if (c == nullptr) return nullptr;
    *c = *dev;
    // After the assignment both records point to the same text. The pointer is cleared so that the
    // copy owns only what setText gives it, and next so that the copy is not tied into the
    // source's chain.
    c->name = nullptr;
    c->next = nullptr;
    if (!setText(&c->name, dev->name)) {
        // Nothing but the record itself is owned at this point, so a plain free is enough.
        std::free(c);
        return nullptr;
    }
    return c;
}

TUnitSect* copyUnit(const TUnitSect* unit) {
    auto* c = newRecord<TUnitSect>();
    if (c == nullptr) return nullptr;
    c->autoload = unit->autoload;
    // Relies on newRecord handing out null pointers: when an early step fails, FreeOneUnitSect
    // still goes through all the fields, including those not yet set.
    if (!setText(&c->name, unit->name) || !setText(&c->application, unit->application) ||
        !copyChain(unit->devs, &c->devs, copyDev, FreeOneDevSect)) {
        FreeOneUnitSect(c);
        return nullptr;
    }
    return c;
}

bool devEqual(const TDevSect* a, const TDevSect* b) {
    if (!textEqual(a->name, b->name)) return false;
    // The same table drives reading, writing and the check, so a key added there is compared here
    // too.
    for (const DevKey& k : kDevKeys)
        if (a->*k.field != b->*k.field) return false;
    return true;
}

bool unitEqual(const TUnitSect* a, const TUnitSect* b) {
    return textEqual(a->name, b->name) && textEqual(a->application, b->application) &&
           a->autoload == b->autoload && chainEqual(a->devs, b->devs, devEqual);
}

}  // namespace

// Does not look at next: a record still in a chain has to be unlinked first, or the chain keeps a
// pointer to freed memory.
extern "C" void FreeOneDevSect(TDevSect* dev) {
    if (dev == nullptr) return;
    std::free(dev->name);
    std::free(dev);
}

extern "C" void FreeDevSect(TDevSect* first) {
    freeChain(first, FreeOneDevSect);
}

// Takes the whole application chain with it, so pointers obtained from FindUnitApplication for
// this unit end here.
extern "C" void FreeOneUnitSect(TUnitSect* unit) {
    if (unit == nullptr) return;
    FreeDevSect(unit->devs);
    std::free(unit->name);
    std::free(unit->application);
    std::free(unit);
}

extern "C" void FreeUnitSect(TUnitSect* first) {
    freeChain(first, FreeOneUnitSect);
}

extern "C" void FreeKavoDevIni(TKavoDevIni* devIni) {
    if (devIni == nullptr) return;
    FreeUnitSect(devIni->units);
    std::free(devIni);
}

// A count that disagrees with the chain is refused, for example 2 with a single unit linked. Names
// are compared without case, so units "A" and "a" clash. A unit without applications passes.
extern "C" int32_t CheckKavoDevIni(const TKavoDevIni* devIni) {
    if (devIni == nullptr || devIni->count != chainLength(devIni->units)) return 0;
    for (const TUnitSect* unit = devIni->units; unit; unit = unit->next) {
        if (isEmpty(unit->name) || unit->autoload < 0 || !devChainValid(unit->devs)) return 0;
        for (const TUnitSect* other = unit->next; other; other = other->next)
            if (sameName(unit->name, other->name)) return 0;
    }
    return 1;
}

// The result is cleared before anything else is tested, so after a failure it is null;
// FindUnitApplication depends on this.
extern "C" int32_t FindUnit(TKavoDevIni* devIni, const char* unit, TUnitSect** found) {
    if (found == nullptr) return 0;
    *found = nullptr;
    if (devIni == nullptr) return 0;
    for (TUnitSect* u = devIni->units; u; u = u->next) {
        if (sameName(u->name, unit)) {
            *found = u;
            return 1;
        }
    }
    return 0;
}

extern "C" int32_t FindUnitApplication(TKavoDevIni* devIni, const char* unit,
                                       const char* application, TUnitSect** unitFound,
                                       TDevSect** devFound) {
    if (unitFound == nullptr || devFound == nullptr) return 0;
    *devFound = nullptr;
    if (!FindUnit(devIni, unit, unitFound)) return 0;
    for (TDevSect* dev = (*unitFound)->devs; dev; dev = dev->next) {
        if (sameName(dev->name, application)) {
            *devFound = dev;
            return 1;
        }
    }
    *unitFound = nullptr;
    return 0;
}

extern "C" int32_t RemoveUnit(TKavoDevIni* devIni, TUnitSect* unit) {
    return removeCounted(devIni, &TKavoDevIni::units, unit);
}

extern "C" int32_t RemoveAllUnits(TKavoDevIni* devIni) {
    return clearCounted(devIni, &TKavoDevIni::units, FreeOneUnitSect);
}

// A unit keeps no count of its applications, so unlinking is all there is to do; RemoveUnit goes
// through removeCounted because CheckKavoDevIni compares the count with the chain.
extern "C" int32_t RemoveDev(TUnitSect* unit, TDevSect* dev) {
    return unit != nullptr && unlink(&unit->devs, dev);
}

extern "C" int32_t RemoveAllDevs(TUnitSect* unit) {
    return clearChain(unit, &TUnitSect::devs, FreeOneDevSect);
}

extern "C" int32_t CopyTDevSect(const TDevSect* dev, TDevSect** copy) {
    return copyOut(dev, copy, copyDev);
}

extern "C" int32_t CopyTUnitSect(const TUnitSect* unit, TUnitSect** copy) {
    return copyOut(unit, copy, copyUnit);
}

extern "C" int32_t CopyTKavoDevIni(const TKavoDevIni* devIni, TKavoDevIni** copy) {
    return copyCounted(devIni, copy, &TKavoDevIni::units, copyUnit, FreeOneUnitSect);
}

extern "C" int32_t CmpTDevSect(const TDevSect* a, const TDevSect* b) {
    return bothEqual(a, b, devEqual);
}

extern "C" int32_t CmpTUnitSect(const TUnitSect* a, const TUnitSect* b) {
    return bothEqual(a, b, unitEqual);
}

extern "C" int32_t CmpTKavoDevIni(const TKavoDevIni* a, const TKavoDevIni* b) {
    return equalCounted(a, b, &TKavoDevIni::units, unitEqual);
}
