// The FindDevInfo searches: each clears the result, walks the list in order and stores the
// first match (1), or finds nothing (0). A null or empty list is no error.
#include "base/text.h"
#include "empty_text.h"
#include "hollen/hollen.h"
#include "hollen/kavo_type.h"

namespace {

using namespace kavo;

// Searches a list for the first entry that fits a criterion. Every FindDevInfo function supplies a
// test, and findFirst does the walking and stores the result. The entry found still belongs to the
// list, so it must not be freed on its own. Tests that read the union check the transport class
// first, since the same bytes mean something else in another class.
template <class Match>
int32_t findFirst(TDevInfo* list, TDevInfo** found, Match match) {
    if (found == nullptr) return 0;
    *found = nullptr;
    for (TDevInfo* entry = list; entry; entry = entry->next) {
        if (match(*entry)) {
            *found = entry;
            return 1;
        }
    }
    return 0;
}

using hollen::isEmpty;

// With address 0 a window matches on its size alone; otherwise on its address and, when a
// size is given, its size.
bool windowMatches(uint32_t address, uint32_t size, uint32_t windowAddress, uint32_t windowSize) {
    if (address == 0) return windowSize == size;
    return windowAddress == address && (size == 0 || windowSize == size);
}

// The sum is made in 64 bits so a window near the top of the address space doesn't wrap:
// 0xFFFFF000 with size 0x2000 ends at 0x100000FFF rather than 0xFFF. Size 0 puts last just below
// the start, so nothing fits. Callers must rule out address 0, where that subtraction would wrap.
bool inWindow(uint32_t value, uint32_t windowAddress, uint32_t windowSize) {
    uint64_t last = uint64_t(windowAddress) + windowSize - 1;
    return value >= windowAddress && value <= last;
}

bool isNetwork(const TDevInfo& e) {
    TransportClass c = transportClassOf(e.type);
    return c == kClassTcpIp || c == kClassEther;
}

}  // namespace

extern "C" int32_t FindDevInfoVirtName(const char* name, TDevInfo* list, TDevInfo** found) {
    // Cleared here as well, because the empty-name return comes before findFirst gets to do it.
    if (found) *found = nullptr;
    if (isEmpty(name)) return 0;
    return findFirst(list, found, [&](const TDevInfo& e) {
        return !isEmpty(e.virtName) && base::ansiEqualNoCase(e.virtName, name);
    });
}

extern "C" int32_t FindDevInfoType(uint16_t type, TDevInfo* list, TDevInfo** found) {
    return findFirst(list, found, [&](const TDevInfo& e) { return e.type == type; });
}

extern "C" int32_t FindDevInfoMem(uint32_t address, uint32_t size, TDevInfo* list,
                                  TDevInfo** found) {
    if (found) *found = nullptr;
    // Both zero would otherwise match the first DPRAM entry that has no window at all.
    if (address == 0 && size == 0) return 0;
    return findFirst(list, found, [&](const TDevInfo& e) {
        return IsKavoDPRAM(&e) &&
               windowMatches(address, size, e.u.dpram.memAddress, e.u.dpram.memSize);
    });
}

extern "C" int32_t FindDevInfoAttribMem(uint32_t address, uint32_t size, TDevInfo* list,
                                        TDevInfo** found) {
    if (found) *found = nullptr;
    if (address == 0 && size == 0) return 0;
    return findFirst(list, found, [&](const TDevInfo& e) {
        // The same rules as FindDevInfoMem, applied to the attribute window.
        return IsKavoDPRAM(&e) && windowMatches(address, size, e.attribMemAddress, e.attribMemSize);
    });
}

extern "C" int32_t FindDevInfoIrq(uint32_t irq, TDevInfo* list, TDevInfo** found) {
    // There is no guard for 0: asking for IRQ 0 finds the first DPRAM entry whose irq is 0, which
    // includes entries where it was never set.
    return findFirst(list, found,
                     [&](const TDevInfo& e) { return IsKavoDPRAM(&e) && e.irq == irq; });
}

extern "C" int32_t FindDevInfoIoPortBase(uint32_t port, TDevInfo* list, TDevInfo** found) {
    return findFirst(list, found,
                     [&](const TDevInfo& e) { return IsKavoDPRAM(&e) && e.ioPortBase == port; });
}

extern "C" int32_t FindDevInfoSerialNumber(uint32_t serialNumber, TDevInfo* list,
                                           TDevInfo** found) {
    return findFirst(list, found, [&](const TDevInfo& e) {
        switch (transportClassOf(e.type)) {
            case kClassDpram:
            case kClassUnknown:
                // The field is signed while the argument is not, so 0xFFFFFFFF finds an entry
                // whose serial number is -1.
                return static_cast<uint32_t>(e.serialNumber) == serialNumber;
            case kClassUsb:
                return e.u.usb.serialNumber == serialNumber;
            case kClassBluetooth:
                return e.u.blue.serialNumber == serialNumber;
            // Network entries carry no serial number here and never match.
            default:
                return false;
        }
    });
}

extern "C" int32_t FindDevInfoTarget(const char* target, uint32_t isName, TDevInfo* list,
                                     TDevInfo** found) {
    if (found) *found = nullptr;
    if (isEmpty(target)) return 0;
    uint8_t flag = static_cast<uint8_t>(isName);
    return findFirst(list, found, [&](const TDevInfo& e) {
        // The flag must be equal as a value, not just as true or false, so the same text stored as
        // a name and as an address counts as two different targets.
        return isNetwork(e) && e.u.net.isName == flag && !isEmpty(e.u.net.target) &&
               base::ansiEqualNoCase(e.u.net.target, target);
    });
}

// A window matches when the range's first or last byte lies in it; a range that encloses a
// window without either end inside it is not found.
extern "C" int32_t FindDevInfoMemRange(uint32_t address, uint32_t size, TDevInfo* list,
                                       TDevInfo** found) {
    if (found) *found = nullptr;
    if (address == 0 || size == 0) return 0;
    // The last byte of the range, inclusive: 0xD1000 with size 0x2000 ends at 0xD2FFF, so a window
    // of 0x2000 bytes at 0xD2000 matches through its end.
    uint32_t end = address + size - 1;
    return findFirst(list, found, [&](const TDevInfo& e) {
        if (!IsKavoDPRAM(&e)) return false;
        uint32_t mem = e.u.dpram.memAddress, memSize = e.u.dpram.memSize;
        // Address 0 means no window, and skipping it also keeps inWindow's precondition.
        if (mem != 0 && (inWindow(address, mem, memSize) || inWindow(end, mem, memSize)))
            return true;
        // The attribute window is tried when the DPRAM window doesn't match, so either one is
        // enough to find the entry.
        uint32_t attr = e.attribMemAddress, attrSize = e.attribMemSize;
        return attr != 0 && (inWindow(address, attr, attrSize) || inWindow(end, attr, attrSize));
    });
}

extern "C" int32_t FindDevInfoComPort(const char* port, TDevInfo* list, TDevInfo** found) {
    if (found) *found = nullptr;
    if (isEmpty(port)) return 0;
    return findFirst(list, found, [&](const TDevInfo& e) {
        // The class test must come first, because only for Bluetooth does the union hold a port
        // text.
        return transportClassOf(e.type) == kClassBluetooth && !isEmpty(e.u.blue.port) &&
               base::ansiEqualNoCase(e.u.blue.port, port);
    });
}
