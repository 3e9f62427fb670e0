// The texts Tillen shows for an installed interface (interface_texts.h).
#include "interface_texts.h"

#include <cstdio>

#include "base/text.h"
#include "corrimet_link/corrimet_link.h"

namespace tillen {
namespace {

// Groups the type numbers by the field that identifies the interface, so that both identification
// texts and the twin test read the fields belonging to the type. A type missing from kindOf
// becomes other, for which the assignment dialog offers no applications.
enum class Kind { card, ioPort, network, usb, bluetooth, noId, other };

Kind kindOf(uint16_t type) {
    switch (type) {
        case 0x101:
        case 0x102:
        case 0x104:
        case 0x105:
        case 0x140:
            return Kind::card;
        case 0x120:
            return Kind::ioPort;
        case 0x130:
        case 0x131:
        case 0x231:
            return Kind::network;
        case 0x150:
        case 0x160:
        case 0x210:
        case 0x220:
        case 0x230:
            return Kind::usb;
        case 0x151:
        case 0x161:
        case 0x221:
            return Kind::bluetooth;
        case 0x200:
        case 0x201:
        case 0x203:
        case 0x204:
            // The main list shows "---" for these as for unknown types, but the dialog shows "No
            // Id" and still offers the applications.
            return Kind::noId;
        default:
            return Kind::other;
    }
}

constexpr uint32_t kNoSerialNumber = 0xFFFFFFFF;

// printf into a text; the formats are this file's own constants.
template <class... Args>
std::string format(const char* pattern, Args... args) {
    // snprintf cuts a longer result to 511 characters and the terminating null, so a long target
    // or port name is shortened and does not overrun the buffer.
    char text[512];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

bool empty(const char* text) {
    // The null test makes null count as empty whatever the library call answers, so callers may
    // pass a text found not empty to %s.
    return corrimet_link::callIsPSZEmptyOrNULL(text) != 0 || text == nullptr;
}

const char* interfaceType(uint16_t type) {
    return corrimet_link::callGetKavoInterfaceType(type);
}

}  // namespace

// Tests the identifying value before formatting it. Serial numbers are padded to nine digits, so
// 4711 reads "000004711"; an I/O port is lower-case hexadecimal without padding, so 0x240 reads
// "0x240".
std::string identificationColumn(const TDevInfo& e) {
    switch (kindOf(e.type)) {
        case Kind::card:
            // The cast lets a serial number held as -1 match 0xFFFFFFFF.
            if (uint32_t(e.serialNumber) == kNoSerialNumber) return "Serialnumber not available";
            return format("%s - Serialnumber %09u", interfaceType(e.type),
                          uint32_t(e.serialNumber));
        case Kind::ioPort:
            if (e.ioPortBase == 0) return "IoPort not available";
            return format("%s - IO-Port: 0x%x", interfaceType(e.type), e.ioPortBase);
        case Kind::network:
            if (empty(e.u.net.target)) return "Target not available";
            return format("%s - Target: %s", interfaceType(e.type), e.u.net.target);
        case Kind::usb:
            if (e.u.usb.serialNumber == kNoSerialNumber) return "Serialnumber not available";
            return format("%s - Serialnumber %09u", interfaceType(e.type), e.u.usb.serialNumber);
        case Kind::bluetooth:
            if (empty(e.u.blue.port)) return "ComPort not available";
            return format("%s: %s - Serialnumber %09u", interfaceType(e.type), e.u.blue.port,
                          e.u.blue.serialNumber);
        default:
            return "---";
    }
}

// Uses the same tests as identificationColumn, but also decides what may be assigned. A card or
// USB interface without a serial number keeps missing at false and can still get applications; a
// missing port, target or COM port sets it to true.
Identification dialogIdentification(const TDevInfo& e) {
    switch (kindOf(e.type)) {
        case Kind::card:
            if (uint32_t(e.serialNumber) == kNoSerialNumber) return {"Serialnumber not available"};
            return {format("Serialnumber %09u", uint32_t(e.serialNumber))};
        case Kind::ioPort:
            if (e.ioPortBase == 0) return {"IoPort not available", true};
            return {format("IO-Port 0x%x", e.ioPortBase)};
        case Kind::network:
            if (empty(e.u.net.target)) return {"Target not available", true};
            return {format("Target '%s'", e.u.net.target)};
        case Kind::usb:
            if (e.u.usb.serialNumber == kNoSerialNumber) return {"Serialnumber not available"};
            return {format("Serialnumber %09u", e.u.usb.serialNumber)};
        case Kind::bluetooth:
            if (empty(e.u.blue.port)) return {"ComPort not available", true};
            return {format("ComPort '%s'", e.u.blue.port)};
        case Kind::noId:
            return {"No Id"};
        default:
            return {"---", true};
    }
}

std::string applicationColumn(const TDevInfo& entry, TKavoSWConfig& config,
                              const DabbrelCalls& dabbrel) {
    if (empty(entry.virtName)) return {};
    std::string text;
    const TKavoMap* first = config.mapIni ? config.mapIni->maps : nullptr;
    for (const TKavoMap* map = first; map; map = map->next) {
        // The default map ("*", "*") carries "*" as its device and does not match an ordinary
        // virtual name. An interface covered by that map alone therefore reads "not assigned".
        if (empty(map->device) || !base::ansiEqualNoCase(map->device, entry.virtName)) continue;
        const char* unitName = map->unit ? map->unit : "";
        if (base::ansiEqualNoCase(unitName, "*")) {
            // Replaces the units gathered so far: the maps (A, K) and (*, K) give just "All
            // applications" for K.
            text = "All applications";
            break;
        }
        TUnitSect* unit = nullptr;
        std::string piece;
        // Without a device configuration no unit can be looked up, so each map of a single unit
        // reads "Bad unit".
        if (!config.devIni || dabbrel.findUnit(config.devIni, unitName, &unit) == 0 || !unit)
            piece = "Bad unit";
        else if (empty(unit->application))
            piece = "Unit " + std::string(unit->name ? unit->name : "");
        else
            piece = unit->application;
        // No piece is empty, so an empty text means that no map has matched yet. Two matches give
        // "Unit A, Unit B", and no match ends in "not assigned" below.
        text += text.empty() ? piece : ", " + piece;
    }
    return text.empty() ? "not assigned" : text;
}

bool isListedTwin(const TDevInfo& entry, const HollenCalls& hollen) {
    // The kind is tested first because u.blue is read only for Bluetooth types. If the library
    // lacks the lookup function, no entry counts as a twin.
    if (kindOf(entry.type) != Kind::bluetooth || hollen.findDuplicateSerNo == nullptr) return false;
    return hollen.findDuplicateSerNo(entry.type, entry.u.blue.serialNumber) != 0;
}

}  // namespace tillen
