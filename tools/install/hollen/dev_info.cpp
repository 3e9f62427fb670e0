// Entries of the caller's lists: making, unlinking, freeing, comparing and the class tests.
#include <cstdlib>
#include <string_view>

#include "base/text.h"
#include "dev_info_list.h"
#include "hollen/hollen.h"
#include "hollen/kavo_type.h"

namespace hollen {

// Manages the life of list entries: they are allocated zeroed, linked through next, and released
// together with the texts they own. The transport class derived from type decides which union
// member is valid, so freeing and comparing both go through it. An entry's type must therefore
// agree with what was stored in u. RemoveKAVO only unlinks, leaving the entry for the caller to
// free.
TDevInfo* newDevInfo() {
    return static_cast<TDevInfo*>(std::calloc(1, sizeof(TDevInfo)));
}

// Walks the links rather than the entries, so an empty list needs no special case. entry->next is
// not set here and must already be null, as newDevInfo leaves it.
void appendDevInfo(TDevInfo** list, TDevInfo* entry) {
    TDevInfo** tail = list;
    while (*tail) tail = &(*tail)->next;
    *tail = entry;
}

// Returning a text for a class that keeps a number there would make FreeOneDevInfo free that
// number as a pointer.
char* ownedUnionText(const TDevInfo* entry) {
    switch (kavo::transportClassOf(entry->type)) {
        case kavo::kClassTcpIp:
        case kavo::kClassEther:
            return entry->u.net.target;
        case kavo::kClassBluetooth:
            return entry->u.blue.port;
        default:
            return nullptr;
    }
}

}  // namespace hollen

namespace {

using namespace kavo;

// Null or empty texts never count as equal, not even to each other, so two entries without a
// target don't compare as the same device.
bool nonEmptyEqualNoCase(const char* a, const char* b) {
    return a && b && *a && *b && base::ansiEqualNoCase(a, b);
}

// A null entry passes the test for every class, so callers that go on to read the entry must check
// for null themselves.
int32_t classIs(const TDevInfo* entry, TransportClass wanted) {
    return entry == nullptr || transportClassOf(entry->type) == wanted ? 1 : 0;
}

}  // namespace

// Finds the entry by its address, not by its content, and returns 0 when it isn't in the list.
// Changing the link itself makes removal of the first entry update *list too.
extern "C" int32_t RemoveKAVO(TDevInfo* entry, TDevInfo** list) {
    if (entry == nullptr || list == nullptr || *list == nullptr) return 0;
    for (TDevInfo** link = list; *link; link = &(*link)->next) {
        if (*link == entry) {
            *link = entry->next;
            entry->next = nullptr;
            return 1;
        }
    }
    return 0;
}

extern "C" void FreeOneDevInfo(TDevInfo* entry) {
    if (entry == nullptr) return;
    std::free(entry->virtName);
    std::free(entry->name);
    std::free(entry->altName);
    // Reads type and u, so it has to come before the entry itself is freed.
    std::free(hollen::ownedUnionText(entry));
    std::free(entry);
}

extern "C" void FreeDevInfos(TDevInfo* list) {
    while (list) {
        // Saved first, because the entry can't be read after it is freed.
        TDevInfo* next = list->next;
        FreeOneDevInfo(list);
        list = next;
    }
}

extern "C" int32_t GetKavoComType(const TDevInfo* entry) {
    return entry ? transportClassOf(entry->type) : kClassUnknown;
}

// The DPRAM test also holds for types of no known class, so unknown cards take part in every
// DPRAM search and comparison.
extern "C" int32_t IsKavoDPRAM(const TDevInfo* entry) {
    return classIs(entry, kClassDpram) || classIs(entry, kClassUnknown) ? 1 : 0;
}
extern "C" int32_t IsKavoTCPIP(const TDevInfo* entry) {
    return classIs(entry, kClassTcpIp);
}
extern "C" int32_t IsKavoETHER(const TDevInfo* entry) {
    return classIs(entry, kClassEther);
}
extern "C" int32_t IsKavoUSB(const TDevInfo* entry) {
    return classIs(entry, kClassUsb);
}
extern "C" int32_t IsKavoBLUE(const TDevInfo* entry) {
    return classIs(entry, kClassBluetooth);
}

// Compares type and the class's own fields; name, virtName and altName play no part. A null on
// either side gives 0.
extern "C" int32_t CmpTDevInfo(const TDevInfo* a, const TDevInfo* b) {
    if (a == nullptr || b == nullptr || a->type != b->type) return 0;
    switch (transportClassOf(a->type)) {
        case kClassDpram:
        case kClassUnknown:
            return a->u.dpram.memAddress == b->u.dpram.memAddress &&
                   a->u.dpram.memSize == b->u.dpram.memSize && a->irq == b->irq &&
                   a->ioPortBase == b->ioPortBase && a->serialNumber == b->serialNumber &&
                   a->attribMemAddress == b->attribMemAddress &&
                   a->attribMemSize == b->attribMemSize;
        case kClassTcpIp:
        case kClassEther:
            return nonEmptyEqualNoCase(a->u.net.target, b->u.net.target);
        case kClassUsb:
            return a->u.usb.serialNumber == b->u.usb.serialNumber &&
                   a->u.usb.channels == b->u.usb.channels;
        case kClassBluetooth:
            return nonEmptyEqualNoCase(a->u.blue.port, b->u.blue.port) &&
                   a->u.blue.serialNumber == b->u.blue.serialNumber;
    }
    return 0;
}
