// Virtual names (the unique key of an installed interface, made from its type and identity)
// and default alternative names (what is shown until the user chooses a name).
#include <cstdio>

#include "corrimet_link/corrimet_link.h"
#include "empty_text.h"
#include "hollen/hollen.h"
#include "hollen/kavo_type.h"
#include "hollen/log.h"

namespace {

using namespace kavo;
using corrimet_link::callAllocCopy;
using hollen::isEmpty;

// The virtual name of the entry into buffer; false (with the log line) when none can be made.
bool formatVirtName(const TDevInfo& e, char (&buffer)[256]) {
    hollen::Log& log = hollen::processLog();
    // Pads the number to nine digits: serial 1234 with "KC_%09u" gives KC_000001234. A longer
    // number is not cut. The value 0xFFFFFFFF is only logged; the name is still made, with
    // 4294967295 in it, and the caller gets true.
    auto serial = [&](const char* format, uint32_t value) {
        if (value == 0xFFFFFFFFu) log.write(1, "CreateVirtName failed: serialNumber is BAD\r\n");
        std::snprintf(buffer, sizeof buffer, format, value);
        return true;
    };
    // The make flag decides what a missing value does. With false, as for the network types, there
    // is no name and the entry is refused. With true, as for the Blue types, the line is logged
    // and the bare prefix, such as "KBLUE_", becomes the name.
    auto text = [&](const char* format, const char* value, const char* badMessage, bool make) {
        if (isEmpty(value)) {
            log.write(1, badMessage);
            if (!make) return false;
        }
        // A null value gets here only when make is true. It is replaced by an empty text because
        // printing a null pointer with %s is undefined. The size limit cuts a long value so that
        // the name and its terminator fit into the 256 bytes.
        std::snprintf(buffer, sizeof buffer, format, value ? value : "");
        return true;
    };
    // These types carry no identity in the name, so two entries of the same type get the same
    // virtual name.
    auto fixed = [&](const char* name) {
        std::snprintf(buffer, sizeof buffer, "%s", name);
        return true;
    };
    const char* badTarget = "CreateVirtName failed: target is BAD\r\n";
    const char* badPort = "CreateVirtName failed: serialNumber is BAD\r\n";
    // The type decides which identity field is read, so it must be set before a name is asked for.
    // Each case returns by itself; only a type without a case reaches the log line below the
    // switch.
    switch (e.type) {
        case kTypePcCard:
            // The cast turns a serial number of -1 into 0xFFFFFFFF, the value that the helper
            // reports as bad.
            return serial("KC_%09u", static_cast<uint32_t>(e.serialNumber));
        case kTypePcCardC:
            return serial("KCC_%09u", static_cast<uint32_t>(e.serialNumber));
        case kTypePcCardCSja:
            return serial("KCSJA_%09u", static_cast<uint32_t>(e.serialNumber));
        case kTypePcCard2:
            return serial("KC2_%09u", static_cast<uint32_t>(e.serialNumber));
        case kTypePci:
            return serial("KPCI_%09u", static_cast<uint32_t>(e.serialNumber));
        case kTypeIsaWp7:
            // The port base is the identity here, and 0 means that none is set. It is printed in
            // hex without padding, so 0x240 gives KWP7_240.
            if (e.ioPortBase == 0) {
                log.write(1, "CreateVirtName failed: ioPortBase is BAD\r\n");
                return false;
            }
            std::snprintf(buffer, sizeof buffer, "KWP7_%x", e.ioPortBase);
            return true;
        case kTypeNet:
            return text("KNET_%s", e.u.net.target, badTarget, false);
        case kTypeNetJ1850:
            return text("KNETJ1850_%s", e.u.net.target, badTarget, false);
        case kTypeRoltVciNet:
            return text("KTCP_%s", e.u.net.target, badTarget, false);
        case kTypeTravetUsb:
            return serial("KUSB_%09u", e.u.usb.serialNumber);
        case kTypeGlimmetUsb:
            return serial("KBLUE_USB_%09u", e.u.usb.serialNumber);
        case kTypeTrelmUsb:
            return serial("KTRLM_%09u", e.u.usb.serialNumber);
        case kTypeGorsandUsb:
            return serial("KAVOGorsand_USB_%09u", e.u.usb.serialNumber);
        case kTypeRoltVciUsb:
            return serial("VCI_USB_%09u", e.u.usb.serialNumber);
        case kTypeTravetBlue:
            return text("KUSB_BLUE_%s", e.u.blue.port, badPort, true);
        case kTypeGlimmetBlue:
            return text("KBLUE_%s", e.u.blue.port, badPort, true);
        case kTypeGorsandBlue:
            return text("KAVOGorsand_%s", e.u.blue.port, badPort, true);
        case kTypeIsaJorvastOsper:
            return fixed("KJORVAST_OSPER");
        case kTypeIsaJorvastRolt:
            return fixed("KJORVAST_ROLT");
        case kTypeIsaDrumeth:
            return fixed("KDrumeth");
        case kTypeIsaFelwick:
            return fixed("KFelwick");
    }
    log.write(1, "CreateVirtName failed: kavo type is BAD\r\n");
    return false;
}

// The default alternative name: one blank for the types the user tells apart by their
// identity, the type's display name for the rest. nullptr (with the log line) when the
// identity is missing.
const char* defaultAltName(const TDevInfo& e) {
    // The result is a literal or the pointer from the type name lookup, never a fresh copy, so it
    // must not be freed. CreateAltName makes the copy that is handed out.
    hollen::Log& log = hollen::processLog();
    switch (e.type) {
        case kTypePcCard:
        case kTypePcCardC:
        case kTypePcCardCSja:
        case kTypePcCard2:
        case kTypePci:
        case kTypeTrelmUsb:
            // As for the virtual name, a bad serial number is logged but does not stop the entry
            // from getting its name. A missing port base, target or port does.
            if (e.serialNumber == -1) log.write(1, "CreateAltName failed: serialNumber is BAD\r\n");
            return " ";
        case kTypeIsaWp7:
            if (e.ioPortBase != 0) return " ";
            log.write(1, "CreateAltName failed: ioPortBase is BAD\r\n");
            return nullptr;
        case kTypeNet:
        case kTypeNetJ1850:
        case kTypeRoltVciNet:
            if (!isEmpty(e.u.net.target)) return " ";
            log.write(1, "CreateAltName failed: target is BAD\r\n");
            return nullptr;
        case kTypeTravetUsb:
        case kTypeGlimmetUsb:
        case kTypeGorsandUsb:
        case kTypeRoltVciUsb:
            if (e.u.usb.serialNumber == 0xFFFFFFFFu)
                log.write(1, "CreateAltName failed: serialNumber is BAD\r\n");
            return " ";
        case kTypeTravetBlue:
        case kTypeGlimmetBlue:
        case kTypeGorsandBlue:
            if (!isEmpty(e.u.blue.port)) return " ";
            log.write(1, "CreateAltName failed: port is BAD\r\n");
            return nullptr;
        // Takes the ISA types with a fixed virtual name and also any type code not listed above.
        // If the lookup gives nullptr, CreateAltName returns 0 without a log line of its own.
        default:
            return corrimet_link::callGetKavoTypeName2(e.type);
    }
}

}  // namespace

// Builds the name in a local buffer and hands out a heap copy that the caller owns. Returns 1 on
// success, else 0. The type and the identity field that belongs to it must be filled in first, as
// readNetIni does before its call.
extern "C" int32_t CreateVirtName(const TDevInfo* entry, char** name) {
    hollen::Log& log = hollen::processLog();
    if (entry == nullptr) {
        log.write(1, "CreateVirtName failed: pDevInfo is NULL\r\n");
        return 0;
    }
    char buffer[256];
    // The null test comes first, so nothing is formatted or logged when there is no place for the
    // result. The buffer is copied only after formatting succeeded, since it is uninitialised
    // until then.
    if (name == nullptr || !formatVirtName(*entry, buffer)) return 0;
    if (!callAllocCopy(name, buffer)) {
        log.write(1, "CreateVirtName failed\r\n");
        return 0;
    }
    return 1;
}

// Works like CreateVirtName, but copies the text chosen by defaultAltName. The caller owns the
// copy.
extern "C" int32_t CreateAltName(const TDevInfo* entry, char** name) {
    hollen::Log& log = hollen::processLog();
    if (entry == nullptr) {
        log.write(1, "CreateAltName failed: pDevInfo is NULL\r\n");
        return 0;
    }
    const char* text = defaultAltName(*entry);
    // The text is chosen before name is tested, so a missing identity is logged even when name is
    // null.
    if (text == nullptr || name == nullptr) return 0;
    if (!callAllocCopy(name, text)) {
        log.write(1, "CreateAltName failed\r\n");
        return 0;
    }
    return 1;
}
