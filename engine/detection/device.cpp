// The device base: what every module reader holds.
#include "device.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "com/activation.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/variant.h"
#include "configuration.h"
#include "detection/scryden.h"
#include "detection_texts.h"
#include "kernel/assign_msg_group.h"
#include "network.h"
#include "pyxel_globals.h"
#include "xml/classes.h"

namespace detection {

// Ties a module reader to the shared configuration and to the network object for its protocol,
// holding a reference to each from construction to destruction. The helpers load the data-link XML
// with a detailed error, create a device control of the reader's own and copy the data source's
// password to it. For the reads themselves, free functions build a request, fetch its reply and
// take an address out of reply bytes. MakeOwnedDeviceControl has to come before
// CopyDataSourcePassword, which writes to the control without checking it.
CDevice::CDevice(uint32_t deviceAddress, CConfiguration& configuration)
    : deviceAddress_(deviceAddress), configuration_(&configuration) {
    CKernelServices::Trace(
        "CDevice::CDevice(unsigned long deviceAddress,CConfiguration& configuration)", __FILE__,
        __LINE__);
    configuration_->AddRef();
    try {
        network_ = CNetwork::Create(configuration_->GetProtocol());
    } catch (...) {
        // The destructor does not run when a constructor throws, so the reference taken above must
        // be given back here or the configuration would never be deleted.
        configuration_->Release();
        throw;
    }
}

CDevice::~CDevice() {
    CKernelServices::Trace("CDevice::~CDevice()", __FILE__, __LINE__);
    configuration_->Release();
    network_->Release();
    deviceOpenConfiguration_.clear();
    deviceControl_.reset();
}

void CDevice::SetMessageGroup(int32_t group) {
    CKernelServices::Trace("void CDevice::SetMessageGroup(unsigned long messageGroup)", __FILE__,
                           __LINE__);
    AssignMessageGroup::SetMessageGroup(group);
}

com::Ptr<IXMLDOMDocument> CDevice::LoadDataLinkDocument(const std::string& xml) {
    CKernelServices& kernel = services();
    com::Ptr<IXMLDOMDocument> document;
    if (FAILED(com::createInstance(xml::CLSID_DOMDocument, document)) || !document)
        kernel.LogAndRaiseText(__FILE__, __LINE__, E_FAIL, iidOf<IQzDeviceInfo>(), text::kNoXmlDom);
    // Starts as false and is the only thing tested, so a loadXML call that fails without setting
    // it also counts as not loaded.
    VARIANT_BOOL loaded = VARIANT_FALSE;
    document->loadXML(com::Bstr(xml), &loaded);
    if (loaded == VARIANT_TRUE) return document;
    com::Ptr<IXMLDOMParseError> error;
    document->get_parseError(error.put());
    // Zeros and empty strings stand in when no parse error object is to be had, so the message can
    // be built either way.
    int32_t filePosition = 0, line = 0, linePosition = 0, code = 0;
    com::Bstr source, reason;
    if (error) {
        error->get_filepos(&filePosition);
        error->get_line(&line);
        error->get_linepos(&linePosition);
        error->get_errorCode(&code);
        error->get_srcText(source.out());
        error->get_reason(reason.out());
    }
    // The fixed text has 69 characters and each of the four numbers at most 11, so with the final
    // zero 114 bytes are enough.
    char details[160];
    std::snprintf(details, sizeof details,
                  "Details: File Position = %d, Line = %d, Line Position = %d, Error Code = %d. ",
                  filePosition, line, linePosition, code);
    kernel.LogAndRaiseText(__FILE__, __LINE__, E_FAIL, iidOf<IQzDeviceInfo>(),
                           std::string(text::kBadDataLinkConfiguration) + details +
                               "Source = " + source.ansi() + ", Reason = " + reason.ansi());
}

// Lets go of an earlier control before creating the new one. A creation that reports success but
// yields no object is raised as E_FAIL, under the interface the caller names.
void CDevice::MakeOwnedDeviceControl(REFIID iid) {
    deviceControl_.reset();
    const HRESULT hr = com::createInstance("Halvard.WnxDevice", deviceControl_);
    if (FAILED(hr) || !deviceControl_)
        services().LogAndRaiseText(__FILE__, __LINE__, FAILED(hr) ? hr : E_FAIL, iid,
                                   text::kNoBrastle);
    if (com::Ptr<IQzAssignMsgGroup> group = deviceControl_.as<IQzAssignMsgGroup>())
        group->put_Group(GetMessageGroup());
}

void CDevice::CopyDataSourcePassword() {
    // A data source without this interface, or one that does not give its password, leaves the
    // control's password as it was.
    if (com::Ptr<IQzWnxDevice> source = GetConfiguration().GetDataSource().as<IQzWnxDevice>()) {
        com::Bstr password;
        if (SUCCEEDED(source->get_Password(password.out())))
            deviceControl_->put_Password(password.get());
    }
}

// Takes the first four bytes in the machine's own byte order and ignores the rest: F9 00 00 00 is
// 249 on a little-endian processor.
int32_t AddressFromReply(const VARIANT& reply) {
    const std::vector<uint8_t> bytes = ByteArrayToBytes(reply);
    if (bytes.size() < 4) throw com::ComError(E_FAIL);
    int32_t value = 0;
    std::memcpy(&value, bytes.data(), 4);  // as stored
    return value;
}

// Returns null on failure instead of raising, so callers must test the result. The request gets a
// zeroed buffer of the length asked for; a negative length gives an empty buffer.
com::Ptr<IQzMfpReadRequest> NewMfpReadRequest(int32_t readType, int32_t offset, int32_t length) {
    com::Ptr<IQzMfpReadRequest> request;
    if (FAILED(com::createInstance("Halvard.MfpReadRequest", request)) || !request) return nullptr;
    request->put_ReadType(tagMfpReadTypeEnum(readType));
    request->put_ReqDataLength(length);
    request->put_ReadOffset(offset);
    com::Variant zeros;
    const std::vector<uint8_t> none(size_t(length > 0 ? length : 0), 0);
    if (!BytesToByteArray(none.data(), uint32_t(none.size()), zeros.out()) ||
        FAILED(request->put_ReqData(zeros.get())))
        return nullptr;
    return request;
}

// hr is the result of a read already made with this request, which is why the status description
// can be fetched from it.
void TakeReadReply(CKernelServices& kernel, IQzRequest* request, HRESULT hr, REFIID iid,
                   VARIANT* out) {
    if (FAILED(hr)) {
        com::Bstr description;
        request->get_WnxStatusDescription(description.out());
        kernel.LogAndAppendText(__FILE__, __LINE__, "APPEND", hr, iid,
                                std::string(text::kReadFailedReason) + description.ansi());
    }
    const HRESULT got = request->get_ReqData(out);
    if (FAILED(got))
        kernel.LogAndAppendText(__FILE__, __LINE__, "APPEND", got, iid, text::kReadFailed);
}

}  // namespace detection
