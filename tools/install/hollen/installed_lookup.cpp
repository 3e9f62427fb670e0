// Lookups of one installed interface: each reads the installed list, searches it and frees it.
// Names are copied into the caller's buffer with their terminator, cut to fit
// kMaxDeviceNameBuffer (the buffers have no size argument).
#include <cstring>

#include "base/text.h"
#include "hollen/hollen.h"
#include "hollen/kavo_type.h"
#include "hollen/log.h"

namespace {

using namespace kavo;

// Answers questions about one installed interface from a list read afresh through GetKAVOs. The
// lookups that return a name share findName, which walks the matches of a finder until one is
// accepted and has a name. FindKAVO manages the list by hand instead, because one entry has to
// outlive it and pass to the caller.
bool hasName(const TDevInfo* e) {
    return e->name != nullptr && e->name[0] != '\0';
}

void copyName(const char* name, char* buffer) {
    // The limit leaves one byte for the terminator.
    size_t n = strnlen(name, kMaxDeviceNameBuffer - 1);
    std::memcpy(buffer, name, n);
    buffer[n] = '\0';
}

// The installed list, freed at the end of the scope.
struct Installed {
    // The order of the members matters: `list` must be initialised before `count`, whose
    // initialiser fills it through GetKAVOs. Don't copy an Installed, as each destructor would
    // free the same list.
    TDevInfo* list = nullptr;
    int32_t count = GetKAVOs(&list);
    ~Installed() { FreeDevInfos(list); }
};

// Searches with `find`, going on behind an entry that does not qualify; copies the name of the
// first that does.
template <class Find, class Accept>
int32_t findName(char* buffer, Find find, Accept accept) {
    // Answered before the list is read, so a null buffer costs no scan.
    if (buffer == nullptr) return 0;
    Installed installed;
    TDevInfo* from = installed.list;
    TDevInfo* found = nullptr;
    // The finder starts at `from`, so moving that behind a rejected entry lets a later one with
    // the same number but the right type be found.
    while (from && find(from, &found)) {
        if (accept(found) && hasName(found)) {
            copyName(found->name, buffer);
            return 1;
        }
        from = found->next;
    }
    return 0;
}

}  // namespace

extern "C" int32_t FindKAVOVirtualName(const char* virtualName, char* nameBuffer, uint32_t* type) {
    // Cleared first, so every failure, a null buffer included, leaves 0 here.
    if (type) *type = 0;
    uint16_t found = 0;
    int32_t result = findName(
        nameBuffer,
        [&](TDevInfo* l, TDevInfo** f) { return FindDevInfoVirtName(virtualName, l, f); },
        [&](TDevInfo* e) {
            found = e->type;  // the list is gone when findName returns
            return true;
        });
    // `found` may come from an accepted entry that had no name, so it counts only when findName
    // succeeded.
    if (result && type) *type = found;
    return result;
}

extern "C" int32_t FindKAVOSerNo(uint16_t type, uint32_t serialNumber, char* nameBuffer) {
    return findName(
        nameBuffer,
        [&](TDevInfo* l, TDevInfo** f) { return FindDevInfoSerialNumber(serialNumber, l, f); },
        [&](TDevInfo* e) { return e->type == type; });
}

extern "C" int32_t FindKAVOIoPort(uint16_t type, uint32_t ioPortBase, char* nameBuffer) {
    return findName(
        nameBuffer,
        [&](TDevInfo* l, TDevInfo** f) { return FindDevInfoIoPortBase(ioPortBase, l, f); },
        [&](TDevInfo* e) { return e->type == type; });
}

extern "C" int32_t FindKAVODpRam(uint16_t type, uint32_t address, uint32_t size, char* nameBuffer) {
    return findName(
        nameBuffer, [&](TDevInfo* l, TDevInfo** f) { return FindDevInfoMem(address, size, l, f); },
        [&](TDevInfo* e) { return e->type == type; });
}

extern "C" int32_t FindKAVO(const char* virtualName, TDevInfo** entry) {
    if (entry == nullptr) return 0;
    *entry = nullptr;
    TDevInfo* list = nullptr;
    int32_t count = GetKAVOs(&list);
    // "*" stands for the sole interface. With none or with several the choice would be empty or
    // ambiguous, and the call fails.
    if (virtualName && base::ansiEqualNoCase(virtualName, "*")) {
        if (count == 1) {
            *entry = list;
            // The list is this one entry, so it goes to the caller without being unlinked.
            return 1;
        }
        FreeDevInfos(list);
        return 0;
    }
    TDevInfo* found = nullptr;
    if (!FindDevInfoVirtName(virtualName, list, &found)) {
        FreeDevInfos(list);
        return 0;
    }
    // The entry must leave the list before the list is freed, or the caller would get a dangling
    // pointer.
    if (!RemoveKAVO(found, &list)) {
        hollen::processLog().printf(1, "Internal error in file:%s (%d)\r\n", __FILE__, __LINE__);
        FreeDevInfos(list);
        return 0;
    }
    FreeDevInfos(list);
    *entry = found;
    return 1;
}

extern "C" int32_t FindDuplicateSerNo(uint16_t bluetoothType, uint32_t serialNumber) {
    uint16_t usbTwin = 0;
    // Other types return before the list is read.
    switch (bluetoothType) {
        case kTypeTravetBlue:
            usbTwin = kTypeTravetUsb;
            break;
        case kTypeGlimmetBlue:
            usbTwin = kTypeGlimmetUsb;
            break;
        case kTypeGorsandBlue:
            usbTwin = kTypeGorsandUsb;
            break;
        default:
            return 0;
    }
    // Lives until the return value has been worked out, so `found` still points into a live list
    // there.
    Installed installed;
    TDevInfo* found = nullptr;
    return FindDevInfoSerialNumber(serialNumber, installed.list, &found) && found->type == usbTwin
               ? 1
               : 0;
}
