// Labels and detail lines of installed interfaces (contract in interface_label.h).
#include "interface_label.h"

#include <cstdio>

#include "corrimet_link/corrimet_link.h"
#include "hollen/hollen.h"
#include "hollen/kavo_type.h"

namespace ferrow {
namespace {

using namespace kavo;

// Turns an installed interface into the text the tree shows: one label and a list of detail lines.
// The entry's type decides both which union member may be read and which wording is used, so the
// type tests must come before any access to `u`. FormatInterfaceLabel and InterfaceDetailLines
// share the type groups below, and a new type has to be placed in both. Values that mark something
// as missing become "not available" in a label, but drop the line from the details.
template <class... Args>
std::string format(const char* pattern, Args... args) {
    char text[kLabelRoom];
    // snprintf cuts at 255 characters and still terminates, so a long target or port name cannot
    // overrun the buffer.
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

bool isPcCardOrPci(uint16_t type) {
    return isPcCard(type) || type == kTypePci;
}

// kTypeTrelmUsb is absent on purpose of the callers: it shares the USB label but gets no channel
// line.
bool isUsbWithChannels(uint16_t type) {
    return type == kTypeTravetUsb || type == kTypeGlimmetUsb || type == kTypeGorsandUsb ||
           type == kTypeRoltVciUsb;
}

// The union of these types holds a target or port, so they must not reach memoryLines, which reads
// it as memory data.
bool hasNoDetails(uint16_t type) {
    return type == kTypeNet || type == kTypeNetJ1850 || type == kTypeRoltVciNet ||
           isBluetoothType(type);
}

void memoryLines(const TDevInfo& e, std::vector<std::string>& lines) {
    const uint32_t address = e.u.dpram.memAddress, size = e.u.dpram.memSize;
    // The end shown is the last byte: address d0000h with size 2000h gives "Memory d0000h-d1fffh
    // (2000h bytes)". Size 0 is skipped, as it would put the end before the start.
    if (size != 0)
        lines.push_back(format("Memory %lxh-%lxh (%xh bytes)", (unsigned long)address,
                               (unsigned long)(address + size - 1), size));
    if (e.attribMemSize != 0)
        lines.push_back(format("Attribute Memory %lxh-%lxh (%xh bytes)",
                               (unsigned long)e.attribMemAddress,
                               (unsigned long)(e.attribMemAddress + e.attribMemSize - 1),
                               e.attribMemSize));
    if (e.irq != 0) lines.push_back(format("IRQ: %d", int(e.irq)));
}

void ioPortLine(const TDevInfo& e, std::vector<std::string>& lines) {
    if (e.ioPortBase != 0) lines.push_back(format("IO-Port: 0x%x", e.ioPortBase));
}

}  // namespace

std::string fitLabel(std::string text) {
    if (text.size() > kLabelRoom - 1) text.resize(kLabelRoom - 1);
    return text;
}

bool FormatInterfaceLabel(const TDevInfo* entry, std::string& label) {
    // `label` is left untouched when there is no entry.
    if (entry == nullptr) return false;
    const TDevInfo& e = *entry;
    const std::string name = corrimet_link::callGetKavoTypeName2(e.type);
    const char* n = name.c_str();
    const uint16_t type = e.type;
    if (isPcCardOrPci(type)) {
        const char* bus = type == kTypePci ? "PCI" : "PCMCIA";
        // -1 means no serial number. Others are padded to nine digits, so 4711 reads "000004711".
        label = e.serialNumber == -1
                    ? format("%s - %s - Serialnumber not available", n, bus)
                    : format("%s - %s - Serialnumber %09u", n, bus, uint32_t(e.serialNumber));
    } else if (type == kTypeIsaWp7) {
        label = e.ioPortBase == 0 ? format("%s - ISA - IO-Port not available", n)
                                  : format("%s - ISA - IO-Port: 0x%x", n, e.ioPortBase);
    } else if (type == kTypeNet || type == kTypeNetJ1850 || type == kTypeRoltVciNet) {
        const char* target = e.u.net.target;
        label = target == nullptr || target[0] == '\0'
                    ? format("%s - LAN/WLAN - Target not available", n)
                    : format("%s - LAN/WLAN - Target:'%s'", n, target);
    } else if (isUsbWithChannels(type) || type == kTypeTrelmUsb) {
        label = e.u.usb.serialNumber == 0xFFFFFFFFu
                    ? format("%s - USB - Serialnumber not available", n)
                    : format("%s - USB - Serialnumber %09u", n, e.u.usb.serialNumber);
    } else if (isBluetoothType(type)) {
        const char* port = e.u.blue.port;
        label = port == nullptr || port[0] == '\0'
                    ? format("%s - Bluetooth Port not available", n)
                    : format("%s - Bluetooth Port: %s - Serialnumber %09u", n, port,
                             e.u.blue.serialNumber);
    } else {
        // The other branches are cut by format(); a bare name has to be cut here.
        label = fitLabel(name);
    }
    return true;
}

std::vector<std::string> InterfaceDetailLines(const TDevInfo& e) {
    std::vector<std::string> lines;
    if (isPcCardOrPci(e.type)) {
        memoryLines(e, lines);
        ioPortLine(e, lines);
    } else if (e.type == kTypeIsaWp7) {
        // No IO-Port line here, because the ISA label already shows the port.
        memoryLines(e, lines);
    } else if (isUsbWithChannels(e.type)) {
        if (e.u.usb.channels != 0) lines.push_back(format("USB-Channels %x", e.u.usb.channels));
    } else if (!hasNoDetails(e.type) && IsKavoDPRAM(&e)) {
        memoryLines(e, lines);
        ioPortLine(e, lines);
        // Only this branch adds the serial number, since PC card, PCI and USB labels contain it.
        if (e.serialNumber != -1)
            lines.push_back(format("Serialnumber %09u", uint32_t(e.serialNumber)));
    }
    return lines;
}

}  // namespace ferrow
