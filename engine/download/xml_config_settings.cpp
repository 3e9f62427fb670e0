// The configuration texts and the session dictionary of the Wend 4.5 path.
#include "download/xml_config_settings.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "base/text.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/variant.h"
#include "download/calibration_settings.h"
#include "download/logger.h"
#include "traced_steps.h"

namespace download {
namespace {

// Builds the configuration texts and the session dictionary from constant templates and the values
// in settings_. Two of the text getters share one path: BuildDocumentText parses a template, lets
// an update method write the settings into the DOM and returns the document's XML. The dictionary
// comes from the same session rows, with each hex text converted to bytes under its numeric id.
// Failures travel as exceptions inside runTracedSteps and end in Trace, which collects them in
// errorTexts_; each getter clears that list first, and an empty result means failure. ParamDataOf
// decides for both paths which session values the settings replace.
constexpr uint32_t kParamPassword = 0x01002229;
constexpr uint32_t kParamToolVersion = 0x0100222C;
constexpr uint32_t kParamToolInstance = 0x0100222D;

constexpr int32_t kTraceDictionary = 49;
constexpr int32_t kTraceJob = 50;
constexpr int32_t kTraceDevice = 51;

constexpr char kSessionLevelTemplate[] =
    "<VornSessionConfiguration> <EncryptionLevel>0</EncryptionLevel> "
    "</VornSessionConfiguration>";
// The empty protocol element is where UpdateDeviceXMLNode hangs the protocol and adapter elements.
// The destination address stays 00 unless the settings hold an application remote address.
constexpr char kDeviceTemplate[] =
    " <wnxDeviceConfiguration>  <protocol>  </protocol>  <sourceDestinationAddress>    "
    "<sourceAddress>F9</sourceAddress>    <destinationAddress>00</destinationAddress>  "
    "</sourceDestinationAddress> </wnxDeviceConfiguration>";

// One session parameter of both templates. The id is hex text that builderParamId reads back as a
// number, so 01002229 meets kParamPassword; the comment goes only into the session template.
struct SessionParamRow {
    const char* comment;
    const char* id;
    const char* data;  // null: the master password
};
// The data of the password, tool version and tool instance rows are starting values that
// ParamDataOf replaces with the settings' own; the other three rows are used as they stand. Data
// must have an even number of digits, or ConvertHexStringToByteArray rejects it.
constexpr SessionParamRow kSessionParamRows[] = {
    {"password_type = MASTER_PASSWORD", "01002228", "01"},
    {"password = master password", "01002229", nullptr},
    {"tool_family = PRODUCTION", "0100222A", "02"},
    {"tool_id = Pellar", "0100222B", "000F"},
    {"tool_version = 01000000", "0100222C", "01000000"},
    {"tool_instance = 010001000100", "0100222D", "010001000100"},
};

struct ProductRow {
    uint16_t ecmType;
    const char16_t* productId;
};
// ProductIdOf searches from the top, so the order is free while each type appears once. Two types
// may share an id, as 291 and 292 both give W3J.
constexpr ProductRow kProductRows[] = {
    {105, u"Q4M"}, {106, u"Q4N"}, {125, u"Q4J"}, {135, u"Q4K"}, {250, u"X5R"}, {260, u"V7T"},
    {270, u"V8T"}, {280, u"W3K"}, {290, u"W3M"}, {291, u"W3J"}, {292, u"W3J"}, {300, u"W3L"},
    {301, u"W3S"}, {302, u"W3S"}, {330, u"Q4T"}, {340, u"Q4X"}, {365, u"Q4Y"}, {370, u"W3Y"},
    {371, u"W3N"}, {375, u"Q6C"}, {380, u"Q6D"}, {390, u"Q6F"}, {391, u"Q6G"}, {400, u"Q6G"},
    {410, u"Q6H"}, {420, u"Q6K"}, {430, u"Q6M"}, {440, u"Q6N"},
};

// A failing DOM or dictionary call raises its error, as the operations catch it.
void checkBuilderCall(HRESULT hr) {
    if (FAILED(hr)) throw com::ComError::fromThread(hr);
}

// Gives an empty pointer when the document cannot be created, so the caller can raise its own
// text. Loading is set to synchronous, because the tree is read right after the load.
com::Ptr<IXMLDOMDocument> newBuilderDocument() {
    com::Ptr<IXMLDOMDocument> document;
    if (FAILED(com::createInstance("MSXML2.DOMDocument", document))) return {};
    checkBuilderCall(document->put_async(VARIANT_FALSE));
    return document;
}

// Malformed text does not throw: loadXML then answers S_FALSE, which is no failure code, and the
// flag stays false.
bool loadBuilderTemplate(IXMLDOMDocument* document, const std::string& text) {
    VARIANT_BOOL loaded = VARIANT_FALSE;
    checkBuilderCall(document->loadXML(com::Bstr(text), &loaded));
    return loaded == VARIANT_TRUE;
}

// A path without a match gives an empty pointer and no exception, because selectSingleNode answers
// S_FALSE. Each caller has to test the result.
com::Ptr<IXMLDOMNode> builderChild(IXMLDOMNode* parent, std::u16string_view path) {
    com::Ptr<IXMLDOMNode> node;
    checkBuilderCall(parent->selectSingleNode(com::Bstr(path), node.put()));
    return node;
}

std::string builderNodeText(IXMLDOMNode* node) {
    com::Bstr text;
    checkBuilderCall(node->get_text(text.out()));
    return text.ansi();
}

std::string builderDocumentXml(IXMLDOMDocument* document) {
    com::Bstr xml;
    checkBuilderCall(document->get_xml(xml.out()));
    return xml.ansi();
}

uint32_t builderParamId(IXMLDOMNode* param) {
    com::Ptr<IXMLDOMNode> id = builderChild(param, u"ParamID");
    if (!id) throw com::ComError(E_POINTER);
    return uint32_t(std::strtoul(builderNodeText(id.get()).c_str(), nullptr, 16));
}

// Makes element `name`, gives it `text` when not null and appends it to `parent`.
com::Ptr<IXMLDOMElement> appendBuilderElement(IXMLDOMDocument* document, IXMLDOMNode* parent,
                                              const char* name, const std::string* text,
                                              const char* failure) {
    com::Ptr<IXMLDOMElement> element;
    if (FAILED(document->createElement(com::Bstr(name), element.put())) || !element)
        throw TracedStepFailed{failure};
    if (text) checkBuilderCall(element->put_text(com::Bstr(*text)));
    // Without a parent the element is returned detached; UpdateDeviceXMLNode uses this to finish a
    // branch before hanging it into the document.
    if (parent) {
        com::Ptr<IXMLDOMNode> appended;
        checkBuilderCall(parent->appendChild(element.get(), appended.put()));
    }
    return element;
}

// The index is the settings' choice, not a rate. An index outside 0 to 7 falls back to 115K Baud,
// the text of index 5.
const char* pcBaudRateText(int32_t index) {
    static constexpr const char* kTexts[] = {"9600 Baud",  "19200 Baud", "28800 Baud", "38400 Baud",
                                             "56700 Baud", "115K Baud",  "230K Baud",  "460K Baud"};
    return index >= 0 && index < 8 ? kTexts[index] : "115K Baud";
}

// A different scale from pcBaudRateText: index 2 means 38400 Baud here and 28800 Baud there, so
// the two indexes cannot be exchanged. The fallback is again the text of index 5.
const char* adapterBaudRateText(int32_t index) {
    static constexpr const char* kTexts[] = {"9600 Baud", "19200 Baud", "38400 Baud", "56700 Baud",
                                             "115K Baud", "250K Baud",  "500K Baud",  "1M Baud"};
    return index >= 0 && index < 8 ? kTexts[index] : "250K Baud";
}

}  // namespace

std::string CXMLConfigSettings::EncodeAsHex(std::string_view text) {
    std::string hex;
    char digits[16];
    for (char c : text) {
        std::snprintf(digits, sizeof digits, "%x", uint32_t(int32_t(int8_t(c))));
        hex += digits;
    }
    return hex;
}

void CXMLConfigSettings::PadHex(std::string& text) {
    if (text.size() > 11) return;
    // Adds pairs of zeros until an even-length text has 12 digits, the hex form of six bytes. With
    // 8 digits, (11 - 8) / 2 + 1 = 2 pairs are added; an empty text gets 6 pairs, and 12 or more
    // digits are left alone.
    const size_t pairs = (11 - text.size()) / 2 + 1;
    for (size_t i = 0; i < pairs; ++i) text += "00";
}

// Takes two digits per byte, so 000F becomes the bytes 0 and 15. An odd number of digits gives
// null, while an empty text gives an array of no bytes, which is not a failure.
std::unique_ptr<util::ByteArrayValue> CXMLConfigSettings::ConvertHexStringToByteArray(BSTR hex) {
    const std::string text = com::bstrToAnsi(hex);
    if (text.size() % 2 != 0) return nullptr;
    std::vector<uint8_t> bytes(text.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const std::string pair = text.substr(2 * i, 2);
        bytes[i] = uint8_t(std::strtol(pair.c_str(), nullptr, 16));
    }
    return std::make_unique<util::ByteArrayValue>(uint32_t(bytes.size()), bytes.data());
}

// Type 280 gives W3K. An unlisted type gives an empty text, which UpdateYorlXMLNode writes over
// the template's product id.
std::u16string CXMLConfigSettings::ProductIdOf(uint16_t ecmType) {
    for (const ProductRow& row : kProductRows)
        if (row.ecmType == ecmType) return row.productId;
    return {};
}

// Four characters such as abcd encode to 8 digits and are padded to 616263640000; the templates
// carry the default password without this padding.
std::string CXMLConfigSettings::PasswordData() const {
    std::string data = EncodeAsHex(settings_->GetPassword());
    PadHex(data);
    return data;
}

std::string CXMLConfigSettings::ToolVersionData() const {
    return settings_->GetSoftwareSerialNumber().substr(0, 8);
}

// The prefix adds two zero bytes, so a serial number of 8 digits gives 12, the length of the
// template's value.
std::string CXMLConfigSettings::ToolInstanceData() const {
    return "0000" + settings_->GetToolSerialNumber();
}

// Both the dictionary and the job text draw the password, tool version and tool instance from
// here, which keeps the two in step.
std::string CXMLConfigSettings::ParamDataOf(uint32_t id, const std::string& templateData) const {
    switch (id) {
        case kParamPassword:
            return PasswordData();
        case kParamToolVersion:
            return ToolVersionData();
        case kParamToolInstance:
            return ToolInstanceData();
        default:
            return templateData;
    }
}

// The hex digits and the table texts hold no XML markup characters, so they are joined in without
// escaping. A new row has to keep its comment and data free of such characters too.
std::string CXMLConfigSettings::SessionTemplate() const {
    const std::string master = EncodeAsHex(settings_->GetDefaultPassword());
    std::string text = "<SessionContextData> ";
    for (const SessionParamRow& row : kSessionParamRows) {
        text += "<SessionParam> <ParamComment>" + std::string(row.comment) +
                "</ParamComment> <ParamID>" + row.id + "</ParamID> <ParamData>" +
                (row.data ? row.data : master) + "</ParamData> </SessionParam> ";
    }
    return text + "</SessionContextData>";
}

// UpdateYorlXMLNode finds its places in this text by element name and, for the processes, by
// attribute position: ProcessName has to stay first and Enable second. The product id, the Enable
// values and three of the session values are starting values.
std::string CXMLConfigSettings::JobTemplate() const {
    const std::string master = EncodeAsHex(settings_->GetDefaultPassword());
    std::string text =
        "<YORL> <WendVersion>Wend45</WendVersion> <ProductID>X5R</ProductID> "
        "<ReconnectTimeout>10.5</ReconnectTimeout> <Processes> "
        "<Process ProcessName=\"SaveAndRestore\" Enable=\"0\"/> "
        "<Process ProcessName=\"DataPlate\" Enable=\"0\"/> "
        "<Process ProcessName=\"ClearAuditTrail\" Enable=\"0\"/> "
        "<Process ProcessName=\"SecureModule\" Enable=\"0\"/> "
        "<Process ProcessName=\"CalibrationCheck\" Enable=\"1\"/> </Processes> "
        "<CommandConfiguration> <StopBroadcast timeout=\"10\" retries=\"3\"/> "
        "<RunBootLoader timeout=\"50\" retries=\"2\"/> "
        "<ERASE_DEF_CAL timeout=\"110\" retries=\"2\"/> </CommandConfiguration> "
        "<SessionContextData> ";
    for (const SessionParamRow& row : kSessionParamRows) {
        text += "<SessionParam> <ParamID>" + std::string(row.id) + "</ParamID> <ParamData>" +
                (row.data ? row.data : master) + "</ParamData> </SessionParam> ";
    }
    return text +
           "</SessionContextData> <VornSessionConfiguration> <EncryptionLevel>0</EncryptionLevel> "
           "</VornSessionConfiguration> <UpdateStatusTimeout>8.0</UpdateStatusTimeout> </YORL>";
}

void CXMLConfigSettings::Trace(int32_t code, const std::string& text) {
    // When an update method fails, its own text is added first and BuildDocumentText adds a second
    // one for the enclosing step, so the list runs from the detail to the summary.
    errorTexts_.push_back(text);
    if (calibrator_) calibrator_->Log(1, code, text);
}

com::Ptr<IQzDictionary> CXMLConfigSettings::GetToolContextDictionary() {
    errorTexts_.clear();
    std::string error = "CXMLConfigSettings:GetToolContextDictionary: ";
    // Declared outside the steps so that it outlives them; if a step fails, the partly filled
    // dictionary is let go and the caller gets an empty pointer.
    com::Ptr<IQzDictionary> dictionary;
    const bool built = runTracedSteps(error, true, [&] {
        com::Ptr<IXMLDOMDocument> document = newBuilderDocument();
        if (!document) throw TracedStepFailed{"Failed to create XML DOMDocument."};
        if (FAILED(com::createInstance("Halvard.Dictionary", dictionary)))
            throw TracedStepFailed{"Failed to create Halvard.Dictionary."};
        // The template holds the master password: its text stays out of the error.
        if (!loadBuilderTemplate(document.get(), SessionTemplate()))
            throw TracedStepFailed{"Failed to load the xml string ."};
        com::Ptr<IXMLDOMElement> root;
        checkBuilderCall(document->get_documentElement(root.put()));
        if (!root) throw com::ComError(E_POINTER);
        com::Ptr<IXMLDOMNode> param;
        // The document drops blank text between elements by default, so the children are the
        // SessionParam elements alone and the loop need not test node types.
        checkBuilderCall(root->get_firstChild(param.put()));
        while (param) {
            const uint32_t id = builderParamId(param.get());
            std::string templateData;
            if (com::Ptr<IXMLDOMNode> data = builderChild(param.get(), u"ParamData"))
                templateData = builderNodeText(data.get());
            auto bytes = ConvertHexStringToByteArray(com::Bstr(ParamDataOf(id, templateData)));
            if (!bytes)
                throw TracedStepFailed{"Failed to convert the parameter data to byte array."};
            com::Variant key{int32_t(id)};
            checkBuilderCall(dictionary->Add(key.ptr(), bytes->variant()));
            com::Ptr<IXMLDOMNode> next;
            checkBuilderCall(param->get_nextSibling(next.put()));
            param = std::move(next);
        }
    });
    if (built) return dictionary;
    Trace(kTraceDictionary, error);
    return {};
}

std::string CXMLConfigSettings::GetSessionConfigLevel() {
    errorTexts_.clear();
    return kSessionLevelTemplate;
}

std::string CXMLConfigSettings::GetBrastleCofig() {
    errorTexts_.clear();
    return BuildDocumentText("CXMLConfigSettings:GetBrastleCofig: ", kDeviceTemplate,
                             "Failed to load the xml string- ",
                             &CXMLConfigSettings::UpdateDeviceXMLNode,
                             "Failed to update the device control configuration according to "
                             "the communication settings",
                             kTraceDevice);
}

// The update method is passed as a member pointer, so the device and job texts share the create,
// load and report steps. The XML is read last, and a partly updated document is never returned.
std::string CXMLConfigSettings::BuildDocumentText(std::string error, const std::string& text,
                                                  const char* loadFailure, Update update,
                                                  const char* updateFailure, int32_t traceCode) {
    std::string xml;
    const bool built = runTracedSteps(error, false, [&] {
        com::Ptr<IXMLDOMDocument> document = newBuilderDocument();
        if (!document) throw TracedStepFailed{"Failed to create XML DOMDocument"};
        if (!loadBuilderTemplate(document.get(), text)) throw TracedStepFailed{loadFailure};
        if (FAILED((this->*update)(document.get()))) throw TracedStepFailed{updateFailure};
        xml = builderDocumentXml(document.get());
    });
    if (built) return xml;
    Trace(traceCode, error);
    return {};
}

// Builds the adapter branch apart from the document and attaches it near the end. With protocol 2
// and adapter type 2 the empty protocol element receives J1708, which holds RP1210a, which holds
// Dll_Name, ServiceID and WnxTransportLevel.
HRESULT CXMLConfigSettings::UpdateDeviceXMLNode(IXMLDOMDocument* document) {
    std::string error = "CXMLConfigSettings::UpdateDeviceXMLNode: ";
    const bool updated = runTracedSteps(error, false, [&] {
        com::Ptr<IXMLDOMElement> root;
        if (document) checkBuilderCall(document->get_documentElement(root.put()));
        com::Bstr rootName;
        if (root) checkBuilderCall(root->get_nodeName(rootName.out()));
        if (!root || rootName.view() != u"wnxDeviceConfiguration")
            throw TracedStepFailed{"Can not get wnxDeviceConfiguration node."};
        com::Ptr<IXMLDOMNode> protocolNode = builderChild(root.get(), u"protocol");
        if (!protocolNode) throw TracedStepFailed{"Can not get protocol node."};

        const char* protocolName = nullptr;
        // Values 0 and 1 give the same protocol; a value outside 0 to 2 stops the update.
        switch (settings_->GetDataLinkProtocol()) {
            case 0:
            case 1:
                protocolName = "J1939";
                break;
            case 2:
                protocolName = "J1708";
                break;
            default:
                throw TracedStepFailed{"configured device protocol is not supported."};
        }
        com::Ptr<IXMLDOMElement> protocol = appendBuilderElement(
            document, nullptr, protocolName, nullptr, "Failed to create the device protocol node.");

        const int32_t adapterType = settings_->GetAdapterType();
        const char* adapterName = nullptr;
        switch (adapterType) {
            case 0:
            case 1:
                adapterName = "TeskIIBlockMode";
                break;
            case 2:
                adapterName = "RP1210a";
                break;
            case 4:
                adapterName = "Tesk_TeskI";
                break;
            case 6:
                adapterName = "Tovrix";
                break;
            case 7:
                adapterName = "Quorb";
                break;
            default:
                throw TracedStepFailed{"Specified DLA type is not suppported."};
        }
        com::Ptr<IXMLDOMElement> adapter = appendBuilderElement(
            document, nullptr, adapterName, nullptr, "Failed to crate the dla type node");

        // The children depend on the adapter: types 0, 1 and 4 are described by a port and two
        // baud rates, type 2 by a library and a device number.
        if (adapterType == 0 || adapterType == 1 || adapterType == 4) {
            const int32_t port = settings_->GetPcPort();
            // Ports 2 to 8 are written as they are; port 1 and whatever lies outside the range
            // become 1, so 9 gives 1 as well.
            const std::string portText = port >= 2 && port <= 8 ? std::to_string(port) : "1";
            const std::string pcBaud = pcBaudRateText(settings_->GetPcBaudRateIndex());
            const std::string dlaBaud = adapterBaudRateText(settings_->GetAdapterBaudRateIndex());
            appendBuilderElement(document, adapter.get(), "Port_Number", &portText,
                                 "Failed to crate the dla port number node.");
            appendBuilderElement(document, adapter.get(), "PC_BaudRate", &pcBaud,
                                 "Failed to crate the pc baud rate node.");
            appendBuilderElement(document, adapter.get(), "DLA_BaudRate", &dlaBaud,
                                 "Failed to crate the dla baud rate node.");
        } else if (adapterType == 2) {
            const std::string library = base::utf16ToAnsi(settings_->GetRp1210LibraryName());
            const std::string service = std::to_string(settings_->GetRp1210DeviceNumber());
            const std::string level = "0";
            appendBuilderElement(document, adapter.get(), "Dll_Name", &library,
                                 "Failed to create the dll name node.");
            appendBuilderElement(document, adapter.get(), "ServiceID", &service,
                                 "Failed to create the Service Id node.");
            appendBuilderElement(document, adapter.get(), "WnxTransportLevel", &level,
                                 "Failed to create the WnxTransportLevel node.");
        } else {
            throw TracedStepFailed{"The specified dla type is not supported."};
        }
        // Up to here the document is unchanged, so a failure above leaves the template's protocol
        // element empty. The adapter goes into the protocol's own element first, then the finished
        // branch into the document.
        com::Ptr<IXMLDOMNode> appended;
        checkBuilderCall(protocol->appendChild(adapter.get(), appended.put()));
        checkBuilderCall(protocolNode->appendChild(protocol.get(), appended.put()));

        const std::string& address = settings_->GetApplicationRemoteAddress();
        if (!address.empty()) {
            com::Ptr<IXMLDOMNode> destination =
                builderChild(root.get(), u"sourceDestinationAddress/destinationAddress");
            if (!destination) throw TracedStepFailed{"Can not get source address node."};
            checkBuilderCall(destination->put_text(com::Bstr(address)));
        }
    });
    if (updated) return S_OK;
    Trace(kTraceDevice, error);
    return E_FAIL;
}

std::string CXMLConfigSettings::GetYorlConfig() {
    errorTexts_.clear();
    return BuildDocumentText(
        "CXMLConfigSettings:GetYORLConfig: ", JobTemplate(),
        "Failed to load the YORL configuration string", &CXMLConfigSettings::UpdateYorlXMLNode,
        "Failed to update the YORL configuration according to the settings", kTraceJob);
}

HRESULT CXMLConfigSettings::UpdateYorlXMLNode(IXMLDOMDocument* document) {
    std::string error = "CXMLConfigSettings::UpdateYORLXMLNode: ";
    const bool updated = runTracedSteps(error, true, [&] {
        com::Ptr<IXMLDOMElement> root;
        if (document) checkBuilderCall(document->get_documentElement(root.put()));
        if (!root) throw TracedStepFailed{"Failed to find YORL node."};

        com::Ptr<IXMLDOMNode> product = builderChild(root.get(), u"ProductID");
        if (!product) throw TracedStepFailed{"Failed to find YORL product id node"};
        checkBuilderCall(product->put_text(com::Bstr(ProductIdOf(settings_->GetEcmType()))));

        com::Ptr<IXMLDOMNode> processes = builderChild(root.get(), u"Processes");
        if (!processes)
            throw TracedStepFailed{"Failed to find Processes node for YORL configuration."};
        // Other modules keep the template's processes, with CalibrationCheck alone enabled. For
        // this kind one more is switched on: SaveAndRestore when the configured and connected
        // types are equal, ClearAuditTrail when they differ.
        if (settings_->IsModuleType135()) {
            const char16_t* enabled = settings_->GetEcmType() == settings_->GetConnectedEcmType()
                                          ? u"SaveAndRestore"
                                          : u"ClearAuditTrail";
            com::Ptr<IXMLDOMNode> process;
            checkBuilderCall(processes->get_firstChild(process.put()));
            while (process) {
                com::Ptr<IXMLDOMNamedNodeMap> attributes;
                checkBuilderCall(process->get_attributes(attributes.put()));
                int32_t count = 0;
                if (attributes) checkBuilderCall(attributes->get_length(&count));
                // Attributes are read by position, so item 0 is ProcessName and item 1 is Enable
                // as JobTemplate writes them. The count test keeps item 1 from being asked for
                // where it does not exist.
                if (count > 1) {
                    com::Ptr<IXMLDOMNode> first, second;
                    checkBuilderCall(attributes->get_item(0, first.put()));
                    com::Bstr name;
                    checkBuilderCall(first->get_text(name.out()));
                    if (name.view() == enabled) {
                        checkBuilderCall(attributes->get_item(1, second.put()));
                        checkBuilderCall(second->put_text(com::Bstr(u"1")));
                    }
                }
                com::Ptr<IXMLDOMNode> next;
                checkBuilderCall(process->get_nextSibling(next.put()));
                process = std::move(next);
            }
        }

        com::Ptr<IXMLDOMNode> session = builderChild(root.get(), u"SessionContextData");
        if (!session)
            throw TracedStepFailed{
                "Failed to find Session Context Data node for YORL configuration."};
        com::Ptr<IXMLDOMNode> param;
        checkBuilderCall(session->get_firstChild(param.put()));
        while (param) {
            const uint32_t id = builderParamId(param.get());
            // The remaining ids, password type, tool family and tool id, keep the template's data.
            // This test also covers the empty template text passed below, as ParamDataOf returns
            // it only for other ids.
            if (id == kParamPassword || id == kParamToolVersion || id == kParamToolInstance) {
                com::Ptr<IXMLDOMNode> data = builderChild(param.get(), u"ParamData");
                if (!data) throw com::ComError(E_POINTER);
                checkBuilderCall(data->put_text(com::Bstr(ParamDataOf(id, {}))));
            }
            com::Ptr<IXMLDOMNode> next;
            checkBuilderCall(param->get_nextSibling(next.put()));
            param = std::move(next);
        }
    });
    if (updated) return S_OK;
    Trace(kTraceJob, error);
    return E_FAIL;
}

}  // namespace download
