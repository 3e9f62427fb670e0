// AddKAVO: adds an entry to a list the caller edits, unless it clashes with an entry already
// there. Network entries clash on their target; the others by the rules of the OS class below.
// A type the class does not name is added without a test.
#include "hollen/hollen.h"
#include "hollen/kavo_type.h"
#include "hollen/log.h"
#include "hollen/os_profile.h"

namespace {

using namespace kavo;

// The clash test's answer: refused, and the conflicting entry when one was found.
struct Clash {
    // The defaults mean no clash, so a rule that returns {} lets the entry in.
    bool refused = false;
    // Stays null beside a set refused flag when a rule turns the type down outright instead of
    // finding a rival entry.
    TDevInfo* with = nullptr;
};

// Turns a search result into an answer: null means nothing was hit, hence no refusal.
Clash found(TDevInfo* entry) {
    return {entry != nullptr, entry};
}
Clash always() {
    return {true, nullptr};
}

// The types whose only test is their memory window. kTypeIsaWp7 is left out because its I/O port
// is tested as well.
bool isIsaWindowCard(uint16_t type) {
    return type == kTypeIsaJorvastOsper || type == kTypeIsaJorvastRolt || type == kTypeIsaDrumeth ||
           type == kTypeIsaFelwick;
}

// The answer is taken from hit, preset to null, and not from the search's return value; the three
// helpers below work the same way.
TDevInfo* memOverlap(const TDevInfo& e, TDevInfo* list) {
    TDevInfo* hit = nullptr;
    FindDevInfoMemRange(e.u.dpram.memAddress, e.u.dpram.memSize, list, &hit);
    return hit;
}
TDevInfo* attribOverlap(const TDevInfo& e, TDevInfo* list) {
    TDevInfo* hit = nullptr;
    FindDevInfoMemRange(e.attribMemAddress, e.attribMemSize, list, &hit);
    return hit;
}
TDevInfo* samePort(const TDevInfo& e, TDevInfo* list) {
    TDevInfo* hit = nullptr;
    FindDevInfoIoPortBase(e.ioPortBase, list, &hit);
    return hit;
}
TDevInfo* firstOf(uint16_t type, TDevInfo* list) {
    TDevInfo* hit = nullptr;
    FindDevInfoType(type, list, &hit);
    return hit;
}

// For kTypeIsaWp7 the port is tested before the memory, so when both clash the entry with the same
// port is the one reported.
Clash clash9x(const TDevInfo& e, TDevInfo* list) {
    if (e.type == kTypeIsaWp7) {
        TDevInfo* hit = samePort(e, list);
        return found(hit ? hit : memOverlap(e, list));
    }
    if (isIsaWindowCard(e.type)) return found(memOverlap(e, list));
    // Refused whatever the list holds, even when it is empty.
    if (isPcCard(e.type) || e.type == kTypePci) return always();
    return {};
}

Clash clashNT(const TDevInfo& e, TDevInfo* list) {
    if (isPcCard(e.type)) {
        // One listed entry of any of these four types blocks a new PC card, whatever its
        // addresses. The two range tests after the loop, main memory and then attribute memory,
        // run only when none is listed.
        for (uint16_t card : {kTypePcCard, kTypePcCardC, kTypePcCard2, kTypePcCardCSja})
            if (TDevInfo* hit = firstOf(card, list)) return found(hit);
        TDevInfo* hit = memOverlap(e, list);
        return found(hit ? hit : attribOverlap(e, list));
    }
    if (e.type == kTypeIsaWp7) {
        TDevInfo* hit = samePort(e, list);
        return found(hit ? hit : memOverlap(e, list));
    }
    if (isIsaWindowCard(e.type)) return found(memOverlap(e, list));
    // PCI has no rule in this class and is added untested, while the other two classes refuse it.
    return {};
}

Clash clash2k(const TDevInfo& e, TDevInfo* list) {
    // Windows finds these itself (VASKGorsand and ROLT-VCI on USB are not refused).
    if (isPcCard(e.type) || e.type == kTypePci) return always();
    // There is no default case: types not named here leave the switch and go on to the ISA window
    // test.
    switch (e.type) {
        case kTypeTravetUsb:
        case kTypeGlimmetUsb:
        case kTypeTrelmUsb:
            return always();
        case kTypeIsaWp7: {
            TDevInfo* hit = samePort(e, list);
            return found(hit ? hit : memOverlap(e, list));
        }
        // These three types are tested by COM port alone, and the entry found on that port is
        // reported as the clash.
        case kTypeTravetBlue:
        case kTypeGlimmetBlue:
        case kTypeGorsandBlue: {
            TDevInfo* hit = nullptr;
            FindDevInfoComPort(e.u.blue.port, list, &hit);
            return found(hit);
        }
    }
    if (isIsaWindowCard(e.type)) return found(memOverlap(e, list));
    return {};
}

// Links the caller's own object, not a copy, so it must live as long as the list uses it. Its old
// next pointer is overwritten; the newest entry comes first.
void addFirst(TDevInfo* entry, TDevInfo** list) {
    entry->next = *list;
    *list = entry;
}

}  // namespace

// Returns 1 when the entry was linked in and 0 otherwise. As *clash is cleared first, a null there
// after a 0 means a null argument, an OS class without rules or a type refused outright.
extern "C" int32_t AddKAVO(TDevInfo* entry, TDevInfo** list, TDevInfo** clash) {
    if (clash) *clash = nullptr;
    if (entry == nullptr || list == nullptr) return 0;
    hollen::Log& log = hollen::processLog();
    TransportClass transport = transportClassOf(entry->type);
    // Handled before the OS class is looked at, so network entries can be added even on a class
    // for which the switch below returns 0.
    if (transport == kClassTcpIp || transport == kClassEther) {
        TDevInfo* hit = nullptr;
        if (FindDevInfoTarget(entry->u.net.target, entry->u.net.isName, *list, &hit)) {
            if (clash) *clash = hit;
            log.write(1, "AddKAVOnet: can't add KAVO\r\n");
            dispDevDetails(&log, 1, entry);
            log.write(1, "AddKAVOnet failed\r\n");
            return 0;
        }
        addFirst(entry, list);
        return 1;
    }
    Clash result;
    const char* name = nullptr;
    switch (hollen::osClass()) {
        case 1:
            result = clash9x(*entry, *list), name = "AddKAVO9x";
            break;
        case 2:
            result = clashNT(*entry, *list), name = "AddKAVONT";
            break;
        case 4:
            result = clash2k(*entry, *list), name = "AddKAVO2K";
            break;
        // An OS class without rules adds nothing and writes no log line.
        default:
            return 0;
    }
    if (result.refused) {
        if (clash) *clash = result.with;
        log.printf(1, "%s: can't add KAVO, KAVO already exists\r\n", name);
        dispDevDetails(&log, 1, entry);
        log.printf(1, "%s failed\r\n", name);
        return 0;
    }
    addFirst(entry, list);
    return 1;
}
