/*
 * Renders a device's information record and options as an XML tree and hands back its root
 * element. The numeric codes become names through lookup functions that have a fallback text for
 * unknown values, and a small builder creates and attaches the elements. The common fields come
 * first, then the claimed addresses if the caller passed a list, and last a section that depends
 * on adapter and link. The order of the calls is the order of the elements in the result.
 */
#include "device_info_xml.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/variant.h"
#include "xml/classes.h"

namespace brastle {
namespace {

// The names also steer BuildDeviceInfoXml, which compares them to choose the adapter section, so
// changing one here means changing it there.
const char* adapterText(int32_t value) {
    switch (value) {
        case 0:
            return "WNX_DEARBORN_CCAN";
        case 1:
            return "WNX_DEARBORN_CCAN_BTS";
        case 2:
            return "WNX_RP1210";
        case 4:
            return "WNX_TESK";
        case 6:
            return "WNX_TOVRIX";
        case 7:
            return "WNX_QUORB";
        case 9:
            return "WNX_LINK_SIMULATOR";
        case 13:
            return "WNX_PEAK";
        default:
            return "DLA Not Found";
    }
}

const char* protocolText(int32_t value) {
    static constexpr const char* kNames[] = {"WNX_J1939_11",    "WNX_J1939_12",    "WNX_J1708",
                                             "WNX_J1850_CHRYS", "WNX_J1850_GM",    "WNX_J1850_FORD",
                                             "WNX_ISO11898",    "WNX_CAN_11BIT_ID"};
    // Codes 0 to 7 index the table. 8 has no name and gets the fallback, while 9 is answered
    // separately.
    if (value >= 0 && value < 8) return kNames[value];
    return value == 9 ? "NUM_DEV_PROTOCOLS" : "devProto Not Found";
}

const char* linkBaudText(int32_t value) {
    static constexpr const char* kNames[] = {"WNX_DLA_9600",  "WNX_DLA_19200", "WNX_DLA_38400",
                                             "WNX_DLA_56700", "WNX_DLA_115K",  "WNX_DLA_250K",
                                             "WNX_DLA_500K",  "WNX_DLA_1M"};
    return value >= 0 && value < 8 ? kNames[value] : "dlaBaud Not Found";
}

const char* pcBaudText(int32_t value) {
    // Index 2 is a gap held by a null pointer, so that 3 still finds WNX_PC_38400. The null is
    // turned into the fallback below.
    static constexpr const char* kNames[] = {"WNX_PC_9600",  "WNX_PC_19200", nullptr,
                                             "WNX_PC_38400", "WNX_PC_56700", "WNX_PC_115K",
                                             "WNX_PC_230K",  "WNX_PC_460K"};
    const char* name = value >= 0 && value < 8 ? kNames[value] : nullptr;
    return name ? name : "pcBaud Not Found";
}

// An adapter id of up to 10 characters (one that fills all 10 is cut there), or `none` unless
// it starts with an ASCII letter or digit.
std::string idText(const char (&id)[10], const char* none) {
    // An empty id fails here as well, since its terminator is not alphanumeric. isalnum depends on
    // the locale and may accept bytes above 127, hence the second test.
    if (!std::isalnum(static_cast<unsigned char>(id[0])) ||
        static_cast<unsigned char>(id[0]) > 127) {
        return none;
    }
    size_t length = 0;
    while (length < sizeof id && id[length]) ++length;
    return std::string(id, length);
}

// The format must take exactly one unsigned value. With "%02x" 5 becomes "05", with the default it
// stays "5"; eight digits fit the buffer easily.
std::string hex(uint32_t value, const char* format = "%x") {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Holds the document without counting it, so a builder must not outlive the pointer it was made
// from.
class Builder {
  public:
    explicit Builder(IXMLDOMDocument* document) : document_(document) {}

    // Gives null when the element could not be created. The result of appendChild is not looked
    // at.
    com::Ptr<IXMLDOMElement> add(IXMLDOMElement* parent, const char* name) {
        com::Ptr<IXMLDOMElement> element;
        document_->createElement(com::Bstr(name), element.put());
        com::Ptr<IXMLDOMNode> added;
        if (element) parent->appendChild(element.as<IXMLDOMNode>().get(), added.put());
        return element;
    }
    // Adds the element first and then its text as a child node. It returns nothing, so a caller
    // that needs the element has to fetch it from the parent.
    void add(IXMLDOMElement* parent, const char* name, const std::string& text) {
        com::Ptr<IXMLDOMElement> element = add(parent, name);
        if (!element) return;
        com::Ptr<IXMLDOMText> node;
        document_->createTextNode(com::Bstr(text), node.put());
        com::Ptr<IXMLDOMNode> added;
        if (node) element->appendChild(node.as<IXMLDOMNode>().get(), added.put());
    }

  private:
    IXMLDOMDocument* document_;
};

// A null option string becomes empty text, because std::string must not be built from a null
// pointer.
std::string text(const char* value) {
    return value ? value : "";
}

}  // namespace

HRESULT BuildDeviceInfoXml(const wnxDeviceInfoRecord& info, const wnxDeviceOptions& options,
                           com::Ptr<IXMLDOMElement>& root,
                           const std::vector<vRemoteDevices>* claimed) {
    // Cleared first, so a caller that gets an early failure is not left with the root of a
    // previous call.
    root = nullptr;
    com::Ptr<IXMLDOMDocument> document;
    const HRESULT created = com::createInstance(xml::CLSID_DOMDocument, document);
    if (FAILED(created) || !document) return FAILED(created) ? created : E_FAIL;
    // Loading must be synchronous: the document element is asked for right after loadXML.
    document->put_async(VARIANT_FALSE);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    document->loadXML(
        com::Bstr("<?xml version='1.0' standalone='no' ?><wnxDeviceInfo></wnxDeviceInfo>"),
        &loaded);
    document->get_documentElement(root.put());
    // Stands in for a test of the load result, as a text that did not load yields no document
    // element.
    if (!root) return E_FAIL;

    Builder b(document.get());
    // The cast keeps the low 16 bits, so a port of -1 is written as 65535.
    b.add(root.get(), "pcPort", std::to_string(static_cast<uint16_t>(info.port)));
    b.add(root.get(), "dlaType", adapterText(info.dlaType));
    b.add(root.get(), "dlaChannel", std::to_string(info.dlaChannel));
    b.add(root.get(), "DPAhardwareId", idText(info.hardwareId, "NA"));
    b.add(root.get(), "DPAfirmwareId", idText(info.firmwareId, "NA"));
    b.add(root.get(), "DPAdriverId", idText(info.driverId, "UNKNOWN"));
    b.add(root.get(), "devProtocol", protocolText(info.linkProtocol));
    b.add(root.get(), "dlaBaud", linkBaudText(info.dlaBaud));
    b.add(root.get(), "irq", std::to_string(info.irq & 0xFF));
    b.add(root.get(), "pcBaud", pcBaudText(info.pcBaud));
    b.add(root.get(), "pcPortAddr", std::to_string(info.pcPortAddr));
    b.add(root.get(), "memAddr", hex(info.pcMemAddr));
    b.add(root.get(), "password", "");
    b.add(root.get(), "localAddress", hex(info.localAddress));
    b.add(root.get(), "remoteAddress", hex(info.remoteAddress));

    // A null pointer leaves the list element out altogether, whereas an empty list writes it
    // without children.
    if (claimed) {
        com::Ptr<IXMLDOMElement> list = b.add(root.get(), "RemoteAddressesClaimed");
        for (const vRemoteDevices& module : *claimed) {
            if (!list) break;
            b.add(list.get(), "AddressClaimed", hex(module.address, "%02x"));
            com::Ptr<IXMLDOMNode> last;
            // The element just added is the last child, and it is fetched back to receive the name
            // attribute.
            list->get_lastChild(last.put());
            com::Ptr<IXMLDOMElement> element = last ? last.as<IXMLDOMElement>() : nullptr;
            if (element) {
                element->setAttribute(com::Bstr("ClaimName"), com::Variant(module.name).get());
            }
        }
    }

    com::Ptr<IXMLDOMElement> protocolSpec = b.add(root.get(), "ProtocolSpec");
    // Without this section the elements written so far still count as success.
    if (!protocolSpec) return created;
    const std::string adapter = adapterText(info.dlaType);
    if (adapter == "WNX_LINK_SIMULATOR") {
        com::Ptr<IXMLDOMElement> simulator =
            b.add(b.add(protocolSpec.get(), "DevDLAOpts").get(), "linkSimulator");
        b.add(simulator.get(), "scriptFile", text(options.name));
    } else if (adapter == "WNX_RP1210") {
        com::Ptr<IXMLDOMElement> rp1210 = b.add(b.add(protocolSpec.get(), "DevDLAOpts").get(), "RP1210");
        b.add(rp1210.get(), "DLL_Name", text(options.name));
        b.add(rp1210.get(), "Protocol", text(options.protocolString));
    }
    // Written for any link, but filled only for WNX_J1939_11 and WNX_J1708; with another link it
    // stays empty.
    com::Ptr<IXMLDOMElement> protocol = b.add(protocolSpec.get(), "DevProtocolOpts");
    if (info.linkProtocol == WNX_J1939_11) {
        com::Ptr<IXMLDOMElement> j1939 = b.add(protocol.get(), "J1939");
        // These addresses come from the options, while localAddress and remoteAddress above come
        // from the information record, so the two pairs can differ.
        b.add(j1939.get(), "localAddr1939", hex(options.localAddress, "%02x"));
        b.add(j1939.get(), "remoteAddr1939", hex(options.remoteAddress, "%02x"));
    } else if (info.linkProtocol == WNX_J1708) {
        com::Ptr<IXMLDOMElement> j1708 = b.add(protocol.get(), "J1708");
        b.add(j1708.get(), "localAddr1708", hex(options.j1708.localMid, "%02x"));
        b.add(j1708.get(), "remoteAddr1708", hex(options.j1708.remoteMid, "%02x"));
    }
    return created;
}

}  // namespace brastle
