// The J1708 module reader: device-control handling, the instruction protocol and Mfp reads.
#include "j1708_device.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/variant.h"
#include "configuration.h"
#include "detection/scryden.h"
#include "detection_texts.h"
#include "device/mfp_request.h"
#include "j1708_ecm_id.h"
#include "kernel/assign_msg_group.h"
#include "kernel/error_report.h"
#include "pyxel_globals.h"

namespace detection {
namespace {

// What a borrowed device control found closed raises: not a COM error, as callers have always
// seen it; nothing is opened in its place.
constexpr int32_t kJ1708BorrowedDeviceClosed = 0x10DC;
// The 16-bit protocol carries at most this many bytes per read by address.
constexpr int32_t kJ1708PieceLength = 15;
constexpr std::string_view kJ1708ProtocolPath = "wnxDeviceConfiguration/protocol";

// Gives the text stored in the InstructionProtocol element; ReadInstructionProtocol maps the same
// names back. A value that is neither 16-bit protocol comes out as the 32-bit name.
const char* instructionProtocolName(int32_t protocol) {
    switch (protocol) {
        case BRASTLE_MFPJ1708_16:
            return "BRASTLE_MFPJ1708_16";
        case BRASTLE_MFPJ1708_16_NOCRC:
            return "BRASTLE_MFPJ1708_16_NOCRC";
        default:
            return "BRASTLE_MFPJ1708_32";
    }
}

}  // namespace

// Opens nothing: that waits for EnsureDeviceReady. A null control leaves deviceControl_ empty,
// which an owning device fills on first use and a borrowing one reports as E_POINTER.
CJ1708Device::CJ1708Device(uint32_t address, CConfiguration& configuration, bool ownsDevice,
                           IUnknown* deviceControl)
    : CDevice(address, configuration) {
    CKernelServices::Trace("CJ1708Device::CJ1708Device(...)", __FILE__, __LINE__);
    ownsDevice_ = ownsDevice;
    if (deviceControl) com::Ptr<IUnknown>(deviceControl).query(deviceControl_);
}

// Closes the control only while it is still owned. GetDataSource clears ownsDevice_, so a control
// that was handed over stays open for its new holder.
CJ1708Device::~CJ1708Device() {
    CKernelServices::Trace("CJ1708Device::~CJ1708Device()", __FILE__, __LINE__);
    if (ownsDevice_) {
        // An exception leaving a destructor would end the process, so a failed close is dropped.
        try {
            CloseDevice();
        } catch (...) {
        }
    }
}

// The caller passes its own __LINE__, so the log names the place that failed and not this helper.
void CJ1708Device::raise(HRESULT hr, std::string_view text, int32_t line) {
    services().LogAndRaiseText(__FILE__, line, hr, iidOf<IQzScryden>(), text);
}

void CJ1708Device::ReleaseDevice() {
    deviceControl_.reset();
}

// Brings the control to a state in which a request can be sent: made, protocol known, open.
// IssueReadRequest runs it again for each request, so a control closed between two reads is
// reopened if owned and refused if borrowed.
void CJ1708Device::EnsureDeviceReady() {
    if (ownsDevice_ && !deviceControl_) {
        ReleaseDevice();
        MakeOwnedDeviceControl(iidOf<IQzScryden>());
    }
    if (!deviceControl_) throw com::ComError(E_POINTER);
    if (ownsDevice_) {
        GetDeviceOpenConfiguration();  // the protocol is known before any request is built
    } else {
        // A borrowed control was configured by its owner, so the protocol comes from the control's
        // own XML and not from the product database. It is read afresh on each call, so it follows
        // the configuration the control reports now.
        com::Bstr configuration;
        com::check(deviceControl_->get_DeviceConfiguration(configuration.out()));
        instructionProtocol_ = ReadInstructionProtocol(configuration.ansi());
    }
    tagDeviceStateEnum state{};
    com::check(deviceControl_->get_State(&state));
    if (state == BRASTLE_UNINITIALIZE || state == BRASTLE_CLOSE) {
        // Thrown as a plain integer, so a handler for com::ComError does not catch it.
        if (!ownsDevice_) throw kJ1708BorrowedDeviceClosed;
        OpenDevice();
    }
}

// Returns the identifier given at creation or found earlier. Otherwise it reads two bytes under
// name 0 and keeps the form the product database knows. When none is known the result is empty and
// nothing is kept, so the next call asks the module again.
std::string CJ1708Device::GetModuleIdentifier() {
    if (!moduleIdentifier_.empty()) return moduleIdentifier_;
    EnsureDeviceReady();
    com::Ptr<IQzRequest> request = CreateMfpReadRequest(MFP_GET_DATA_BY_NTN, 0, 2);
    request.as<IQzMfpReadRequest>()->put_ReadName(0);
    com::Variant reply;
    IssueReadRequest(request.get(), reply.out());
    const std::vector<uint8_t> bytes = ByteArrayToBytes(reply.get());
    // The lambda runs only when neither the read text nor its swapped form is listed: for "AB" the
    // lookups are "AB", then "BA", and only then does the module get further reads.
    const std::string accepted = j1708::AcceptKnownEcmId(std::string(bytes.begin(), bytes.end()),
                                                         [this] { return ReadEcmIdByParameter(); });
    if (!accepted.empty()) moduleIdentifier_ = accepted;
    return moduleIdentifier_;
}

// Makes two reads by address. The first reply's value less 9 is the address of the second: a value
// of 0x2009 sends the second read to 0x2000.
std::string CJ1708Device::ReadEcmIdByParameter() {
    const PARAMETER p = productCache_->GetParameterLocation("TQM", 1, "ECM_Identifier");
    return j1708::ReadEcmIdThroughPointer(p, [this](int32_t location, const PARAMETER& where) {
        com::Variant reply;
        GetDataByAddress(location, where.length, reply.out());
        return ByteArrayToBytes(reply.get());
    });
}

// The control must be made ready while ownsDevice_ is still true, since a borrowing device neither
// makes nor opens one. Afterwards this object keeps using the control but no longer reopens or
// closes it; if the new holder closes it, the next read throws 0x10DC.
com::Ptr<IQzWnxDevice> CJ1708Device::GetDataSource() {
    EnsureDeviceReady();
    ownsDevice_ = false;
    return deviceControl_;
}

// The build step comes first because the protocol step edits the XML it produced. Later calls,
// such as the one in OpenDevice, get the kept text.
std::string CJ1708Device::GetDeviceOpenConfiguration() {
    if (deviceOpenConfiguration_.empty()) {
        BuildOpenConfiguration();
        ApplyInstructionProtocol();
    }
    return deviceOpenConfiguration_;
}

void CJ1708Device::BuildOpenConfiguration() {
    if (!deviceOpenConfiguration_.empty()) return;
    com::Ptr<IXMLDOMDocument> document =
        LoadDataLinkDocument(GetConfiguration().GetDataLinkConfiguration());
    com::Bstr xml;
    com::check(document->get_xml(xml.out()));
    deviceOpenConfiguration_ = xml.ansi();
}

// Sets instructionProtocol_ and the XML together, so requests by address name the protocol the
// control is opened with. The 32-bit protocol stands unless the database answers with one of the
// two 16-bit values.
void CJ1708Device::ApplyInstructionProtocol() {
    if (protocolApplied_) return;
    instructionProtocol_ = BRASTLE_MFPJ1708_32;
    // The identifier given at creation: reading one here would need the device open, which
    // needs this configuration. A device without one keeps the 32-bit protocol.
    const std::string identifier = moduleIdentifier_;
    const int32_t p = productCache_->GetEcmInstructionProtocol(2, identifier);
    if (p == BRASTLE_MFPJ1708_16 || p == BRASTLE_MFPJ1708_16_NOCRC) instructionProtocol_ = p;
    com::Ptr<IXMLDOMDocument> document = LoadDataLinkDocument(deviceOpenConfiguration_);
    com::Ptr<IXMLDOMNode> element;
    // A missing element is a normal case, so the returned pointer decides, not the call's result.
    document->selectSingleNode(com::Bstr(std::string(kJ1708ProtocolPath) + "/InstructionProtocol"),
                               element.put());
    if (!element) {
        com::Ptr<IXMLDOMNode> protocol;
        document->selectSingleNode(com::Bstr(kJ1708ProtocolPath), protocol.put());
        if (!protocol) throw com::ComError(E_POINTER);
        com::Ptr<IXMLDOMElement> made;
        com::check(document->createElement(com::Bstr("InstructionProtocol"), made.put()));
        // The inserted node comes back in element, so the text is set below in the same way
        // whether the element was found or made.
        com::check(protocol->appendChild(made.as<IXMLDOMNode>().get(), element.put()));
    }
    com::check(element->put_text(com::Bstr(instructionProtocolName(instructionProtocol_))));
    com::Bstr xml;
    com::check(document->get_xml(xml.out()));
    deviceOpenConfiguration_ = xml.ansi();
    protocolApplied_ = true;
}

// A missing element gives an empty name, which ends at the 32-bit protocol like any other unknown
// name.
int32_t CJ1708Device::ReadInstructionProtocol(const std::string& configuration) {
    com::Ptr<IXMLDOMDocument> document = LoadDataLinkDocument(configuration);
    com::Ptr<IXMLDOMNode> element;
    document->selectSingleNode(com::Bstr(std::string(kJ1708ProtocolPath) + "/InstructionProtocol"),
                               element.put());
    const std::string name = element ? nodeText(element.get()) : std::string();
    if (name == "BRASTLE_MFPJ1708_16") return BRASTLE_MFPJ1708_16;
    if (name == "BRASTLE_MFPJ1708_16_NOCRC") return BRASTLE_MFPJ1708_16_NOCRC;
    return BRASTLE_MFPJ1708_32;
}

// The request comes back without a name or address; the caller must fill that in before sending
// it.
com::Ptr<IQzRequest> CJ1708Device::CreateMfpReadRequest(int32_t readType, int32_t offset,
                                                        int32_t length) {
    com::Ptr<IQzMfpReadRequest> request = NewMfpReadRequest(readType, offset, length);
    if (!request) raise(E_FAIL, text::kNoMfpRequest, __LINE__);
    return request.as<IQzRequest>();
}

// Copies instructionProtocol_ as it is now, so EnsureDeviceReady has to run first, as
// GetDataByAddress sees to.
com::Ptr<IQzRequest> CJ1708Device::CreateAddressRead(int32_t address, int32_t length) {
    com::Ptr<IQzRequest> request = CreateMfpReadRequest(MFP_GET_DATA_BY_ADDR, 0, length);
    com::Ptr<IQzMfpReadRequest> read = request.as<IQzMfpReadRequest>();
    read->put_Address(address);
    request->put_Retries(0);
    read->put_MfpInstProtocol(tagMfpInstProtocolEnum(instructionProtocol_));
    return request;
}

// Splits a read only for BRASTLE_MFPJ1708_16 and more than 15 bytes; the no-CRC and 32-bit
// protocols send it whole. For example, 40 bytes at 0x100 become 15 at 0x100, 15 at 0x10F and 10
// at 0x11E, joined in that order.
void CJ1708Device::GetDataByAddress(int32_t address, int32_t length, VARIANT* out) {
    // Must precede the test below: until the protocol is known the member holds the 32-bit
    // default, and a long read would go out unsplit.
    EnsureDeviceReady();
    if (instructionProtocol_ != BRASTLE_MFPJ1708_16 || length <= kJ1708PieceLength) {
        IssueReadRequest(CreateAddressRead(address, length).get(), out);
        return;
    }
    std::vector<uint8_t> gathered;
    gathered.reserve(size_t(length));
    for (int32_t remaining = length; remaining > 0; remaining -= kJ1708PieceLength) {
        const int32_t piece = std::min(remaining, kJ1708PieceLength);
        com::Variant reply;
        IssueReadRequest(CreateAddressRead(address, piece).get(), reply.out());
        // One piece that is not a byte array fails the whole read. The caller's out is not written
        // before all pieces are in, so no partial result gets there.
        if (reply.get().vt != (VT_ARRAY | VT_UI1))
            kernel::raiseError(E_FAIL, iidOf<IQzScryden>(),
                               "Failed to access result from \t\t\t          "
                               "GetDataByAddress in CJ1708Device.");
        const std::vector<uint8_t> bytes = ByteArrayToBytes(reply.get());
        gathered.insert(gathered.end(), bytes.begin(), bytes.end());
        address += piece;
    }
    if (!BytesToByteArray(gathered.data(), uint32_t(gathered.size()), out))
        kernel::raiseError(E_FAIL, iidOf<IQzScryden>(),
                           "Failed to initialize return                value in "
                           "GetDataByAddress.");
}

// The discriminator says what location means: 1 an address, 2 a name. With another value no
// request is sent and out is left as it was.
void CJ1708Device::ReadData(const PARAMETER& parameter, VARIANT* out) {
    if (parameter.discriminator == 1) {
        GetDataByAddress(parameter.location + parameter.offset, parameter.length, out);
    } else if (parameter.discriminator == 2) {
        // An offset is added to an address, so the name is resolved first: a name at 0x2000 with
        // offset 4 reads 0x2004. Without an offset one request by name is enough.
        if (parameter.offset != 0) {
            GetDataByAddress(ResolveAddress(std::to_string(parameter.location)) + parameter.offset,
                             parameter.length, out);
            return;
        }
        EnsureDeviceReady();
        com::Ptr<IQzRequest> request =
            CreateMfpReadRequest(MFP_GET_DATA_BY_NTN, 0, parameter.length);
        request.as<IQzMfpReadRequest>()->put_ReadName(parameter.location);
        IssueReadRequest(request.get(), out);
    }
}

// The name is a decimal number in text form; text that does not start with a number becomes name
// 0.
int32_t CJ1708Device::ResolveAddress(const std::string& name) {
    com::Ptr<IQzRequest> request = CreateMfpReadRequest(MFP_GET_ADDR_AT_NTN, 0, 4);
    request.as<IQzMfpReadRequest>()->put_ReadName(int32_t(std::strtol(name.c_str(), nullptr, 10)));
    com::Variant reply;
    IssueReadRequest(request.get(), reply.out());
    return AddressFromReply(reply.get());
}

void CJ1708Device::OpenDevice() {
    com::check(deviceControl_->Open(com::Bstr(GetDeviceOpenConfiguration())));
    CopyDataSourcePassword();
}

// Does nothing when no control was ever made, as when the device dies before its first read.
void CJ1708Device::CloseDevice() {
    if (deviceControl_) deviceControl_->Close();
}

// The reads of this class all end here. A failed Process is not thrown at once: its code is
// adjusted first and then given to TakeReadReply with the request.
void CJ1708Device::IssueReadRequest(IQzRequest* request, VARIANT* out) {
    kernel::guardRoutine("CJ1708Device::IssueReadRequest", [&] {
        EnsureDeviceReady();
        HRESULT hr = deviceControl_->Process(request);
        if (FAILED(hr)) {
            int32_t status = 0;
            request->get_WnxStatus(&status);
            // Only the low 16 bits change, so severity and facility survive: 0x80040005 becomes
            // 0x800410DC. Other statuses, 22 among them, leave the code alone.
            if (status == j1708::kStatusNoResponse || status == j1708::kStatusNotCompleted)
                hr = HRESULT((uint32_t(hr) & 0xFFFF0000u) | 0x10DCu);
        }
        TakeReadReply(services(), request, hr, iidOf<IQzScryden>(), out);
    });
}

}  // namespace detection
