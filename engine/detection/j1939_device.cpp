// The J1939 module reader: device-control handling, the ECM_ID, Mfp and Vorn reads, and the
// session context.
#include "j1939_device.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "byte_order.h"
#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/variant.h"
#include "configuration.h"
#include "detection/scryden.h"
#include "detection_texts.h"
#include "device/mfp_request.h"
#include "j1939_network.h"
#include "kernel/assign_msg_group.h"
#include "kernel/error_report.h"
#include "pyxel_globals.h"
#include "xml/classes.h"

namespace detection {
namespace {

// What a borrowed device control found closed raises: not a COM error, as callers have always
// seen it (an unknown failure); nothing is opened in its place.
constexpr int32_t kBorrowedDeviceClosed = 0x10DC;
// Stands for link status 48. GetEcmId looks for exactly this value to decide on its second way of
// reading, so IssueReadRequest and GetEcmId must agree on it.
constexpr HRESULT kNotSupportedByModule = HRESULT(0x80040202);
constexpr int32_t kStatusNotCompleted = 24, kStatusCannotCrossReference = 32,
                  kStatusNotSupported = 48;

// An HRESULT with its code part replaced by 0x10DC.
HRESULT withNotAvailableCode(HRESULT hr) {
    // Severity and facility stay as they were: 0x80004005 becomes 0x800010DC.
    return HRESULT((uint32_t(hr) & 0xFFFF0000u) | 0x10DCu);
}

// Accepts a null parent and gives an empty pointer for it, as for a path that matches nothing, so
// callers have one result to test. The path may go down several levels.
com::Ptr<IXMLDOMNode> childNamed(IXMLDOMNode* parent, std::string_view path) {
    com::Ptr<IXMLDOMNode> found;
    if (parent) parent->selectSingleNode(com::Bstr(path), found.put());
    return found;
}

}  // namespace

// Keeps references to the control and session it is given but opens and connects nothing. An
// owning device replaces the session with one from its own control when it connects.
CJ1939Device::CJ1939Device(uint32_t address, CConfiguration& configuration, bool ownsDevice,
                           IUnknown* deviceControl, IUnknown* session)
    : CDevice(address, configuration) {
    CKernelServices::Trace("CJ1939Device::CJ1939Device(...)", __FILE__, __LINE__);
    ownsDevice_ = ownsDevice;
    if (deviceControl) com::Ptr<IUnknown>(deviceControl).query(deviceControl_);
    if (session) com::Ptr<IUnknown>(session).query(session_);
}

CJ1939Device::~CJ1939Device() {
    CKernelServices::Trace("CJ1939Device::~CJ1939Device()", __FILE__, __LINE__);
    // After GetDataSource has cleared ownsDevice_ neither the session nor the control is ended
    // here; both then belong to the new holder.
    if (ownsDevice_) {
        try {
            CloseDevice();
        } catch (...) {
        }
    }
    // These go after CloseDevice, which still needs session_ to disconnect.
    sessionConfiguration_.clear();
    toolContext_.reset();
    session_.reset();
}

void CJ1939Device::raise(HRESULT hr, std::string_view text, int32_t line) {
    services().LogAndRaiseText(__FILE__, line, hr, iidOf<IQzDeviceInfo>(), text);
}

// Drops both references together, so that a session of an old control is not used with a new one.
// Nothing is closed or disconnected here.
void CJ1939Device::ReleaseDeviceObjects() {
    session_.reset();
    deviceControl_.reset();
}

// Brings the device to a state in which a request can be sent: control made, opened, and, for an
// owned control with a module whose ECM_ID is "XX", session connected. IssueReadRequest runs it
// before each request.
void CJ1939Device::EnsureDeviceReady() {
    if (ownsDevice_ && !deviceControl_) {
        ReleaseDeviceObjects();
        MakeOwnedDeviceControl(iidOf<IQzDeviceInfo>());
    }
    if (!deviceControl_) throw com::ComError(E_POINTER);
    tagDeviceStateEnum state{};
    com::check(deviceControl_->get_State(&state));
    if (state == BRASTLE_UNINITIALIZE || state == BRASTLE_CLOSE) {
        if (!ownsDevice_) throw kBorrowedDeviceClosed;
        // The flag belonged to the earlier opening; cleared, it makes the code below connect again
        // on the reopened control.
        sessionConnected_ = false;
        OpenDevice();
    }
    if (!IsWend45Module() || sessionConnected_) return;
    if (!ownsDevice_) return;  // the caller's device control brings its own session
    // The context and configuration are loaded once and used again for later connections.
    if (!toolContext_) LoadToolContextAndVornSessionConfiguration();
    session_ = deviceControl_.as<IQzVornSession>();
    if (!session_) throw com::ComError(E_NOINTERFACE);
    // The flag below is set only after a successful Connect, so a failed one is tried again at the
    // next request.
    com::check(session_->Connect(toolContext_.get(), com::Bstr(sessionConfiguration_)));
    sessionConnected_ = true;
}

bool CJ1939Device::IsWend45Module() {
    if (ecmId_.empty()) {
        ecmId_ = "??";
        GetEcmId();
    }
    return ecmId_ == "XX";
}

std::string CJ1939Device::GetEcmId() {
    // The flag goes down on every exit: left up, every later read would lose the adapter's
    // longer time-out.
    struct Reading {
        bool& flag;
        explicit Reading(bool& f) : flag(f) { flag = true; }
        ~Reading() { flag = false; }
    } reading(readingEcmId_);
    if (ecmId_.empty() || ecmId_ == "??") {
        ecmId_ = "??";
        com::Variant reply;
        try {
            ReadByNtn(0, 0, 2, reply.out());
        } catch (const com::ComError& error) {
            // Only "not supported" leads to the second way of reading; a time-out or another
            // failure goes on to the caller.
            if (error.hr() != kNotSupportedByModule) throw;
            reply.clear();
            ReadData(PARAMETER{0, 0, 2, 2}, reply.out());
        }
        const std::vector<uint8_t> bytes = ByteArrayToBytes(reply.get());
        if (bytes.size() < 2) throw com::ComError(E_FAIL);
        ecmId_ = std::string{char(bytes[0]), char(bytes[1])};
    }
    return ecmId_;
}

// Making the device ready may already have read the identifier; GetEcmId then just returns the
// kept text.
std::string CJ1939Device::GetModuleIdentifier() {
    EnsureDeviceReady();
    return GetEcmId();
}

// The order matters: only an owning device makes, opens and connects its control. Once ownsDevice_
// is false this object neither reopens nor closes it, and finding it closed throws 0x10DC.
com::Ptr<IQzWnxDevice> CJ1939Device::GetDataSource() {
    EnsureDeviceReady();
    ownsDevice_ = false;
    return deviceControl_;
}

// Puts the module's address and the local address into the data-link XML. The text is built once,
// so a later change of the configuration does not reach it.
std::string CJ1939Device::GetDeviceOpenConfiguration() {
    if (!deviceOpenConfiguration_.empty()) return deviceOpenConfiguration_;
    com::Ptr<IXMLDOMDocument> document =
        LoadDataLinkDocument(GetConfiguration().GetDataLinkConfiguration());
    com::Ptr<IXMLDOMElement> root;
    com::check(document->get_documentElement(root.put()));
    if (!root) throw com::ComError(E_POINTER);
    // Uses an existing element again, so an address already in the XML is overwritten and not
    // doubled. The document itself has to make a new element before it can be appended.
    auto ensureChild = [&](IXMLDOMNode* parent, const char* name) {
        com::Ptr<IXMLDOMNode> node = childNamed(parent, name);
        if (node) return node;
        com::Ptr<IXMLDOMElement> made;
        com::check(document->createElement(com::Bstr(name), made.put()));
        com::check(parent->appendChild(made.as<IXMLDOMNode>().get(), node.put()));
        return node;
    };
    com::Ptr<IXMLDOMNode> pair = ensureChild(root.get(), "sourceDestinationAddress");
    char destination[8];
    // Writes at least two upper-case hex digits: address 0 gives "00", address 11 gives "0B".
    std::snprintf(destination, sizeof destination, "%2.2X", unsigned(GetDeviceAddress()));
    com::check(ensureChild(pair.get(), "destinationAddress")->put_text(com::Bstr(destination)));
    com::check(ensureChild(pair.get(), "sourceAddress")
                   ->put_text(com::Bstr(GetConfiguration().GetLocalAddress())));
    com::Bstr xml;
    com::check(document->get_xml(xml.out()));
    deviceOpenConfiguration_ = xml.ansi();
    return deviceOpenConfiguration_;
}

// A Vorn read names the parameter by its id alone; offset, length and discriminator are not used.
// Otherwise discriminator 2 has the name resolved first and any other value takes location as an
// address. A name at 0x4000 with offset 6 reads from 0x4006.
void CJ1939Device::ReadData(const PARAMETER& parameter, VARIANT* out) {
    if (IsWend45Module()) {
        IssueReadRequest(CreateParameterRead(parameter.location).get(), out);
        return;
    }
    const int32_t address = parameter.discriminator == 2
                                ? ResolveAddress(std::to_string(parameter.location))
                                : parameter.location;
    GetDataByAddress(address + parameter.offset, parameter.length, out);
}

// Building the request can itself talk to the module, because CreateDataRead asks for the module
// kind and that may read the ECM_ID first.
void CJ1939Device::GetDataByAddress(int32_t address, int32_t length, VARIANT* out) {
    IssueReadRequest(CreateDataRead(address, length).get(), out);
}

// The name is a decimal number in text form. CreateAddressRead chooses the request type that suits
// the module.
int32_t CJ1939Device::ResolveAddress(const std::string& name) {
    com::Variant reply;
    IssueReadRequest(CreateAddressRead(int32_t(std::strtol(name.c_str(), nullptr, 10))).get(),
                     reply.out());
    return AddressFromReply(reply.get());
}

void CJ1939Device::OpenDevice() {
    com::check(deviceControl_->Open(com::Bstr(GetDeviceOpenConfiguration())));
    CopyDataSourcePassword();
    // Tested at each opening, so that the flag describes the adapter now in use; IssueReadRequest
    // picks its time-out by it.
    teskIIAdapter_ = IsTeskIIAdapter(deviceControl_.get());
}

// The session is ended first, while its control is still open. Return codes are ignored, so a
// failed Disconnect does not keep the control from being closed. sessionConnected_ stays as it is
// until EnsureDeviceReady finds the control closed.
void CJ1939Device::CloseDevice() {
    if (session_) session_->Disconnect();
    if (deviceControl_) deviceControl_->Close();
}

void CJ1939Device::GetComponentIdentification(std::string& make, std::string& model,
                                              std::string& serialNumber, std::string& unitNumber) {
    EnsureDeviceReady();
    // The network reads through the configuration's data source, so this device's open control is
    // put there first. It remains there after the call.
    GetConfiguration().SetDataSource(deviceControl_.as<IUnknown>().get());
    auto* network = dynamic_cast<CJ1939Network*>(network_);
    if (!network) throw com::ComError(E_UNEXPECTED);
    network->GetComponentIdentification(GetConfiguration(), GetDeviceAddress(), make, model,
                                        serialNumber, unitNumber);
}

// Sends an Mfp request whatever the module kind, which lets GetEcmId use it before that kind is
// known.
void CJ1939Device::ReadByNtn(int32_t name, int32_t offset, int32_t length, VARIANT* out) {
    com::Ptr<IQzMfpReadRequest> request = NewMfpReadRequest(MFP_GET_DATA_BY_NTN, offset, length);
    if (!request) raise(E_FAIL, text::kNoMfpRequest, __LINE__);
    request->put_ReadName(name);
    IssueReadRequest(request.as<IQzRequest>().get(), out);
}

com::Ptr<IQzVornRequest> CJ1939Device::NewVornRequest() {
    com::Ptr<IQzVornRequest> request;
    // A success code with a null pointer counts as a failure too, so callers need not test the
    // result.
    if (FAILED(com::createInstance("Halvard.VornRequest", request)) || !request)
        raise(E_FAIL, text::kNoVornRequest, __LINE__);
    return request;
}

// The offset is fixed at 0 because ReadData has already added the parameter's offset to the
// address.
com::Ptr<IQzRequest> CJ1939Device::NewMfpRead(int32_t readType, int32_t length) {
    com::Ptr<IQzMfpReadRequest> request = NewMfpReadRequest(readType, 0, length);
    if (!request) raise(E_FAIL, text::kNoMfpRequest, __LINE__);
    return request.as<IQzRequest>();
}

// Builds a five-byte list: a leading 1, then the four bytes of the id as ConvertByteOrder arranged
// them.
com::Ptr<IQzRequest> CJ1939Device::CreateParameterRead(int32_t parameterId) {
    com::Ptr<IQzVornRequest> request = NewVornRequest();
    uint8_t bytes[5] = {1};
    const uint32_t ordered = ConvertByteOrder(uint32_t(parameterId), 4, 1, 0, 2);
    std::memcpy(bytes + 1, &ordered, 4);
    com::Variant list;
    if (!BytesToByteArray(bytes, 5, list.out())) raise(E_FAIL, text::kNoVornRequest, __LINE__);
    com::check(request->GetParametersByID(list.ptr()));
    return request.as<IQzRequest>();
}

// Modules with the ECM_ID "XX" are asked through Vorn, others by an Mfp request for the four-byte
// address behind the name.
com::Ptr<IQzRequest> CJ1939Device::CreateAddressRead(int32_t name) {
    if (IsWend45Module()) {
        com::Ptr<IQzVornRequest> request = NewVornRequest();
        com::check(request->GetAddressByParameterID(name));
        return request.as<IQzRequest>();
    }
    com::Ptr<IQzRequest> request = NewMfpRead(MFP_GET_ADDR_AT_NTN, 4);
    request.as<IQzMfpReadRequest>()->put_ReadName(name);
    return request;
}

com::Ptr<IQzRequest> CJ1939Device::CreateDataRead(int32_t address, int32_t length) {
    if (IsWend45Module()) {
        com::Ptr<IQzVornRequest> request = NewVornRequest();
        // The Vorn call takes a 16-bit length, so callers have to stay within 32767 bytes.
        com::check(request->GetDataByAddress(address, int16_t(length)));
        return request.as<IQzRequest>();
    }
    com::Ptr<IQzRequest> request = NewMfpRead(MFP_GET_DATA_BY_ADDR, length);
    request.as<IQzMfpReadRequest>()->put_Address(address);
    return request;
}

// Reads of either protocol all go out here. A failed Process is first given a code that callers
// can tell apart and then passed to TakeReadReply with the request.
void CJ1939Device::IssueReadRequest(IQzRequest* request, VARIANT* out) {
    kernel::guardRoutine("CJ1939Device::IssueReadRequest", [&] {
        EnsureDeviceReady();
        // Replaces the request's own time-out and retries on this adapter, except while the ECM_ID
        // is being read.
        if (teskIIAdapter_ && !readingEcmId_) {
            request->put_Timeout(kTeskIITimeoutMs);
            request->put_Retries(kTeskIIRetries);
        }
        HRESULT hr = deviceControl_->Process(request);
        if (FAILED(hr)) {
            int32_t status = 0;
            request->get_WnxStatus(&status);
            // Status 48 replaces the whole HRESULT, since GetEcmId compares it as a whole.
            // Statuses 32 and 24 change only the code part; any other status leaves the result as
            // Process gave it.
            if (status == kStatusNotSupported)
                hr = kNotSupportedByModule;
            else if (status == kStatusCannotCrossReference || status == kStatusNotCompleted)
                hr = withNotAvailableCode(hr);
        }
        TakeReadReply(services(), request, hr, iidOf<IQzDeviceInfo>(), out);
    });
}

// Turns the session XML into the dictionary and the short configuration text that Connect takes.
// Missing or malformed input raises an error, so EnsureDeviceReady does not go on to connect with
// half the data.
void CJ1939Device::LoadToolContextAndVornSessionConfiguration() {
    com::Ptr<IQzDictionary> dictionary;
    if (FAILED(com::createInstance("Halvard.Dictionary", dictionary)) || !dictionary)
        raise(E_FAIL, text::kNoDictionary, __LINE__);
    const std::string& xml = GetConfiguration().GetSessionConfiguration();
    if (xml.empty()) {
        services().PostDiagnostic(15, MSGREQ_INFORMATION, text::kNoSessionContext,
                                  "CJ1939Network::LoadToolContextAndVornSessionConfiguration",
                                  MSGSEV_ERROR, nullptr, __FILE__, __LINE__);
        raise(E_FAIL, text::kNoSessionContext, __LINE__);
    }
    com::Ptr<IXMLDOMDocument> document;
    if (FAILED(com::createInstance(xml::CLSID_DOMDocument, document)) || !document)
        raise(E_FAIL, text::kNoXmlDom, __LINE__);
    // Loading must be synchronous, or loadXML could return before the document is complete.
    document->put_async(VARIANT_FALSE);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    document->loadXML(com::Bstr(xml), &loaded);
    if (loaded != VARIANT_TRUE) raise(E_FAIL, text::kBadSessionConfiguration, __LINE__);
    com::Ptr<IXMLDOMElement> root;
    com::check(document->get_documentElement(root.put()));
    com::Ptr<IXMLDOMNode> data = childNamed(root.get(), "SessionContextData");
    if (!data) throw com::ComError(E_POINTER);
    com::Ptr<IXMLDOMNodeList> children;
    com::check(data->get_childNodes(children.put()));
    // Each child has to hold both ParamID and ParamData; one child without them fails the whole
    // load.
    for (int32_t i = 0; i < lengthOf(children.get()); ++i) {
        com::Ptr<IXMLDOMNode> parameter = itemOf(children.get(), i);
        com::Ptr<IXMLDOMNode> id = childNamed(parameter.get(), "ParamID");
        com::Ptr<IXMLDOMNode> bytes = childNamed(parameter.get(), "ParamData");
        if (!id || !bytes) throw com::ComError(E_POINTER);
        // The id is hexadecimal text, unlike the decimal names in ResolveAddress: "1F" becomes key
        // 31.
        com::Variant key(int32_t(std::strtol(nodeText(id.get()).c_str(), nullptr, 16)));
        com::Variant value;
        if (HexTextToByteArray(nodeText(bytes.get()), value.out()) == 0)
            raise(E_FAIL, text::kBadSessionData, __LINE__);
        com::check(dictionary->Add(key.ptr(), value.ptr()));
    }
    com::Ptr<IXMLDOMNode> level =
        childNamed(root.get(), "VornSessionConfiguration/EncryptionLevel");
    if (!level) raise(E_FAIL, text::kBadSessionData, __LINE__);
    // Passes on the encryption level and nothing else from the configuration. nodeText gives the
    // plain value, so it is escaped again; an ampersand in it would otherwise make the text
    // invalid XML.
    sessionConfiguration_ = "<VornSessionConfiguration><EncryptionLevel>" +
                            XmlEscaped(nodeText(level.get())) +
                            "</EncryptionLevel></VornSessionConfiguration>";
    // Assigned last because EnsureDeviceReady takes a non-null context as fully loaded. After a
    // failure further up it is still null and the next call starts over.
    toolContext_ = dictionary;
}

}  // namespace detection
